// Raw DEFLATE decoder: hand-built streams for the rules and leniencies of the decoder,
// and streams made by zlib itself, decoded byte for byte.
#include "formats/Inflate.h"

#include <QtTest>

#include <zlib.h>

#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace {

// Writes a DEFLATE bit stream: header fields least significant bit first, Huffman codes
// most significant bit first, as RFC 1951 packs them.
struct Bits {
    QByteArray bytes;
    quint32 acc = 0;
    int n = 0;

    Bits& put(quint32 value, int len)
    {
        for (int i = 0; i < len; ++i) {
            acc |= ((value >> i) & 1u) << n;
            if (++n == 8) {
                bytes.append(char(acc));
                acc = 0;
                n = 0;
            }
        }
        return *this;
    }
    Bits& code(quint32 code, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            put((code >> i) & 1u, 1);
        return *this;
    }
    Bits& bytesAligned(const QByteArray& raw)
    {
        if (n)
            put(0, 8 - n);
        bytes += raw;
        return *this;
    }
    QByteArray done()
    {
        QByteArray out = bytes;
        if (n)
            out.append(char(acc));
        return out;
    }
};

// Fixed literal/length code of RFC 1951 3.2.6.
void fixedSymbol(Bits& b, int sym)
{
    if (sym < 144)
        b.code(0x30 + sym, 8);
    else if (sym < 256)
        b.code(0x190 + sym - 144, 9);
    else if (sym < 280)
        b.code(sym - 256, 7);
    else
        b.code(0xC0 + sym - 280, 8);
}

// Canonical codes for a list of code lengths (RFC 1951 3.2.2); over-subscribed lists get
// the codes the canonical counting hands out, which is what the decoder must follow.
std::vector<quint32> canonicalCodes(const std::vector<int>& lengths)
{
    int count[16] = {};
    for (int l : lengths)
        if (l > 0)
            ++count[l];
    quint32 next[16] = {};
    quint32 code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + quint32(count[l - 1])) << 1;
        next[l] = code;
    }
    std::vector<quint32> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] > 0)
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block: HLIT/HDIST/HCLEN, a code-length code giving every one of its 19 symbols
// a 5-bit code, the code-length symbols given as (symbol, extra) pairs, then the data
// symbols coded with the literal and distance lengths the caller says those pairs describe.
struct Dynamic {
    Bits& b;
    std::vector<quint32> litCodes, distCodes;
    std::vector<int> litLengths, distLengths;

    Dynamic(Bits& bits, int hlit, int hdist, const std::vector<std::pair<int, int>>& clSymbols,
            const std::vector<int>& lit, const std::vector<int>& dist)
        : b(bits), litLengths(lit), distLengths(dist)
    {
        b.put(quint32(hlit), 5).put(quint32(hdist), 5).put(15, 4);  // all 19 code-length lengths
        for (int i = 0; i < 19; ++i)
            b.put(5, 3);
        const std::vector<quint32> clCodes = canonicalCodes(std::vector<int>(19, 5));
        for (const auto& [sym, extra] : clSymbols) {
            b.code(clCodes[size_t(sym)], 5);
            if (sym == 16)
                b.put(quint32(extra), 2);
            else if (sym == 17)
                b.put(quint32(extra), 3);
            else if (sym == 18)
                b.put(quint32(extra), 7);
        }
        litCodes = canonicalCodes(lit);
        distCodes = canonicalCodes(dist);
    }
    Dynamic& lit(int sym)
    {
        b.code(litCodes[size_t(sym)], litLengths[size_t(sym)]);
        return *this;
    }
    Dynamic& dist(int sym)
    {
        b.code(distCodes[size_t(sym)], distLengths[size_t(sym)]);
        return *this;
    }
};

// Code-length symbols for a list of lengths, zero runs folded into codes 17 and 18.
std::vector<std::pair<int, int>> lengthSymbols(const std::vector<int>& lengths)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138)
            ++run;
        if (run >= 11) {
            out.push_back({18, int(run - 11)});
            i += run;
        } else if (run >= 3) {
            out.push_back({17, int(run - 3)});
            i += run;
        } else {
            out.push_back({lengths[i], 0});
            ++i;
        }
    }
    return out;
}

