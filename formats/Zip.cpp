#include "Zip.h"
#include "SafeWrite.h"

#include "Inflate.h"

#include <QDateTime>
#include <QtEndian>

#include <array>
#include <iterator>
#include <map>

namespace OdsWriter {

namespace {

constexpr quint32 kLocalSignature = 0x04034B50;
constexpr quint32 kCentralSignature = 0x02014B50;
constexpr quint32 kEndSignature = 0x06054B50;
constexpr quint32 kZip64LocatorSignature = 0x07064B50;
constexpr qint64 kZip64LocatorSize = 20;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kMaxCommentSize = 65535;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8 = 0x0800;

// Sizes and offsets are 32-bit fields read as unsigned; from 2 GiB on they no longer fit the
// signed sizes the rest of the system uses, so such archives are refused outright.
constexpr qint64 kMaxArchiveSize = qint64(1) << 31;
// One deflated entry is decoded in memory; the whole archive may not decode to more than the
// budget, however many entries it holds.
constexpr qint64 kMaxInflatedEntry = qint64(256) << 20;
constexpr qint64 kDecodedBudget = qint64(1) << 30;

// Reflected polynomial 0xEDB88320, eight bytes per step (slicing by 8): table k gives the CRC
// of a byte followed by k zero bytes, so eight lookups fold in eight bytes at once. The
// tables are built on first use and kept.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

const CrcTables& crcTables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][n] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (quint32 n = 0; n < 256; ++n)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        return t;
    }();
    return tables;
}

quint32 crc32(const QByteArray& data)
{
    const CrcTables& t = crcTables();
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    qsizetype n = data.size();
    quint32 crc = 0xFFFFFFFFu;
    for (; n >= 8; p += 8, n -= 8) {
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ crc;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

// ---- reading ----

// Callers check the range first; every position is 64-bit so no sum can wrap.
quint16 u16(const QByteArray& a, qint64 pos)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a.constData()) + pos;
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray& a, qint64 pos)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a.constData()) + pos;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Spans [local header, end of data) already taken by earlier entries. Several directory
// records sharing one stretch of data is how small archives claim huge contents.
class SpanSet {
public:
    // Adds [begin, end) unless it meets a span already there.
    bool add(qint64 begin, qint64 end)
    {
        auto next = spans_.lower_bound(begin);
        if (next != spans_.end() && next->first < end)
            return false;
        if (next != spans_.begin() && std::prev(next)->second > begin)
            return false;
        spans_.emplace(begin, end);
        return true;
    }

private:
    std::map<qint64, qint64> spans_;
};

const QString kWholeArchive = QStringLiteral("arquivo .ods/.zip ");

const QString& directoryBrokenText()
{
    static const QString text = QStringLiteral("diretório central corrompido");
    return text;
}

}  // namespace

