#include "Inflate.h"

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

// The decoder follows the canonical bit-serial reading of RFC 1951 exactly (which codes
// match, what it accepts, when it fails) but reads through lookup tables derived from the
// same canonical counts, and copies in words where the stream allows it.

namespace {

// Lookup entries, one 32-bit word per bit pattern, laid out so that one lookup and one shift
// take a whole item (code and extra bits) from the bit buffer:
//   bits 0..7    bits the item takes: its code plus the extra bits of a length or distance
//                (a subtable link: the main table bits, which it takes before the subtable)
//   bits 8..11   the length of the code alone, where the extra bits start (a link: the
//                subtable's width)
//   bits 12..14  flags below
//   bits 16..30  the length or distance base, the code-length symbol, or the subtable start
//   bit 31       a literal, its byte in bits 16..23
// Entries in a subtable count only the bits past the main table.
enum : quint32 {
    kEntryLiteral = 0x80000000u,
    kEntrySubtable = 0x4000,
    kEntryEnd = 0x2000,
    kEntryInvalid = 0x1000,
    kEntryExceptional = kEntrySubtable | kEntryEnd | kEntryInvalid,
};

constexpr int kLiteralTableBits = 11;
constexpr int kDistanceTableBits = 8;
constexpr int kCodeLengthTableBits = 7;  // code-length codes are at most 7 bits long
// A distance item: its code (through a subtable, up to 15 bits; from the main table, up to
// 8) and up to 13 extra bits.
constexpr int kDistanceExtraMaxBits = 13;
constexpr int kDistanceItemMaxBits = 15 + kDistanceExtraMaxBits;
constexpr int kDistanceMainItemMaxBits = kDistanceTableBits + kDistanceExtraMaxBits;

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

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// At most 288 + 32 declared lengths, and a last repeat may run up to 137 past them.
constexpr size_t kMaxSymbols = 288 + 32 + 138;

// What each symbol decodes to, with its extra-bit count where the code length goes; buildTable
// adds the code length.
constexpr quint32 literalEntry(int sym)
{
    if (sym < 256)
        return kEntryLiteral | quint32(sym) << 16;
    if (sym == 256)
        return kEntryEnd;
    if (sym <= 285)
        return quint32(kLengthBase[sym - 257]) << 16 | quint32(kLengthExtraBits[sym - 257]);
    return kEntryInvalid;  // 286 and 287 have codes but no meaning
}

constexpr quint32 distanceEntry(int sym)
{
    if (sym < 30)
        return quint32(kDistanceBase[sym]) << 16 | quint32(kDistanceExtraBits[sym]);
    return kEntryInvalid;  // 30, 31 and any surplus lengths of a repeat
}

// The repeat codes carry their count bits as extra bits.
constexpr quint32 codeLengthEntry(int sym)
{
    return quint32(sym) << 16 | quint32(sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0);
}

// The entries of symbols 0..N-1, built at compile time.
template <size_t N>
struct SymbolEntries {
    quint32 entry[N] = {};
    constexpr explicit SymbolEntries(quint32 (*entryFor)(int))
    {
        for (size_t s = 0; s < N; ++s)
            entry[s] = entryFor(int(s));
    }
};

constexpr SymbolEntries<288> kLiteralEntries(literalEntry);
constexpr SymbolEntries<kMaxSymbols> kDistanceEntries(distanceEntry);
constexpr SymbolEntries<19> kCodeLengthEntries(codeLengthEntry);

// The entry of a symbol whose code takes `bits` bits of the table it is written in.
quint32 withCodeBits(quint32 entry, int bits) { return entry + quint32(bits) + (quint32(bits) << 8); }

// A code of up to 16 bits read the other way round: the table is indexed by stream bits,
// which hold a Huffman code first bit lowest.
quint32 reverseBits(quint32 code, int length)
{
    quint32 v = code;
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 4) & 0x0f0fu) | ((v & 0x0f0fu) << 4);
    v = ((v >> 8) & 0x00ffu) | ((v & 0x00ffu) << 8);
    return v >> (16 - length);
}

inline bool eightZeros(const quint8* p)
{
    quint64 v;
    std::memcpy(&v, p, 8);
    return v == 0;
}

