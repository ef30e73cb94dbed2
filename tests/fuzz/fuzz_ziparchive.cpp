// libFuzzer target for the reading path the product takes through an archive: the on-demand
// ZipArchive with its per-entry decode, one entry at a time, as the sum of workbooks and the
// importers use it. Beyond memory errors it checks what callers rely on: an archive either
// opens or says why, a decode either gives bytes or says why, the budgets hold, and an entry
// read alone from a fresh archive gives the same bytes.
#include "formats/Zip.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray archive = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    OdsWriter::ZipArchive zip(archive);
    if (!zip.error().isEmpty() && !zip.directoryBroken()) {
        check(zip.entries().isEmpty());
        return 0;
    }
    qint64 total = 0;
    for (int i = 0; i < zip.entries().size(); ++i) {
        const OdsWriter::ZipEntryInfo& info = zip.entries().at(i);
        check(info.dataStart >= 0 && info.dataStart + info.compressedSize <= qint64(size));
        QString error;
        const QByteArray bytes = zip.decode(i, &error);
        if (!error.isEmpty()) {
            check(bytes.isEmpty());
            continue;
        }
        check(bytes.size() == info.uncompressedSize);
        check(bytes.size() <= (qint64(256) << 20));
        total += bytes.size();
        check(total <= (qint64(1) << 30));
        // The entry read alone gives the same bytes, when it is the first of its name.
        if (zip.indexOf(info.name) != i || !zip.error().isEmpty())
            continue;
        OdsWriter::ZipArchive fresh(archive);
        QString alone;
        const QByteArray one = fresh.decode(fresh.indexOf(info.name), &alone);
        check(alone.isEmpty() && one == bytes);
    }
    return 0;
}