std::vector<int> lengthsWith(size_t size, const std::vector<std::pair<int, int>>& symbolLengths)
{
    std::vector<int> l(size, 0);
    for (const auto& [sym, len] : symbolLengths)
        l[size_t(sym)] = len;
    return l;
}

void storedBlock(Bits& b, const QByteArray& data, bool final, quint16 nlen)
{
    b.put(final ? 1 : 0, 1).put(0, 2);
    const quint16 len = quint16(data.size());
    QByteArray head;
    head.append(char(len & 0xff)).append(char(len >> 8));
    head.append(char(nlen & 0xff)).append(char(nlen >> 8));
    b.bytesAligned(head + data);
}

void storedBlock(Bits& b, const QByteArray& data, bool final = true)
{
    storedBlock(b, data, final, quint16(~quint16(data.size())));
}

QByteArray stored(const QByteArray& data, bool final = true)
{
    Bits b;
    storedBlock(b, data, final);
    return b.done();
}

// Fixed block: the literals, then optionally one copy given by its length and distance
// symbols (neither with extra bits), then the end of block.
void fixedBlock(Bits& b, const QByteArray& literals, bool final, int lengthSym = -1, int distSym = -1)
{
    b.put(final ? 1 : 0, 1).put(1, 2);
    for (char c : literals)
        fixedSymbol(b, quint8(c));
    if (lengthSym >= 0) {
        fixedSymbol(b, lengthSym);
        b.code(quint32(distSym), 5);
    }
    fixedSymbol(b, 256);
}

QByteArray fixedCopy(const QByteArray& literals, int lengthSym, int distSym)
{
    Bits b;
    fixedBlock(b, literals, true, lengthSym, distSym);
    return b.done();
}

QByteArray fixedLiterals(const QByteArray& literals, bool final = true)
{
    Bits b;
    fixedBlock(b, literals, final);
    return b.done();
}

// Dynamic block with HLIT 30 or 31: 'a', EOB, length 3 and the symbol 286 or 287 coded;
// then the data: "aa", and optionally the high symbol.
QByteArray highLiteralSymbols(int hlit, bool useHighSymbol)
{
    const int highSym = 256 + hlit;  // 286 or 287
    const std::vector<int> lit = lengthsWith(size_t(257 + hlit), {{'a', 2}, {256, 2}, {257, 2}, {highSym, 2}});
    const std::vector<int> dist = {1};
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    Bits b;
    b.put(1, 1).put(2, 2);
    Dynamic d(b, hlit, 0, lengthSymbols(all), lit, dist);
    d.lit('a').lit('a');
    if (useHighSymbol)
        d.lit(highSym).dist(0);
    d.lit(256);
    return b.done();
}

// HLIT 1, HDIST 0 declares 259 lengths; a final repeat of the length 2 three times ends
// the list at 261, so the distance code gets three lengths instead of one.
QByteArray surplusRepeat()
{
    const std::vector<int> lit = lengthsWith(258, {{'a', 2}, {256, 2}, {257, 2}});
    const std::vector<int> dist = {2, 2, 2};
    std::vector<std::pair<int, int>> cl = lengthSymbols(lit);
    cl.push_back({16, 0});
    Bits b;
    b.put(1, 1).put(2, 2);
    Dynamic d(b, 1, 0, cl, lit, dist);
    d.lit('a').lit('a').lit('a').lit(257).dist(2).lit(256);  // length 3 at distance 3
    return b.done();
}

QByteArray leadingRepeat()
{
    Bits b;
    b.put(1, 1).put(2, 2);
    Dynamic d(b, 0, 0, {{16, 0}}, {}, {});
    return b.done() + QByteArray(64, '\0');
}

