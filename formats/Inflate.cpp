#include "Inflate.h"

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

// The decoder follows the canonical bit-serial reading of RFC 1951 exactly (which codes
// match, what it accepts, when it fails) but reads through lookup tables derived from the
// same canonical counts, and copies in words where the stream allows it.

namespace {

// Lookup entries. Low 8 bits: how many bits the entry consumes (for a subtable link: the
// main table bits). Bits 8..11: extra bits of a length or distance, or the width of a
// subtable. High 16 bits: the literal byte, the length or distance base, the code-length
// symbol, or the first index of a subtable.
enum : quint32 {
    kEntryLiteral = 0x8000,
    kEntrySubtable = 0x4000,
    kEntryEnd = 0x2000,
    kEntryInvalid = 0x1000,
};

constexpr int kLiteralTableBits = 11;
constexpr int kDistanceTableBits = 8;
constexpr int kCodeLengthTableBits = 7;  // code-length codes are at most 7 bits long

// Positions are 64-bit so no index can wrap; inputs of 2 GiB or more never get here.
// Bits above bitCount, when present, are always the true next bits of the input, so
// loading a byte into them again is harmless.
struct BitReader {
    const uchar* input;
    qint64 size;
    qint64 pos = 0;
    quint64 bitBuffer = 0;
    int bitCount = 0;

    BitReader(const uchar* data, qint64 length) : input(data), size(length) {}

    // Fast refill: tops the buffer up to at least 56 bits; needs 8 input bytes at pos.
    void refillWord()
    {
        bitBuffer |= qFromLittleEndian<quint64>(input + pos) << bitCount;
        pos += (63 - bitCount) >> 3;
        bitCount |= 56;
    }

    // Near the end of the input: whole bytes, as many as there are, up to 63 bits.
    void refillBytes()
    {
        while (bitCount <= 55 && pos < size) {
            bitBuffer |= quint64(input[pos++]) << bitCount;
            bitCount += 8;
        }
    }

    void refill()
    {
        if (size - pos >= 8)
            refillWord();
        else
            refillBytes();
    }

    quint32 peek(int n) const { return quint32(bitBuffer & ((quint64(1) << n) - 1)); }
    void consume(int n)
    {
        bitBuffer >>= n;
        bitCount -= n;
    }

    // n <= 32 bits as a little-endian value; false when the input ends first.
    bool take(int n, quint32& value)
    {
        if (bitCount < n)
            refill();
        if (bitCount < n)
            return false;
        value = peek(n);
        consume(n);
        return true;
    }

    // Stored blocks start on the byte after the current one: drop the partial byte and
    // give back the whole bytes the buffer had already taken.
    void alignToByte()
    {
        pos -= bitCount >> 3;
        bitBuffer = 0;
        bitCount = 0;
    }
};

// Codes of symbols without meaning are left out of the tables: their patterns stay invalid,
// which is what they decode to either way. So only meaningful symbols can own a subtable (286
// literals and lengths, 30 distances; code-length codes never pass the main table), and every
// table fits storage of a fixed size, built anew for each block without touching the heap.
constexpr int kMaxCodeLength = 15;
constexpr size_t kLiteralTableSize =
    (size_t(1) << kLiteralTableBits) + 286 * (size_t(1) << (kMaxCodeLength - kLiteralTableBits));
constexpr size_t kDistanceTableSize =
    (size_t(1) << kDistanceTableBits) + 30 * (size_t(1) << (kMaxCodeLength - kDistanceTableBits));
constexpr size_t kCodeLengthTableSize = size_t(1) << kCodeLengthTableBits;

// The main table of 2^tableBits entries, then the subtables.
template <size_t Capacity>
struct HuffmanTree {
    int tableBits = 0;
    quint32 table[Capacity];
};

using LiteralTree = HuffmanTree<kLiteralTableSize>;
using DistanceTree = HuffmanTree<kDistanceTableSize>;
using CodeLengthTree = HuffmanTree<kCodeLengthTableSize>;

// Output in one buffer that is only grown, never above maxSize.
struct SaidaMemoria {
    QByteArray& out;
    qint64 maxSize;
    char* data = nullptr;
    qint64 size = 0;
    qint64 capacity = 0;

