// libFuzzer target for the sum of workbooks as a user meets it: the input is a sheet and,
// after the first NUL byte, a shared-string table, packed as a workbook the sum is asked
// to read. It checks that the sum either writes a workbook that reads back or refuses
// with a text, and never leaves a workbook behind when it refuses.
#include "landuse/LandTableOutput.h"
#include "formats/Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

QString scratch(const char* name)
{
    return QDir::temp().filePath(
        QStringLiteral("fuzz_sumsheet_%1_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(name)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    ZipContents entries{{QStringLiteral("xl/worksheets/sheet1.xml"), split < 0 ? input : input.left(split)}};
    if (split >= 0)
        entries.append({QStringLiteral("xl/sharedStrings.xml"), input.mid(split + 1)});
    const QString in = scratch("in.xlsx");
    const QString out = scratch("out.xlsx");
    check(OdsWriter::writeZip(in, entries, nullptr));
    QFile::remove(out);
    QString error;
    if (!LandTable::sumXlsx({in}, out, &error)) {
        check(!error.isEmpty());
        check(!QFile::exists(out));
        return 0;
    }
    QFile written(out);
    check(written.open(QIODevice::ReadOnly));
    OdsWriter::ZipArchive back(written.readAll());
    check(back.error().isEmpty() && !back.entries().isEmpty());
    for (int i = 0; i < back.entries().size(); ++i) {
        QString readError;
        back.decode(i, &readError);
        check(readError.isEmpty());
    }
    return 0;
}