// 256 gets the one 1-bit code; 'a', 'b' and 'c' all claim 2-bit codes, of which only two
// exist: canonical counting gives 'a' 10 and 'b' 11, and 'c' is never reached.
QByteArray overSubscribed()
{
    const std::vector<int> lit = lengthsWith(257, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 1}});
    const std::vector<int> dist = {1};
    std::vector<int> all = lit;
    all.push_back(1);
    Bits b;
    b.put(1, 1).put(2, 2);
    Dynamic d(b, 0, 0, lengthSymbols(all), lit, dist);
    b.code(2, 2).code(3, 2).code(2, 2).code(0, 1);
    return b.done();
}

// 'a' 00 and EOB 01 leave the patterns 1x without a symbol.
QByteArray incompleteCode(bool useHole)
{
    const std::vector<int> lit = lengthsWith(257, {{'a', 2}, {256, 2}});
    std::vector<int> all = lit;
    all.push_back(1);
    Bits b;
    b.put(1, 1).put(2, 2);
    Dynamic d(b, 0, 0, lengthSymbols(all), lit, {1});
    d.lit('a');
    if (useHole)
        b.code(0x7fff, 15);
    d.lit(256);
    return b.done();
}

// A dynamic block with a complete code holding every length from 1 to 15, so the longest
// codes are met, and a copy with length and distance extra bits. Returns its output.
QByteArray longCodes(Bits& b, bool final)
{
    std::vector<int> lit(286, 0);
    // 1/2 + 1/4 + ... + 1/2^14 + 2/2^15 = 1: 'A'..'N' get 1..14 bits, EOB and 270 get 15.
    const char letters[] = "ABCDEFGHIJKLMN";
    for (int i = 0; i < 14; ++i)
        lit[size_t(letters[i])] = i + 1;
    lit[256] = 15;
    lit[270] = 15;  // length symbol 270: base 23, 2 extra bits
    std::vector<int> dist(30, 0);
    dist[9] = 1;  // distance 25..32, 3 extra bits
    dist[0] = 1;
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    b.put(final ? 1 : 0, 1).put(2, 2);
    Dynamic d(b, 286 - 257, 30 - 1, lengthSymbols(all), lit, dist);
    QByteArray out;
    for (int round = 0; round < 3; ++round)
        for (int i = 13; i >= 0; --i) {
            d.lit(letters[i]);
            out.append(letters[i]);
        }
    d.lit(270);
    b.put(3, 2);  // length 26
    d.dist(9);
    b.put(5, 3);  // distance 30
    for (int i = 0; i < 26; ++i)
        out.append(out.at(out.size() - 30));
    d.lit(256);
    return out;
}

// Incomplete codes with codes longer than the main tables, so their patterns lead through
// subtables: 'a' 1 bit, EOB 2, length 257 3, 'b' 13 bits; distance 0 1 bit, distance 3 10 bits.
// The data is "abaa" and a copy of 3 at distance 4; `hole` replaces the code of 'b' or of
// distance 3 with the unassigned pattern next to it, which shares its subtable.
enum class Hole { None, Literal, Distance };
QByteArray longIncompleteCodes(Hole hole)
{
    const std::vector<int> lit = lengthsWith(258, {{'a', 1}, {256, 2}, {257, 3}, {'b', 13}});
    const std::vector<int> dist = lengthsWith(4, {{0, 1}, {3, 10}});
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    Bits b;
    b.put(1, 1).put(2, 2);
    Dynamic d(b, 1, 3, lengthSymbols(all), lit, dist);
    d.lit('a');
    b.code(d.litCodes['b'] + (hole == Hole::Literal ? 1 : 0), 13);
    d.lit('a').lit('a').lit(257);
    b.code(d.distCodes[3] + (hole == Hole::Distance ? 1 : 0), 10);
    d.lit(256);
    return b.done();
}

