// libFuzzer target for the ZIP reader the product uses (OdsWriter::ZipArchive), whole archives:
// any byte string is a possible archive from outside. Beyond memory errors (ASan/UBSan) it checks
// what callers rely on: an error text only on failure, the decoded budget, and that what was read
// survives being written and read again.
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


// Every entry decoded, in archive order; false when the archive does not open or an entry does
// not decode, with an error text then given.
bool readAll(const QByteArray& archive, ZipContents& entries)
{
    OdsWriter::ZipArchive zip(archive);
    if (!zip.error().isEmpty()) {
        check(zip.directoryBroken() || zip.entries().isEmpty());
        check(zip.fault() != OdsWriter::ZipArchive::Fault::None);
        return false;
    }
    check(zip.fault() == OdsWriter::ZipArchive::Fault::None);
    for (int i = 0; i < zip.entries().size(); ++i) {
        QString error;
        const QByteArray bytes = zip.decode(i, &error);
        if (!error.isEmpty()) {
            check(bytes.isEmpty() && zip.fault() != OdsWriter::ZipArchive::Fault::None);
            return false;
        }
        entries.append(qMakePair(zip.entries()[i].name, bytes));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray archive = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    ZipContents entries;
    if (!readAll(archive, entries) || entries.isEmpty())
        return 0;
    qint64 total = 0;
    for (const auto& e : entries)
        total += e.second.size();
    check(total <= (qint64(1) << 30));

    QString writeError;
    check(OdsWriter::writeZip(scratchPath(), entries, &writeError));
    QFile written(scratchPath());
    check(written.open(QIODevice::ReadOnly));
    ZipContents again;
    check(readAll(written.readAll(), again));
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
