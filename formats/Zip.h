#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The entries of one ZIP archive, in archive order: (name with '/' separators, bytes).
// Names need not be unique; folder entries end in '/' and carry no bytes.
using ZipContents = QList<QPair<QString, QByteArray>>;

// The one ZIP implementation of the system: XLSX workbooks, zipped shapefiles,
// registry and map archives, DOCX reports.
namespace OdsWriter {

// `error` of this module as a caller shows it for the file `fileName`: the texts about the
// archive as a whole, which cannot know it and say "arquivo .ods/.zip", name the file
// instead; the texts about one entry name that entry and come back as they were. Pure.
QString errorFor(const QString& error, const QString& fileName);

// One entry as the central directory lists it, with its local header found and checked.
struct ZipEntryInfo {
    QString name;
    quint16 flags = 0;  // the central and the local header's flags together
    quint16 method = 0;
    quint32 crc = 0;
    qint64 dataStart = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
};

// An archive held whole in memory, read on demand: opening walks the central directory and
// every local header (sizes, truncation, overlapping entries) and decodes nothing; each
// decode() then costs only its own entry. All decodes of one object share a budget of 1 GiB
// of decoded bytes, and one deflated entry may not
// decode to more than 256 MiB. Keeps a shallow (implicitly shared) copy of the bytes.
class ZipArchive {
public:
    // What the last failure (of the opening, or else of the last decode) was, so a caller can
    // tell the user more than that the archive did not open.
    enum class Fault {
        None,
        NotZip,  // no end record: not a ZIP archive at all
        TooLarge,  // 2 GiB or more, or past the decoded budget or an entry's limit
        Zip64,  // a ZIP64 record or field: more entries or larger sizes than plain ZIP holds
        Damaged,  // records cut short, overlapping or broken; a stream that does not decode
        Encrypted,  // the entry is encrypted
        Unsupported,  // a compression method other than stored and deflated
        Crc,  // the entry decoded, but its bytes do not match its CRC-32
    };

    explicit ZipArchive(const QByteArray& archive);

    // Empty when the archive opened; otherwise the reason, and entries() is empty (a broken
    // directory record is the one exception: the entries before it stay listed).
    const QString& error() const { return error_; }
    bool directoryBroken() const { return directoryBroken_; }
    Fault fault() const { return fault_; }
    const QList<ZipEntryInfo>& entries() const { return entries_; }
    // The first entry named exactly `name`, or -1.
    int indexOf(const QString& name) const;
    // The entry's bytes, method, encryption, size and CRC checked. On failure an empty
    // array and *error set (when not null); on success error is left untouched.
    QByteArray decode(int index, QString* error);

private:
    QByteArray refused(QString* error, Fault fault, const QString& text);

    QByteArray archive_;
    QList<ZipEntryInfo> entries_;
    QString error_;
    bool directoryBroken_ = false;
    Fault fault_ = Fault::None;
    qint64 decoded_ = 0;
};

// Writes the entries, all stored, as one archive at path; an entry named exactly
// "mimetype" goes first. The previous file at path survives any failure.
bool writeZip(const QString& path, const ZipContents& entries, QString* error);

// Text as the XML parts of the office files carry it: characters XML 1.0 cannot hold
// (control characters, lone surrogates, U+FFFE/U+FFFF) dropped, since office programs reject
// or "repair" a file that holds them, then & < > and " written as entities.
QString xmlText(const QString& text);

namespace detail {

// Where the writers take their time stamps from (the ZIP entries, the .dbf date).
// Tests set a fixed clock to compare bytes; nullptr restores the system clock.
// Returns the previous one.
using Clock = QDateTime (*)();
Clock setClock(Clock clock);
QDateTime now();

}  // namespace detail

}  // namespace OdsWriter