QByteArray zlibRaw(const QByteArray& data, int level, int strategy, int flushEvery = 0)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        return {};
    QByteArray out;
    std::vector<unsigned char> buf(1 << 16);
    const qsizetype step = flushEvery > 0 ? flushEvery : qMax<qsizetype>(data.size(), 1);
    qsizetype at = 0;
    int rc = Z_OK;
    do {
        const qsizetype chunk = qMin(step, data.size() - at);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + at));
        zs.avail_in = uInt(chunk);
        at += chunk;
        const int flush = at >= data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            zs.next_out = buf.data();
            zs.avail_out = uInt(buf.size());
            rc = deflate(&zs, flush);
            out.append(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (at < data.size());
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Full decode by zlib in raw mode; null when zlib rejects the stream.
QByteArray zlibInflate(const QByteArray& input, qsizetype limit)
{
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return {};
    QByteArray out(limit + 1, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs.avail_in = uInt(input.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const qsizetype produced = out.size() - qsizetype(zs.avail_out);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || produced > limit)
        return {};
    out.truncate(produced);
    return out;
}

// Deterministic data of the kinds a ZIP entry of this system carries.
quint32 nextRandom(quint64& s)
{
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return quint32(s >> 33);
}

QByteArray sampleData(const QString& kind, int size)
{
    QByteArray out;
    out.reserve(size + 256);
    quint64 seed = 0x9e3779b97f4a7c15ull ^ quint64(size);
    if (kind == QLatin1String("text")) {
        static const char* words[] = {"Reserva",  "Legal",   "APP",      "vegetação", "nativa", "hidrografia",
                                      "estrada",  "imóvel",  "perímetro", "área",     "consolidada", "CAR",
                                      "SIRGAS",   "2000",    "UTM",       "23S",      "nascente", "rio",
                                      "margem",   "hectares", "uso",      "do",       "solo",    "bioma"};
        while (out.size() < size) {
            out += words[nextRandom(seed) % (sizeof(words) / sizeof(words[0]))];
            out += (nextRandom(seed) % 11 == 0) ? "\r\n" : " ";
        }
    } else if (kind == QLatin1String("random")) {
        while (out.size() < size)
            out.append(char(nextRandom(seed) >> 7));
    } else if (kind == QLatin1String("skewed")) {
        // geometric byte frequencies: Huffman codes up to the 15-bit limit
        while (out.size() < size) {
            int b = 0;
            while (b < 255 && (nextRandom(seed) & 3) == 0)
                ++b;
            out.append(char(b));
        }
    } else if (kind == QLatin1String("repetitive")) {
        // long runs, short periods and long-distance repeats
        while (out.size() < size) {
            const quint32 r = nextRandom(seed);
            const int what = int(r % 3);
            if (what == 0)
                out.append(QByteArray(int(r >> 8) % 700 + 1, char(r >> 4)));
            else if (what == 1)
                for (int i = 0; i < 300; ++i)
                    out.append("abcab"[i % 5]);
            else if (out.size() > 40000)
                out.append(out.mid(out.size() - 32768 + int(r >> 12) % 1000, 2000));
        }
    } else {
        // Shapefile-like: 100-byte header, then records with big-endian record headers and
        // little-endian doubles of UTM coordinates near E 500000, N 7400000.
        out.append(QByteArray(100, '\0'));
        int record = 1;
        while (out.size() < size) {
            const int points = int(nextRandom(seed) % 40) + 4;
            auto be32 = [&](quint32 v) {
                for (int i = 3; i >= 0; --i)
                    out.append(char(v >> (8 * i)));
            };
            auto le32 = [&](quint32 v) {
                for (int i = 0; i < 4; ++i)
                    out.append(char(v >> (8 * i)));
            };
            auto dbl = [&](double v) {
                char b[8];
                std::memcpy(b, &v, 8);
                out.append(b, 8);
            };
            be32(quint32(record++));
            be32(quint32((44 + 4 + 16 * points) / 2));
            le32(5);
            const double e0 = 500000.0 + (nextRandom(seed) % 20000), n0 = 7400000.0 + (nextRandom(seed) % 20000);
            dbl(e0 - 50), dbl(n0 - 50), dbl(e0 + 50), dbl(n0 + 50);
            le32(1), le32(quint32(points)), le32(0);
            for (int p = 0; p < points; ++p) {
                dbl(e0 + (nextRandom(seed) % 10000) / 100.0);
                dbl(n0 + (nextRandom(seed) % 10000) / 100.0);
            }
        }
    }
    out.truncate(size);
    return out;
}

}  // namespace

class TestInflate : public QObject {
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void truncatedStreamsFail();
    void reservationIsBounded_data();
    void reservationIsBounded();
    void inputOf2GiBIsRefused();
    void matchesZlib_data();
    void matchesZlib();
    void agreesWithZlibOnDamagedStreams();
};

void TestInflate::streams_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("cutShort");  // fails because the input ends

    const int big = 1 << 20;
    const QByteArray a259(259, 'a');
    QTest::newRow("empty input") << QByteArray() << 0 << big << false << QByteArray() << true;
    QTest::newRow("non-final stored header only") << QByteArray(1, '\0') << 0 << big << false << QByteArray() << true;
    QTest::newRow("non-final empty block then end") << fixedLiterals("", false) << 0 << big << false << QByteArray() << true;
    QTest::newRow("final stored LEN 0") << stored("") << 0 << big << true << QByteArray("") << false;
    QTest::newRow("stored LEN 5, 4 bytes left") << stored("hello").left(9) << 0 << big << false << QByteArray() << true;
    QTest::newRow("stored, input ends in NLEN") << stored("hello").left(4) << 0 << big << false << QByteArray() << true;
    Bits badNlen;
    storedBlock(badNlen, "hello", true, 0x1234);
    QTest::newRow("stored, NLEN not complement") << badNlen.done() << 0 << big << true
                                                  << QByteArray("hello") << false;
    Bits fixedThenStored;
    fixedBlock(fixedThenStored, "xy", false);
    storedBlock(fixedThenStored, "zw");
    QTest::newRow("stored after bits of a fixed block") << fixedThenStored.done() << 0 << big << true
                                                        << QByteArray("xyzw") << false;
    QTest::newRow("trailing bytes ignored") << stored("hello") + QByteArray("\x12\x34\x56\x78", 4) << 0 << big
                                            << true << QByteArray("hello") << false;
    QTest::newRow("BTYPE 3") << QByteArray("\x07\x00\x00\x00", 4) << 0 << big << false << QByteArray() << false;
    QTest::newRow("non-final stored then BTYPE 3")
        << stored("ab", false) + QByteArray("\x07", 1) << 0 << big << false << QByteArray() << false;
    QTest::newRow("fixed literals") << fixedLiterals("Reserva Legal \xff\x90\x8f") << 0 << big << true
                                    << QByteArray("Reserva Legal \xff\x90\x8f") << false;
    QTest::newRow("length 258 at distance 1") << fixedCopy("a", 285, 0) << 0 << big << true << a259 << false;
    QTest::newRow("distance equal to output") << fixedCopy("abcd", 257, 3) << 0 << big << true
                                              << QByteArray("abcdabc") << false;
    QTest::newRow("distance beyond output") << fixedCopy("abc", 257, 3) << 0 << big << false << QByteArray() << false;
    QTest::newRow("copy in the first block of nothing") << fixedCopy("", 257, 0) << 0 << big << false
                                                        << QByteArray() << false;
    QTest::newRow("distance into the previous block")
        << stored("0123", false) + fixedCopy("", 258, 3) << 0 << big << true << QByteArray("01230123") << false;
    QTest::newRow("fixed distance code 30") << fixedCopy("abc", 257, 30) << 0 << big << false << QByteArray() << false;
    QTest::newRow("fixed distance code 31") << fixedCopy("abc", 257, 31) << 0 << big << false << QByteArray() << false;
    QTest::newRow("fixed length symbol 286") << fixedCopy("abc", 286, 0) << 0 << big << false << QByteArray() << false;
    QTest::newRow("fixed length symbol 287") << fixedCopy("abc", 287, 0) << 0 << big << false << QByteArray() << false;
    QTest::newRow("maxSize equal to output") << fixedCopy("a", 285, 0) << 0 << 259 << true << a259 << false;
    QTest::newRow("maxSize one below output") << fixedCopy("a", 285, 0) << 0 << 258 << false << QByteArray() << false;
    QTest::newRow("stored, maxSize equal") << stored("hello") << 5 << 5 << true << QByteArray("hello") << false;
    QTest::newRow("stored, maxSize one below") << stored("hello") << 5 << 4 << false << QByteArray() << false;
    QTest::newRow("maxSize 0, empty stream") << stored("") << 0 << 0 << true << QByteArray("") << false;
    QTest::newRow("negative maxSize, empty stream") << stored("") << 0 << -1 << false << QByteArray() << false;
    QTest::newRow("expectedSize above output") << fixedCopy("a", 285, 0) << 100000 << big << true << a259 << false;
    QTest::newRow("expectedSize below output") << fixedCopy("a", 285, 0) << 3 << big << true << a259 << false;
    QTest::newRow("expectedSize negative") << stored("hello") << -7 << big << true << QByteArray("hello") << false;
    QTest::newRow("HLIT 30 accepted") << highLiteralSymbols(30, false) << 0 << big << true << QByteArray("aa") << false;
    QTest::newRow("HLIT 31 accepted") << highLiteralSymbols(31, false) << 0 << big << true << QByteArray("aa") << false;
    QTest::newRow("HLIT 30, symbol 286 used") << highLiteralSymbols(30, true) << 0 << big << false << QByteArray() << false;
    QTest::newRow("HLIT 31, symbol 287 used") << highLiteralSymbols(31, true) << 0 << big << false << QByteArray() << false;
    QTest::newRow("code lengths start with repeat 16") << leadingRepeat() << 0 << big << false << QByteArray() << false;
    QTest::newRow("repeat past the declared count") << surplusRepeat() << 0 << big << true << QByteArray("aaaaaa") << false;
    QTest::newRow("over-subscribed lengths") << overSubscribed() << 0 << big << true << QByteArray("aba") << false;
    QTest::newRow("incomplete code, pattern unused") << incompleteCode(false) << 0 << big << true
                                                    << QByteArray("a") << false;
    QTest::newRow("incomplete code, pattern met") << incompleteCode(true) << 0 << big << false << QByteArray() << false;
    QTest::newRow("incomplete long codes, all assigned") << longIncompleteCodes(Hole::None) << 0 << big << true
                                                         << QByteArray("abaaaba") << false;
    QTest::newRow("literal pattern met in a subtable") << longIncompleteCodes(Hole::Literal) << 0 << big << false
                                                       << QByteArray() << false;
    QTest::newRow("distance pattern met in a subtable") << longIncompleteCodes(Hole::Distance) << 0 << big << false
                                                        << QByteArray() << false;
    Bits longBits;
    const QByteArray longExpected = longCodes(longBits, true);
    const QByteArray longStream = longBits.done();
    Bits mixed;
    storedBlock(mixed, "stored ", false);
    fixedBlock(mixed, "fixed ", false);
    const QByteArray mixedExpected = "stored fixed " + longCodes(mixed, false) + "end";
    fixedBlock(mixed, "e", false);
    storedBlock(mixed, "n", false);
    fixedBlock(mixed, "d", true);
    const QByteArray mixedStream = mixed.done();
    QTest::newRow("codes of 1 to 15 bits, extra bits") << longStream << 0 << big << true << longExpected << false;
    QTest::newRow("blocks of three kinds") << mixedStream << 0 << big << true << mixedExpected << false;
}