    SaidaMemoria(QByteArray& o, qint64 limit, qint64 initial) : out(o), maxSize(limit) { setCapacity(initial); }

    void setCapacity(qint64 cap)
    {
        out.reserve(qsizetype(cap));  // reserve first: resize alone may round the allocation up
        out.resize(qsizetype(cap));
        data = out.data();
        capacity = cap;
    }

    // Room for n more bytes; false when that would pass maxSize.
    bool ensure(qint64 n)
    {
        const qint64 needed = size + n;
        if (needed > maxSize)
            return false;
        if (needed > capacity)
            setCapacity(qMin(maxSize, qMax(needed, qMax(capacity * 2, qint64(4096)))));
        return true;
    }

    void finish()
    {
        out.resize(qsizetype(size));
        if (out.capacity() - size > size / 8 + 4096)
            out.squeeze();
    }
};

const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

quint32 literalEntry(int sym)
{
    if (sym < 256)
        return kEntryLiteral | quint32(sym) << 16;
    if (sym == 256)
        return kEntryEnd;
    if (sym <= 285)
        return quint32(kLengthBase[sym - 257]) << 16 | quint32(kLengthExtraBits[sym - 257]) << 8;
    return kEntryInvalid;  // 286 and 287 have codes but no meaning
}

quint32 distanceEntry(int sym)
{
    if (sym < 30)
        return quint32(kDistanceBase[sym]) << 16 | quint32(kDistanceExtraBits[sym]) << 8;
    return kEntryInvalid;  // 30, 31 and any surplus lengths of a repeat
}

quint32 codeLengthEntry(int sym) { return quint32(sym) << 16; }

quint32 reverseBits(quint32 code, int length)
{
    quint32 r = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        r = (r << 1) | (code & 1u);
    return r;
}

// The table answers, for every bit pattern, what the bit-serial walk over the canonical counts
// and symbol order answers: at length L the codes first..first+count[L]-1 match, in symbol
// order. Codes an over-subscribed length pushes past 2^L are never reached; patterns no code
// matches stay invalid. The main table is as wide as the longest meaningful code, up to
// maxBits, so a block with few short codes fills few entries. Returns the main table's bits,
// or -1 should the subtables not fit (they always do, see the sizes above).
int buildTable(const int* lengths, size_t n, int maxBits, quint32 (*entryFor)(int), quint32* table, size_t capacity)
{
    int count[16] = {};
    for (size_t s = 0; s < n; ++s)
        if (lengths[s] >= 1 && lengths[s] <= kMaxCodeLength)
            ++count[lengths[s]];
    int offset[17] = {};
    for (int l = 1; l < 16; ++l)
        offset[l + 1] = offset[l] + count[l];
    // At most 288 + 32 declared lengths, and a last repeat may run up to 137 past them.
    constexpr size_t kMaxSymbols = 288 + 32 + 138;
    int symbols[kMaxSymbols];
    for (size_t s = 0; s < n; ++s)
        if (lengths[s] >= 1 && lengths[s] <= kMaxCodeLength)
            symbols[offset[lengths[s]]++] = int(s);

    struct Code {
        quint32 reversed;
        int length;
        quint32 entry;
    };
    Code codes[kMaxSymbols];
    size_t nCodes = 0;
    int longest = 0;
    int first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
        const int c = count[l];
        for (int k = 0; k < c && first + k < (1 << l); ++k) {
            const quint32 entry = entryFor(symbols[index + k]);
            if (entry & kEntryInvalid)
                continue;
            codes[nCodes++] = {reverseBits(quint32(first + k), l), l, entry | quint32(l)};
            longest = l;
        }
        index += c;
        first = qMin((first + c) * 2, 1 << 16);  // past 2^16 nothing longer can match
    }

