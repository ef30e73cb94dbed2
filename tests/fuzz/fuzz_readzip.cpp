// libFuzzer target for the ZIP reader: any byte string is a possible archive from outside.
// Beyond memory errors (ASan/UBSan) it checks what callers rely on: an error text only on
// failure, the decoded budget, and that what was read survives being written and read again.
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

QString scratchPath()
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("fuzz_readzip_%1.zip").arg(QCoreApplication::applicationPid()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray archive = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const ZipContents entries = OdsWriter::readZip(archive, &error);
    if (entries.isEmpty())
        return 0;
    check(error.isEmpty());
    qint64 total = 0;
    for (const auto& e : entries)
        total += e.second.size();
    check(total <= (qint64(1) << 30));

    QString writeError;
    check(OdsWriter::writeZip(scratchPath(), entries, &writeError));
    QFile written(scratchPath());
    check(written.open(QIODevice::ReadOnly));
    ZipContents again = OdsWriter::readZip(written.readAll(), &error);
    check(error.isEmpty());
    // The writer moves a "mimetype" entry to the front; compare in the writer's order.
    ZipContents expected;
    for (const auto& e : entries) {
        if (e.first == QLatin1String("mimetype"))
            expected.append(e);
    }
    for (const auto& e : entries) {
        if (e.first != QLatin1String("mimetype"))
            expected.append(e);
    }
    check(again == expected);
    return 0;
}
