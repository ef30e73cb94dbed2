#pragma once
// Every entry of an archive held in memory, decoded in archive order through the ZIP reader the
// product uses (OdsWriter::ZipArchive), for tests that compare whole archives. On a failure an
// empty list and *error set (when not null) to the first fault: the opening's, an entry's decode,
// or a broken directory after the entries before it.
#include "formats/Zip.h"

namespace ZipRead {

inline ZipContents all(const QByteArray& bytes, QString* error)
{
    OdsWriter::ZipArchive zip(bytes);
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return ZipContents();
    };
    if (!zip.error().isEmpty() && !zip.directoryBroken())
        return fail(zip.error());
    ZipContents out;
    for (int i = 0; i < zip.entries().size(); ++i) {
        QString failure;
        const QByteArray data = zip.decode(i, &failure);
        if (!failure.isEmpty())
            return fail(failure);
        out.append(qMakePair(zip.entries()[i].name, data));
    }
    if (zip.directoryBroken())
        return fail(zip.error());
    return out;
}

}  // namespace ZipRead