    const int tableBits = qBound(1, longest, maxBits);
    const quint32 mainSize = 1u << tableBits;
    const quint32 mainMask = mainSize - 1;
    std::fill(table, table + mainSize, quint32(kEntryInvalid));
    size_t used = mainSize;
    // Widest long code under each main-table prefix sets the size of its subtable.
    quint8 subBits[size_t(1) << kLiteralTableBits];
    std::fill(subBits, subBits + mainSize, quint8(0));
    for (size_t i = 0; i < nCodes; ++i) {
        const Code& c = codes[i];
        if (c.length > tableBits)
            subBits[c.reversed & mainMask] = quint8(qMax(int(subBits[c.reversed & mainMask]), c.length - tableBits));
    }
    for (size_t i = 0; i < nCodes; ++i) {
        const Code& c = codes[i];
        if (c.length <= tableBits) {
            for (quint32 k = c.reversed; k < mainSize; k += 1u << c.length)
                table[k] = c.entry;
            continue;
        }
        const quint32 prefix = c.reversed & mainMask;
        const int width = subBits[prefix];
        if (!(table[prefix] & kEntrySubtable)) {
            if (used + (size_t(1) << width) > capacity)
                return -1;
            table[prefix] = kEntrySubtable | quint32(used) << 16 | quint32(width) << 8 | quint32(tableBits);
            std::fill(table + used, table + used + (size_t(1) << width), quint32(kEntryInvalid));
            used += size_t(1) << width;
        }
        const size_t start = table[prefix] >> 16;
        for (quint32 k = c.reversed >> tableBits; k < (1u << width); k += 1u << (c.length - tableBits))
            table[start + k] = c.entry;
    }
    return tableBits;
}

template <size_t Capacity>
bool buildTree(HuffmanTree<Capacity>& t, const int* lengths, size_t n, int maxBits, quint32 (*entryFor)(int))
{
    t.tableBits = buildTable(lengths, n, maxBits, entryFor, t.table, Capacity);
    return t.tableBits > 0;
}