// The directory and every local header are walked before any entry is decoded, so that an
// archive whose records overlap or run past its end costs nothing but the walk. A broken
// directory record stops the walk; the records before it stay listed so that a caller can
// still report a fault of an earlier entry first.
ZipArchive::ZipArchive(const QByteArray& archive) : archive_(archive)
{
    const qint64 size = archive.size();
    const QString noDirectory = kWholeArchive + QStringLiteral("inválido (sem diretório central)");
    if (size >= kMaxArchiveSize) {
        error_ = kWholeArchive + QStringLiteral("grande demais (2 GiB ou mais)");
        fault_ = Fault::TooLarge;
        return;
    }
    if (size < kEndRecordSize) {
        error_ = noDirectory;
        fault_ = Fault::NotZip;
        return;
    }
    qint64 end = -1;
    const qint64 lowest = qMax<qint64>(0, size - kEndRecordSize - kMaxCommentSize);
    for (qint64 pos = size - kEndRecordSize; pos >= lowest; --pos) {
        if (u32(archive, pos) == kEndSignature) {
            end = pos;
            break;
        }
    }
    if (end < 0) {
        error_ = noDirectory;
        fault_ = Fault::NotZip;
        return;
    }

    const int count = u16(archive, end + 10);
    const qint64 directory = u32(archive, end + 16);
    // ZIP64 keeps its counts, sizes and offsets in records of its own and leaves all ones in the
    // plain fields, which read as sizes no archive under 2 GiB can hold.
    const QString zip64 = QStringLiteral("o zip usa ZIP64 (o formato para arquivos de mais de 4 GiB), que não é lido");
    const bool locator = end >= kZip64LocatorSize && u32(archive, end - kZip64LocatorSize) == kZip64LocatorSignature;
    if (locator || count == 0xFFFF || directory == 0xFFFFFFFF || u32(archive, end + 12) == 0xFFFFFFFF) {
        error_ = zip64;
        fault_ = Fault::Zip64;
        return;
    }
    QList<qint64> localOffsets;
    entries_.reserve(count);
    localOffsets.reserve(count);
    for (qint64 t = directory; entries_.size() < count;) {
        if (t + kCentralHeaderSize > size || u32(archive, t) != kCentralSignature) {
            directoryBroken_ = true;
            break;
        }
        ZipEntryInfo r;
        r.flags = u16(archive, t + 8);
        r.method = u16(archive, t + 10);
        r.crc = u32(archive, t + 16);
        r.compressedSize = u32(archive, t + 20);
        r.uncompressedSize = u32(archive, t + 24);
        const qint64 nameLength = u16(archive, t + 28);
        const qint64 extraLength = u16(archive, t + 30);
        const qint64 commentLength = u16(archive, t + 32);
        localOffsets.append(u32(archive, t + 42));
        const qint64 nameStart = t + kCentralHeaderSize;
        r.name = QString::fromUtf8(archive.constData() + nameStart, qMin(nameLength, size - nameStart));
        if (r.compressedSize == 0xFFFFFFFF || r.uncompressedSize == 0xFFFFFFFF || localOffsets.last() == 0xFFFFFFFF) {
            entries_.clear();
            error_ = zip64 + QStringLiteral(": ") + r.name;
            fault_ = Fault::Zip64;
            return;
        }
        entries_.append(r);
        t = nameStart + nameLength + extraLength + commentLength;
    }

    SpanSet spans;
    for (int i = 0; i < entries_.size(); ++i) {
        ZipEntryInfo& r = entries_[i];
        const qint64 local = localOffsets[i];
        if (local + kLocalHeaderSize > size || u32(archive, local) != kLocalSignature) {
            error_ = QStringLiteral("entrada do zip corrompida: ") + r.name;
            break;
        }
        r.flags |= u16(archive, local + 6);
        r.dataStart = local + kLocalHeaderSize + u16(archive, local + 26) + u16(archive, local + 28);
        const qint64 dataEnd = r.dataStart + r.compressedSize;
        if (dataEnd > size) {
            error_ = QStringLiteral("entrada do zip truncada: ") + r.name;
            break;
        }
        if (!spans.add(local, dataEnd)) {
            error_ = QStringLiteral("entradas do zip sobrepostas: ") + r.name;
            break;
        }
    }
    if (!error_.isEmpty())
        entries_.clear();
    else if (directoryBroken_)
        error_ = directoryBrokenText();
    if (!error_.isEmpty())
        fault_ = Fault::Damaged;
}

QString errorFor(const QString& error, const QString& fileName)
{
    if (!error.startsWith(kWholeArchive))
        return error;
    return QStringLiteral("arquivo %1 %2").arg(fileName, error.mid(kWholeArchive.size()));
}

int ZipArchive::indexOf(const QString& name) const
{
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name)
            return i;
    }
    return -1;
}

QByteArray ZipArchive::refused(QString* error, Fault fault, const QString& text)
{
    fault_ = fault;
    setError(error, text);
    return {};
}

QByteArray ZipArchive::decode(int index, QString* error)
{
    if (index < 0 || index >= entries_.size()) {
        return refused(error, Fault::Damaged, QStringLiteral("entrada do zip inexistente"));
    }
    const ZipEntryInfo& r = entries_[index];
    if (r.flags & kFlagEncrypted) {
        return refused(error, Fault::Encrypted, QStringLiteral("entrada do zip criptografada: ") + r.name);
    }
    if (decoded_ + r.uncompressedSize > kDecodedBudget) {
        return refused(error, Fault::TooLarge,
                       QStringLiteral("conteúdo do zip grande demais (mais de 1 GiB descomprimido)"));
    }
    const QByteArray raw = QByteArray::fromRawData(archive_.constData() + r.dataStart, r.compressedSize);
    QByteArray data;
    if (r.method == 0) {
        data = QByteArray(raw.constData(), raw.size());
    } else if (r.method == 8) {
        if (r.uncompressedSize > kMaxInflatedEntry) {
            return refused(error, Fault::TooLarge, QStringLiteral("entrada do zip grande demais: ") + r.name);
        }
        if (r.uncompressedSize > 0) {
            // The decoder may not pass the declared size by more than one byte: a stream
            // cannot cost more than its entry claims, and one that runs long fails below.
            data = Inflate::rawDeflate(raw, int(r.uncompressedSize), int(r.uncompressedSize) + 1);
            if (data.isEmpty()) {
                return refused(error, Fault::Damaged, QStringLiteral("falha ao descomprimir: ") + r.name);
            }
        }
    } else {
        return refused(error, Fault::Unsupported, QStringLiteral("método de compressão não suportado em ") + r.name);
    }
    if (data.size() != r.uncompressedSize) {
        return refused(error, Fault::Damaged,
                       QStringLiteral("tamanho descomprimido diferente do declarado em ") + r.name);
    }
    if (crc32(data) != r.crc) {
        return refused(error, Fault::Crc, QStringLiteral("CRC-32 incorreto em ") + r.name);
    }
    decoded_ += data.size();
    return data;
}