void TestInflate::streams()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expectedSize);
    QFETCH(int, maxSize);
    QFETCH(bool, ok);
    QFETCH(QByteArray, output);
    QFETCH(bool, cutShort);

    // Twice: the second call runs on the fixed codes the first one built.
    for (int round = 0; round < 2; ++round) {
        const QByteArray got = Inflate::rawDeflate(input, expectedSize, maxSize);
        QCOMPARE(got.isNull(), !ok);
        QCOMPARE(got, output);
    }
    // Bytes past what the decoder has to read change nothing; they also let it read the
    // stream in whole words, in its fast loop wherever the output has room, rather than
    // item by item near the end.
    if (!cutShort) {
        const QByteArray got = Inflate::rawDeflate(input + QByteArray(64, char(0xa5)), expectedSize, maxSize);
        QCOMPARE(got.isNull(), !ok);
        QCOMPARE(got, output);
    }
}

// Every strict prefix of a stream with stored, fixed and dynamic blocks ends inside a header,
// a length, a code or an extra-bit field, and must fail.
void TestInflate::truncatedStreamsFail()
{
    Bits mixed;
    storedBlock(mixed, "stored ", false);
    fixedBlock(mixed, "fixed", false, 258, 3);
    longCodes(mixed, true);
    const QByteArray whole = mixed.done();
    QVERIFY(!Inflate::rawDeflate(whole, 0, 1 << 20).isNull());
    const QByteArray zlib = zlibRaw(sampleData(QStringLiteral("text"), 6000), 9, Z_DEFAULT_STRATEGY);
    QVERIFY(!Inflate::rawDeflate(zlib, 0, 1 << 20).isNull());
    for (const QByteArray& stream : {whole, zlib})
        for (int len = 0; len < stream.size(); ++len)
            QVERIFY2(Inflate::rawDeflate(stream.left(len), 0, 1 << 20).isNull(), qPrintable(QString::number(len)));
}