LiteralTree buildFixedLiteralTree()
{
    int lengths[288];
    for (int s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    LiteralTree t;
    buildTree(t, lengths, 288, kLiteralTableBits, literalEntry);
    return t;
}

DistanceTree buildFixedDistanceTree()
{
    int lengths[30];
    for (int& l : lengths)
        l = 5;  // 30 lengths, not 32: codes 30 and 31 match no symbol
    DistanceTree t;
    buildTree(t, lengths, 30, kDistanceTableBits, distanceEntry);
    return t;
}

inline quint32 lookup(const quint32* table, int tableBits, quint64 bits)
{
    quint32 e = table[bits & ((quint64(1) << tableBits) - 1)];
    if (e & kEntrySubtable)
        e = table[(e >> 16) + ((bits >> tableBits) & ((quint64(1) << ((e >> 8) & 0xf)) - 1))];
    return e;
}

// Decodes one entry where the input may end: the code must lie wholly inside the input.
// An invalid entry comes back as is; the caller fails on it.
template <size_t Capacity>
inline quint32 decodeEntry(BitReader& br, const HuffmanTree<Capacity>& t)
{
    if (br.bitCount < 15)
        br.refill();
    const quint32 e = lookup(t.table, t.tableBits, br.bitBuffer);
    const int length = int(e & 0xff);
    if (e & kEntryInvalid || length > br.bitCount)
        return kEntryInvalid;
    br.consume(length);
    return e;
}

int decodeSymbol(BitReader& br, const CodeLengthTree& tree)
{
    const quint32 e = decodeEntry(br, tree);
    return e & kEntryInvalid ? -1 : int(e >> 16);
}

bool readDynamicTrees(BitReader& br, LiteralTree& literals, DistanceTree& distances)
{
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    quint32 hlit, hdist, hclen;
    if (!br.take(5, hlit) || !br.take(5, hdist) || !br.take(4, hclen))
        return false;
    int clLengths[19] = {};
    for (quint32 i = 0; i < hclen + 4; ++i) {
        quint32 v;
        if (!br.take(3, v))
            return false;
        clLengths[kOrder[i]] = int(v);
    }
    CodeLengthTree clTree;
    if (!buildTree(clTree, clLengths, 19, kCodeLengthTableBits, codeLengthEntry))
        return false;
    const size_t nlit = hlit + 257;
    const size_t total = nlit + hdist + 1;
    // At most 288 + 32 declared, and a last repeat may run up to 137 past them.
    int lengths[288 + 32 + 138];
    size_t n = 0;
    while (n < total) {
        const int sym = decodeSymbol(br, clTree);
        if (sym < 0)
            return false;
        quint32 extra;
        if (sym < 16) {
            lengths[n++] = sym;
            continue;
        }
        int value = 0, repeat;
        if (sym == 16) {
            if (n == 0 || !br.take(2, extra))
                return false;
            value = lengths[n - 1];
            repeat = int(extra) + 3;
        } else if (sym == 17) {
            if (!br.take(3, extra))
                return false;
            repeat = int(extra) + 3;
        } else {
            if (!br.take(7, extra))
                return false;
            repeat = int(extra) + 11;
        }
        for (int i = 0; i < repeat; ++i)
            lengths[n++] = value;
    }
    // Everything past the literal/length lengths, surplus included, belongs to distances.
    return buildTree(literals, lengths, nlit, kLiteralTableBits, literalEntry)
        && buildTree(distances, lengths + nlit, n - nlit, kDistanceTableBits, distanceEntry);
}

// Copies a match whose source lies wholly in the output; may write up to 7 bytes past the
// end, which the caller has room for.
inline void copyMatchFast(char* dst, qint64 distance, int length)
{
    const char* src = dst - distance;
    char* const end = dst + length;
    if (distance >= 8) {
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (distance == 1) {
        quint64 v = quint8(*src) * 0x0101010101010101ull;
        do {
            std::memcpy(dst, &v, 8);
            dst += 8;
        } while (dst < end);
    } else {
        // Shorter periods repeat the last distance bytes: byte by byte.
        while (dst < end)
            *dst++ = *src++;
    }
}

// Room the fast loop needs before each step: the longest match plus the copy overrun, or
// three literals.
constexpr qint64 kFastOutputRoom = 258 + 8;
// Input the fast loop needs before each step: two word refills.
constexpr qint64 kFastInputRoom = 16;

bool inflateBlock(BitReader& br, const LiteralTree& literals, const DistanceTree& distances, SaidaMemoria& saida)
{
    const quint32* litTable = literals.table;
    const quint32* distTable = distances.table;
    const int litBits = literals.tableBits;
    const int distBits = distances.tableBits;
    for (;;) {
        // Fast loop: enough input for word refills and enough output room for any step, so
        // neither the end of the input nor maxSize needs testing per symbol. The buffer is
        // not grown for it: with an exact declared size the last bytes just go slowly.
        // The reader is copied into a local so the output stores cannot alias it.
        char* const out = saida.data;
        qint64 op = saida.size;
        const qint64 fastEnd = saida.capacity - kFastOutputRoom;
        const qint64 inEnd = br.size - kFastInputRoom;
        if (op <= fastEnd && br.pos <= inEnd) {
            BitReader r = br;
            r.refillWord();
            // Every entry is looked up from at least 15 bits really in the buffer; a failure
            // returns at once, the partial state being discarded with the output.
            quint32 e = lookup(litTable, litBits, r.bitBuffer);
            while (op <= fastEnd && r.pos <= inEnd) {
                r.refillWord();  // e stays valid: refilling only adds bits above those it used
                if (e & kEntryLiteral) {
                    // Up to three literals from one refill (3 x 15 of at least 56 bits).
                    r.consume(int(e & 0xff));
                    out[op++] = char(e >> 16);
                    e = lookup(litTable, litBits, r.bitBuffer);
                    if (e & kEntryLiteral) {
                        r.consume(int(e & 0xff));
                        out[op++] = char(e >> 16);
                        e = lookup(litTable, litBits, r.bitBuffer);
                        if (e & kEntryLiteral) {
                            r.consume(int(e & 0xff));
                            out[op++] = char(e >> 16);
                            r.refillWord();
                            e = lookup(litTable, litBits, r.bitBuffer);
                        }
                    }
                    continue;
                }
                if (e & kEntryInvalid)
                    return false;
                if (e & kEntryEnd) {
                    r.consume(int(e & 0xff));
                    br = r;
                    saida.size = op;
                    return true;
                }
                // A length (15 + 5 bits) and a distance (15 + 13 bits) fit in 56 bits.
                r.consume(int(e & 0xff));
                const int lengthExtra = int((e >> 8) & 0xf);
                const int length = int(e >> 16) + int(r.peek(lengthExtra));
                r.consume(lengthExtra);
                const quint32 d = lookup(distTable, distBits, r.bitBuffer);
                if (d & kEntryInvalid)
                    return false;
                r.consume(int(d & 0xff));
                const int distanceExtra = int((d >> 8) & 0xf);
                const qint64 distance = qint64(d >> 16) + r.peek(distanceExtra);
                r.consume(distanceExtra);
                if (distance > op)
                    return false;
                r.refillWord();
                e = lookup(litTable, litBits, r.bitBuffer);
                copyMatchFast(out + op, distance, length);
                op += length;
            }
            br = r;
            saida.size = op;
        }

        // One symbol at a time, the input or the output room running short.
        const quint32 e = decodeEntry(br, literals);
        if (e & kEntryInvalid)
            return false;
        if (e & kEntryLiteral) {
            if (!saida.ensure(1))
                return false;
            saida.data[saida.size++] = char(e >> 16);
            continue;
        }
        if (e & kEntryEnd)
            return true;
        quint32 extra;
        if (!br.take(int((e >> 8) & 0xf), extra))
            return false;
        const qint64 length = qint64(e >> 16) + extra;
        const quint32 d = decodeEntry(br, distances);
        if (d & kEntryInvalid || !br.take(int((d >> 8) & 0xf), extra))
            return false;
        const qint64 distance = qint64(d >> 16) + extra;
        if (distance > saida.size || !saida.ensure(length))
            return false;
        char* dst = saida.data + saida.size;
        for (qint64 i = 0; i < length; ++i)
            dst[i] = dst[i - distance];
        saida.size += length;
    }
}

bool storedBlock(BitReader& br, SaidaMemoria& saida)
{
    br.alignToByte();
    if (br.size - br.pos < 4)
        return false;
    const qint64 len = br.input[br.pos] | br.input[br.pos + 1] << 8;
    br.pos += 4;  // NLEN is not compared with LEN
    if (br.size - br.pos < len || !saida.ensure(len))
        return false;
    if (len > 0)
        std::memcpy(saida.data + saida.size, br.input + br.pos, size_t(len));
    saida.size += len;
    br.pos += len;
    return true;
}

template <typename Saida>
bool inflar(const QByteArray& input, Saida& saida)
{
    static const LiteralTree kFixedLiteralTree = buildFixedLiteralTree();
    static const DistanceTree kFixedDistanceTree = buildFixedDistanceTree();
    BitReader br(reinterpret_cast<const uchar*>(input.constData()), input.size());
    // One pair of tables for the whole stream, rebuilt in place by each dynamic block.
    LiteralTree literals;
    DistanceTree distances;
    for (;;) {
        quint32 header;
        if (!br.take(3, header))
            return false;
        const quint32 btype = header >> 1;
        bool ok = false;
        if (btype == 0)
            ok = storedBlock(br, saida);
        else if (btype == 1)
            ok = inflateBlock(br, kFixedLiteralTree, kFixedDistanceTree, saida);
        else if (btype == 2)
            ok = readDynamicTrees(br, literals, distances) && inflateBlock(br, literals, distances, saida);
        if (!ok)
            return false;
        if (header & 1)
            return true;
    }
}

}  // namespace

namespace Inflate {

QByteArray rawDeflate(const QByteArray& input, int expectedSize, int maxSize)
{
    // Every stream fails with a negative limit, and inputs of 2 GiB or more are refused.
    if (maxSize < 0 || input.size() >= (qint64(1) << 31))
        return QByteArray();
    // The declared size comes from the archive itself: never reserve more than the stream
    // could expand to (at most 258 bytes for 2 bits) nor more than allowed. Without a
    // declared size, start from a guess and grow.
    const qint64 reachable = qint64(input.size()) * 1032;
    const qint64 hint = expectedSize > 0 ? qint64(expectedSize) : qMax(qint64(input.size()) * 4, qint64(4096));
    QByteArray out(0, '\0');  // an empty success stays distinguishable from the null failure
    SaidaMemoria saida(out, maxSize, qMin(qMin(hint, qint64(maxSize)), reachable));
    if (!inflar(input, saida))
        return QByteArray();
    saida.finish();
    return out;
}

}  // namespace Inflate