// ---- writing ----

namespace {

struct ZipEntry {
    QString name;
    QByteArray data;
    quint32 crc = 0;
    quint32 localOffset = 0;
};

void put16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool refuse(QString* error, const QString& text)
{
    setError(error, text);
    return false;
}

bool hasNonAscii(const QByteArray& utf8)
{
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// From the flags to the extra-field length, the local and the central header agree field by field.
// Names that are not ASCII carry the UTF-8 flag so that other tools do not read them as CP437.
void putSharedFields(QByteArray& out, const ZipEntry& e, const QByteArray& name, quint32 dosTime, quint32 dosDate)
{
    const quint32 size = quint32(e.data.size());
    put16(out, hasNonAscii(name) ? kFlagUtf8 : 0);
    put16(out, 0);  // stored
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, e.crc);
    put32(out, size);
    put32(out, size);
    put16(out, quint32(name.size()));
    put16(out, 0);
}

bool writeEntries(const QString& path, QList<ZipEntry>& entries, QString* error)
{
    // The counts, name lengths, sizes and offsets are 16- and 32-bit fields without ZIP64;
    // an archive that does not fit is refused rather than written with wrapped numbers.
    if (entries.size() > 0xFFFF)
        return refuse(error, QStringLiteral("Entradas demais para um arquivo ZIP (máximo 65535)."));
    QList<QByteArray> names;
    names.reserve(entries.size());
    qint64 total = kEndRecordSize;
    for (const ZipEntry& e : entries) {
        names.append(e.name.toUtf8());
        if (names.last().size() > 0xFFFF)
            return refuse(error, QStringLiteral("Nome de entrada longo demais para um arquivo ZIP: ") + e.name);
        total += kLocalHeaderSize + kCentralHeaderSize + 2 * names.last().size() + e.data.size();
    }
    if (total > qint64(0xFFFFFFFFu))
        return refuse(error, QStringLiteral("Conteúdo grande demais para um arquivo ZIP (máximo 4 GiB)."));

    // One time stamp for the whole archive, in MS-DOS form (years 1980 to 2107 only).
    const QDateTime now = detail::now();
    const int year = qBound(1980, now.date().year(), 2107);
    const quint32 dosTime = quint32(now.time().hour() * 2048 + now.time().minute() * 32 + now.time().second() / 2);
    const quint32 dosDate = quint32((year - 1980) * 512 + now.date().month() * 32 + now.date().day());

    QByteArray out;
    out.reserve(total);
    for (int i = 0; i < entries.size(); ++i) {
        ZipEntry& e = entries[i];
        e.crc = e.data.isEmpty() ? 0 : crc32(e.data);
        e.localOffset = quint32(out.size());
        put32(out, kLocalSignature);
        put16(out, 20);
        putSharedFields(out, e, names[i], dosTime, dosDate);
        out.append(names[i]);
        out.append(e.data);
    }
    const quint32 directoryOffset = quint32(out.size());
    for (int i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        put32(out, kCentralSignature);
        put16(out, 20);
        put16(out, 20);
        putSharedFields(out, e, names[i], dosTime, dosDate);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, e.localOffset);
        out.append(names[i]);
    }
    const quint32 directorySize = quint32(out.size()) - directoryOffset;
    put32(out, kEndSignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0);

    // Written beside the target and renamed over it only when complete and checked, so the
    // previous file survives a full disk.
    // The safe writer's reason already names the file and the cause.
    QString reason;
    if (SafeWrite::write(path, out, &reason))
        return true;
    return refuse(error, reason);
}

}  // namespace

bool writeZip(const QString& path, const ZipContents& entries, QString* error)
{
    QList<ZipEntry> ordered;
    ordered.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.first == QLatin1String("mimetype"))
            ordered.append(ZipEntry{e.first, e.second});
    }
    for (const auto& e : entries) {
        if (e.first != QLatin1String("mimetype"))
            ordered.append(ZipEntry{e.first, e.second});
    }
    return writeEntries(path, ordered, error);
}

namespace {

bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

QString xmlText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
        } else if (!c.isSurrogate() && allowedInXml(c.unicode())) {
            clean += c;
        }
    }
    clean.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    clean.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    clean.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    clean.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return clean;
}

namespace detail {

namespace {
Clock clockFn = nullptr;
}

Clock setClock(Clock clock)
{
    const Clock previous = clockFn;
    clockFn = clock;
    return previous;
}

QDateTime now() { return clockFn ? clockFn() : QDateTime::currentDateTime(); }

}  // namespace detail

}  // namespace OdsWriter