void TestInflate::reservationIsBounded_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("tiny entry declaring 256 MiB") << stored("hello") << (256 << 20) << (256 << 20)
                                                  << QByteArray("hello");
    QTest::newRow("declared size above maxSize") << fixedCopy("a", 285, 0) << (256 << 20) << 300 << QByteArray(259, 'a');
}

void TestInflate::reservationIsBounded()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expectedSize);
    QFETCH(int, maxSize);
    QFETCH(QByteArray, output);

    const QByteArray got = Inflate::rawDeflate(input, expectedSize, maxSize);
    QCOMPARE(got, output);
    // No more than the stream could ever produce, and never above the limit.
    const qint64 bound = qMin<qint64>(qint64(input.size()) * 1032, maxSize);
    QVERIFY2(got.capacity() <= bound + 64, qPrintable(QString::number(got.capacity())));
}

void TestInflate::inputOf2GiBIsRefused()
{
#ifdef Q_OS_UNIX
    // A private anonymous mapping: only the page written below takes memory.
    const size_t size = size_t(1) << 31;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED)
        QSKIP("no address space for a 2 GiB mapping");
    const QByteArray head = stored("hello");
    std::memcpy(map, head.constData(), size_t(head.size()));
    const char* data = static_cast<const char*>(map);
    const QByteArray justBelow = QByteArray::fromRawData(data, qsizetype(size - 1));
    const QByteArray at2GiB = QByteArray::fromRawData(data, qsizetype(size));
    const QByteArray below = Inflate::rawDeflate(justBelow, 5, 100);
    const QByteArray refused = Inflate::rawDeflate(at2GiB, 5, 100);
    munmap(map, size);
    QCOMPARE(below, QByteArray("hello"));
    QVERIFY(refused.isNull());