// The table answers, for every bit pattern, what the bit-serial walk over the canonical counts
// and symbol order answers: at length L the codes first..first+count[L]-1 match, in symbol
// order. Codes an over-subscribed length pushes past 2^L are never reached; patterns no code
// matches stay invalid. The main table is as wide as the longest meaningful code, up to
// maxBits, so a block with few short codes fills few entries. Returns the main table's bits,
// or -1 should the subtables not fit (they always do, see the sizes above).
int buildTable(const quint8* lengths, size_t n, int maxBits, const quint32* entries, quint32* table, size_t capacity)
{
    // Lengths are 0..15 by construction (3-bit fields and code-length symbols). Symbols of
    // length 0 have no code and often fill most of the list, in runs: those are passed over
    // eight at a time, and only the others are sorted.
    int count[16] = {};
    int coded[kMaxSymbols];
    size_t nCoded = 0;
    for (size_t s = 0; s < n;) {
        if (n - s >= 8 && eightZeros(lengths + s)) {
            s += 8;
            continue;
        }
        if (lengths[s] != 0) {
            ++count[lengths[s]];
            coded[nCoded++] = int(s);
        }
        ++s;
    }
    int offset[16] = {};
    for (int l = 2; l < 16; ++l)
        offset[l] = offset[l - 1] + count[l - 1];
    int symbols[kMaxSymbols];
    for (size_t j = 0; j < nCoded; ++j)
        symbols[offset[lengths[coded[j]]]++] = coded[j];

    // The codes the walk reaches, in canonical order: by length, then by code value. Those that
    // fit the main table go straight into it: it is grown from two entries by doubling up to
    // each new length, each code written once at its pattern for the width of the moment, and
    // the doublings copy it to every longer pattern it starts. The longer codes are kept, in
    // the same order, so the codes that share their first maxBits bits, and with them a
    // subtable, are neighbours.
    struct Code {
        quint32 reversed;
        int length;
        quint32 entry;
    };
    Code longer[kMaxSymbols];
    size_t nLonger = 0;
    int tableBits = 1;
    table[0] = table[1] = kEntryInvalid;
    int first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
        const int c = count[l];
        for (int k = 0; k < c && first + k < (1 << l); ++k) {
            const quint32 entry = entries[symbols[index + k]];
            if (entry & kEntryInvalid)
                continue;
            const quint32 reversed = reverseBits(quint32(first + k), l);
            if (l > maxBits) {
                longer[nLonger++] = {reversed, l, entry};
                continue;
            }
            for (; tableBits < l; ++tableBits)
                std::memcpy(table + (size_t(1) << tableBits), table, sizeof(quint32) << tableBits);
            table[reversed] = withCodeBits(entry, l);
        }
        index += c;
        if (size_t(index) == nCoded)
            break;
        first = qMin((first + c) * 2, 1 << 16);  // past 2^16 nothing longer can match
    }
    if (nLonger > 0) {
        for (; tableBits < maxBits; ++tableBits)
            std::memcpy(table + (size_t(1) << tableBits), table, sizeof(quint32) << tableBits);
    }

    // Subtables: one per run of longer codes sharing their first tableBits bits, as wide as the
    // run's last (longest) code needs.
    const quint32 mainMask = (1u << tableBits) - 1;
    size_t used = size_t(1) << tableBits;
    for (size_t i = 0; i < nLonger;) {
        const quint32 prefix = longer[i].reversed & mainMask;
        size_t end = i + 1;
        while (end < nLonger && (longer[end].reversed & mainMask) == prefix)
            ++end;
        const int width = longer[end - 1].length - tableBits;
        const size_t size = size_t(1) << width;
        if (used + size > capacity)
            return -1;
        table[prefix] = kEntrySubtable | quint32(used) << 16 | quint32(width) << 8 | quint32(tableBits);
        quint32* const sub = table + used;
        std::fill(sub, sub + size, quint32(kEntryInvalid));
        for (; i < end; ++i) {
            const int bits = longer[i].length - tableBits;
            const quint32 entry = withCodeBits(longer[i].entry, bits);
            for (quint32 k = longer[i].reversed >> tableBits; k < size; k += 1u << bits)
                sub[k] = entry;
        }
        used += size;
    }
    return tableBits;
}

template <size_t Capacity>
bool buildTree(HuffmanTree<Capacity>& t, const quint8* lengths, size_t n, int maxBits, const quint32* entries)
{
    t.tableBits = buildTable(lengths, n, maxBits, entries, t.table, Capacity);
    return t.tableBits > 0;
}