#else
    QSKIP("needs a lazily committed 2 GiB mapping");
#endif
}

void TestInflate::matchesZlib_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("strategy");
    QTest::addColumn<int>("flushEvery");

    const std::pair<const char*, int> strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                                                      {"filtered", Z_FILTERED},
                                                      {"huffman", Z_HUFFMAN_ONLY},
                                                      {"rle", Z_RLE},
                                                      {"fixed", Z_FIXED}};
    const QString kinds[] = {QStringLiteral("text"), QStringLiteral("random"), QStringLiteral("repetitive"),
                             QStringLiteral("shapefile"), QStringLiteral("skewed")};
    for (const QString& kind : kinds) {
        for (int size : {0, 1, 1000, 70000}) {
            const QByteArray data = sampleData(kind, size);
            for (const auto& [sname, strategy] : strategies)
                for (int level = 0; level <= 9; ++level)
                    QTest::addRow("%s %d %s level %d", qPrintable(kind), size, sname, level)
                        << data << level << strategy << 0;
        }
        // Several MiB, and the same data cut into flushed pieces (empty stored blocks,
        // blocks ending mid-byte, matches reaching back into earlier blocks).
        // Huffman-only and RLE hardly depend on the level; the levels differ in matching.
        const QByteArray large = sampleData(kind, 3 << 20);
        for (const auto& [sname, strategy] : strategies)
            for (int level : {1, 6, 9})
                if (level == 6 || strategy == Z_DEFAULT_STRATEGY || strategy == Z_FIXED)
                    QTest::addRow("%s 3 MiB %s level %d", qPrintable(kind), sname, level)
                        << large << level << strategy << 0;
        QTest::addRow("%s 3 MiB flushed every 100003 bytes", qPrintable(kind)) << large << 6 << int(Z_DEFAULT_STRATEGY)
                                                                              << 100003;
        QTest::addRow("%s 3 MiB flushed, fixed codes", qPrintable(kind)) << large << 4 << int(Z_FIXED) << 65536;
    }
}

void TestInflate::matchesZlib()
{
    QFETCH(QByteArray, data);
    QFETCH(int, level);
    QFETCH(int, strategy);
    QFETCH(int, flushEvery);

    const QByteArray stream = zlibRaw(data, level, strategy, flushEvery);
    QVERIFY(!stream.isNull());
    const QByteArray got = Inflate::rawDeflate(stream, int(data.size()), int(data.size()));
    QVERIFY(!got.isNull());
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
    // The same stream as the ZIP reader decodes it (its declared size, a far limit), without
    // the size hint, and one byte short of the limit.
    QVERIFY(Inflate::rawDeflate(stream, int(data.size()), 256 << 20) == data);
    QVERIFY(Inflate::rawDeflate(stream, 0, 256 << 20) == data);
    if (!data.isEmpty())
        QVERIFY(Inflate::rawDeflate(stream, 0, int(data.size()) - 1).isNull());
}

// Damaged zlib streams: wherever zlib itself decodes one to its end, this decoder (which
// checks less) must give the same bytes; elsewhere it must stay inside the limit.
void TestInflate::agreesWithZlibOnDamagedStreams()
{
    const int limit = 1 << 20;
    quint64 seed = 12345;
    const QString kinds[] = {QStringLiteral("text"), QStringLiteral("shapefile"), QStringLiteral("repetitive")};
    int agreed = 0;
    for (const QString& kind : kinds) {
        const QByteArray data = sampleData(kind, 20000);
        for (int strategy : {int(Z_DEFAULT_STRATEGY), int(Z_FIXED), int(Z_HUFFMAN_ONLY)}) {
            const QByteArray stream = zlibRaw(data, 6, strategy);
            for (int trial = 0; trial < 300; ++trial) {
                QByteArray damaged = stream;
                const int flips = int(nextRandom(seed) % 3) + 1;
                for (int f = 0; f < flips; ++f) {
                    const int at = int(nextRandom(seed) % quint32(damaged.size()));
                    damaged[at] = char(damaged[at] ^ char(1 << (nextRandom(seed) % 8)));
                }
                const QByteArray ours = Inflate::rawDeflate(damaged, 20000, limit);
                QVERIFY(ours.size() <= limit);
                const QByteArray theirs = zlibInflate(damaged, limit);
                if (!theirs.isNull()) {
                    QCOMPARE(ours, theirs);
                    ++agreed;
                }
            }
        }
    }
    // Flips in literal bits keep many streams valid; without such cases nothing was compared.
    QVERIFY(agreed > 0);
}

QTEST_APPLESS_MAIN(TestInflate)
#include "tst_inflate.moc"