LiteralTree buildFixedLiteralTree()
{
    quint8 lengths[288];
    for (int s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    LiteralTree t;
    buildTree(t, lengths, 288, kLiteralTableBits, kLiteralEntries.entry);
    return t;
}

DistanceTree buildFixedDistanceTree()
{
    quint8 lengths[30];
    for (quint8& l : lengths)
        l = 5;  // 30 lengths, not 32: codes 30 and 31 match no symbol
    DistanceTree t;
    buildTree(t, lengths, 30, kDistanceTableBits, kDistanceEntries.entry);
    return t;
}

inline quint64 lowBits(quint64 bits, int n) { return bits & ((quint64(1) << n) - 1); }

// The extra bits of a length or distance entry, from the buffer as it stood before the entry
// took its bits. Such entries have no flags, so bits 8..15 are the code length alone.
inline quint32 extraValue(quint64 before, quint32 e)
{
    return quint32(lowBits(before, int(e & 0xff)) >> quint8(e >> 8));
}

// Where a subtable link leads, once the link has taken the main table bits.
inline quint32 subtableEntry(const quint32* table, quint32 link, quint64 bits)
{
    return table[(link >> 16) + lowBits(bits, int((link >> 8) & 0xf))];
}

// Decodes one item where the input may end: its code and extra bits must lie wholly inside
// the input. Bits past the end read as zeros, but an entry only depends on the bits it takes.
// `before` receives the buffer the extra bits are read from. An invalid entry comes back as
// is; the caller fails on it.
template <size_t Capacity>
inline quint32 decodeEntry(BitReader& br, const HuffmanTree<Capacity>& t, quint64& before)
{
    if (br.bitCount < kDistanceItemMaxBits)
        br.refill();
    quint64 bits = br.bitBuffer;
    quint32 e = t.table[lowBits(bits, t.tableBits)];
    int taken = int(e & 0xff);
    if (e & kEntrySubtable) {
        bits >>= taken;
        e = subtableEntry(t.table, e, bits);
        taken += int(e & 0xff);
    }
    if (e & kEntryInvalid || taken > br.bitCount)
        return kEntryInvalid;
    before = bits;
    br.consume(taken);
    return e;
}

// A code length, or a repeat code with its count bits in `extra`; -1 when none can be read.
int decodeSymbol(BitReader& br, const CodeLengthTree& tree, int& extra)
{
    quint64 before;
    const quint32 e = decodeEntry(br, tree, before);
    if (e & kEntryInvalid)
        return -1;
    extra = int(extraValue(before, e));
    return int(e >> 16);
}

bool readDynamicTrees(BitReader& br, LiteralTree& literals, DistanceTree& distances)
{
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    quint32 hlit, hdist, hclen;
    if (!br.take(5, hlit) || !br.take(5, hdist) || !br.take(4, hclen))
        return false;
    quint8 clLengths[19] = {};
    for (quint32 i = 0; i < hclen + 4; ++i) {
        quint32 v;
        if (!br.take(3, v))
            return false;
        clLengths[kOrder[i]] = quint8(v);
    }
    CodeLengthTree clTree;
    if (!buildTree(clTree, clLengths, 19, kCodeLengthTableBits, kCodeLengthEntries.entry))
        return false;
    const size_t nlit = hlit + 257;
    const size_t total = nlit + hdist + 1;
    quint8 lengths[kMaxSymbols];
    size_t n = 0;
    while (n < total) {
        int extra = 0;
        const int sym = decodeSymbol(br, clTree, extra);
        if (sym < 0)
            return false;
        if (sym < 16) {
            lengths[n++] = quint8(sym);
            continue;
        }
        quint8 value = 0;
        int repeat;
        if (sym == 16) {
            if (n == 0)
                return false;
            value = lengths[n - 1];
            repeat = extra + 3;
        } else {
            repeat = extra + (sym == 17 ? 3 : 11);
        }
        std::fill_n(lengths + n, repeat, value);
        n += size_t(repeat);
    }
    // Everything past the literal/length lengths, surplus included, belongs to distances.
    return buildTree(literals, lengths, nlit, kLiteralTableBits, kLiteralEntries.entry)
        && buildTree(distances, lengths + nlit, n - nlit, kDistanceTableBits, kDistanceEntries.entry);
}

// Copies a match whose source lies wholly in the output, in words: it may write past the
// match (up to 264 bytes in all for the longest), which the caller has room for.
inline void copyMatchFast(char* dst, qint64 distance, int length)
{
    const char* src = dst - distance;
    char* const end = dst + length;
    quint64 v;
    if (distance >= 8) {
        // Five words whatever the length: most matches are shorter than 40 bytes. Written out,
        // as compilers keep a counted loop of them.
        const auto word = [&](int k) {
            std::memcpy(&v, src + 8 * k, 8);
            std::memcpy(dst + 8 * k, &v, 8);
        };
        word(0);
        word(1);
        word(2);
        word(3);
        word(4);
        src += 40;
        dst += 40;
        for (; dst < end; src += 8, dst += 8) {
            std::memcpy(&v, src, 8);
            std::memcpy(dst, &v, 8);
        }
    } else if (distance == 1) {
        v = quint8(*src) * 0x0101010101010101ull;
        do {
            std::memcpy(dst, &v, 8);
            dst += 8;
        } while (dst < end);
    } else {
        // Shorter periods: a word at each step of the period. Each word starts with the
        // period's bytes; what it holds past them is overwritten by the next step.
        do {
            std::memcpy(&v, src, 8);
            std::memcpy(dst, &v, 8);
            src += distance;
            dst += distance;
        } while (dst < end);
    }
}

// Room the fast loop needs before each step: two literals and the longest match as its
// word copy writes it.
constexpr qint64 kFastOutputRoom = 2 + 264;
// Input the fast loop needs before each step: two word refills.
constexpr qint64 kFastInputRoom = 16;

bool inflateBlock(BitReader& br, const LiteralTree& literals, const DistanceTree& distances, SaidaMemoria& saida)
{
    const quint32* const litTable = literals.table;
    const quint32* const distTable = distances.table;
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
            // Each step starts on a refilled buffer (at least 56 bits) with the entry of its
            // first item already looked up, and ends by refilling and looking up the next one,
            // so that lookup overlaps the copy. Lookups read only bits that are in the buffer.
            // A failure returns at once, the partial state being discarded with the output.
            r.refillWord();
            quint32 e = litTable[lowBits(r.bitBuffer, litBits)];
            while (op <= fastEnd && r.pos <= inEnd) {
                quint64 before = r.bitBuffer;
                r.consume(int(e & 0xff));
                if (e & kEntryLiteral) {
                    // Main-table literals take at most 11 bits: after two more of them a
                    // 20-bit length and the distance lookup still fit in the 56 bits.
                    out[op++] = char(e >> 16);
                    e = litTable[lowBits(r.bitBuffer, litBits)];
                    before = r.bitBuffer;
                    r.consume(int(e & 0xff));
                    if (e & kEntryLiteral) {
                        out[op++] = char(e >> 16);
                        e = litTable[lowBits(r.bitBuffer, litBits)];
                        before = r.bitBuffer;
                        r.consume(int(e & 0xff));
                        if (e & kEntryLiteral) {
                            out[op++] = char(e >> 16);
                            e = litTable[lowBits(r.bitBuffer, litBits)];
                            r.refillWord();  // e stays valid: refilling only adds bits above it
                            continue;
                        }
                    }
                }
                if (e & kEntryExceptional) {
                    if (e & kEntrySubtable) {
                        e = subtableEntry(litTable, e, r.bitBuffer);
                        before = r.bitBuffer;
                        r.consume(int(e & 0xff));
                        if (e & kEntryLiteral) {
                            out[op++] = char(e >> 16);
                            e = litTable[lowBits(r.bitBuffer, litBits)];
                            r.refillWord();
                            continue;
                        }
                    }
                    if (e & kEntryInvalid)
                        return false;
                    if (e & kEntryEnd) {
                        br = r;
                        saida.size = op;
                        return true;
                    }
                }
                // A length, its extra bits taken with its code.
                const int length = int(e >> 16) + int(extraValue(before, e));
                // The distance item and the next lookup after it must be in the buffer.
                quint32 d = distTable[lowBits(r.bitBuffer, distBits)];
                if (d & kEntryExceptional) {
                    if (d & kEntryInvalid)
                        return false;
                    if (r.bitCount < kDistanceItemMaxBits + kLiteralTableBits)
                        r.refillWord();
                    r.consume(int(d & 0xff));
                    d = subtableEntry(distTable, d, r.bitBuffer);
                    if (d & kEntryInvalid)
                        return false;
                } else if (r.bitCount < kDistanceMainItemMaxBits + kLiteralTableBits) {
                    r.refillWord();
                }
                before = r.bitBuffer;
                r.consume(int(d & 0xff));
                const qint64 distance = qint64(d >> 16) + extraValue(before, d);
                if (distance > op)
                    return false;
                e = litTable[lowBits(r.bitBuffer, litBits)];
                r.refillWord();
                copyMatchFast(out + op, distance, length);
                op += length;
            }
            br = r;
            saida.size = op;
        }

        // One item at a time, the input or the output room running short.
        quint64 before;
        const quint32 e = decodeEntry(br, literals, before);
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
        const qint64 length = qint64(e >> 16) + extraValue(before, e);
        const quint32 d = decodeEntry(br, distances, before);
        if (d & kEntryInvalid)
            return false;
        const qint64 distance = qint64(d >> 16) + extraValue(before, d);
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
    // declared size, start from a guess and grow. Past that, the room the fast loop needs, so
    // the last items of a stream are decoded there too: on the small entries archives are
    // made of, the one-item-at-a-time tail was a tenth of the time.
    const qint64 reachable = qint64(input.size()) * 1032;
    const qint64 hint = expectedSize > 0 ? qint64(expectedSize) : qMax(qint64(input.size()) * 4, qint64(4096));
    QByteArray out(0, '\0');  // an empty success stays distinguishable from the null failure
    SaidaMemoria saida(out, maxSize, qMin(qMin(hint + kFastOutputRoom, reachable), qint64(maxSize)));
    if (!inflar(input, saida))
        return QByteArray();
    saida.finish();
    return out;
}

}  // namespace Inflate
