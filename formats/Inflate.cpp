#include "Inflate.h"

#include <QtGlobal>

#include <vector>

namespace {

// Positions are 64-bit so that no input size can wrap an index; inputs of 2 GiB or more
// are refused before any of this runs.
struct BitReader {
    const QByteArray& input;
    qint64 pos = 0;
    quint32 bitBuffer = 0;
    int bitCount = 0;

    explicit BitReader(const QByteArray& in) : input(in) {}

    bool need(int n)
    {
        while (bitCount < n) {
            if (pos >= input.size())
                return false;
            bitBuffer |= quint32(quint8(input.at(pos++))) << bitCount;
            bitCount += 8;
        }
        return true;
    }

    bool take(int n, quint32& value)
    {
        if (n == 0) {
            value = 0;
            return true;
        }
        if (!need(n))
            return false;
        value = bitBuffer & ((quint32(1) << n) - 1);
        bitBuffer >>= n;
        bitCount -= n;
        return true;
    }
};

struct HuffmanTree {
    int count[16] = {};
    std::vector<int> symbols;
};

struct SaidaMemoria {
    QByteArray& out;
    qint64 maxSize;
};

const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                               33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

HuffmanTree buildTree(const std::vector<int>& lengths)
{
    HuffmanTree t;
    for (int l : lengths)
        if (l >= 1 && l <= 15)
            ++t.count[l];
    int offset[17] = {};
    for (int l = 1; l < 16; ++l)
        offset[l + 1] = offset[l] + t.count[l];
    t.symbols.assign(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (l >= 1 && l <= 15)
            t.symbols[size_t(offset[l]++)] = int(s);
    }
    return t;
}

HuffmanTree buildFixedLiteralTree()
{
    std::vector<int> lengths(288);
    for (int s = 0; s < 288; ++s)
        lengths[size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return buildTree(lengths);
}

int decodeSymbol(BitReader& br, const HuffmanTree& tree)
{
    int code = 0, first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
        quint32 bit;
        if (!br.take(1, bit))
            return -1;
        code |= int(bit);
        const int n = tree.count[l];
        if (code - first < n)
            return tree.symbols[size_t(index + code - first)];
        index += n;
        first = (first + n) * 2;
        code *= 2;
    }
    return -1;
}

bool readDynamicTrees(BitReader& br, HuffmanTree& literals, HuffmanTree& distances)
{
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    quint32 hlit, hdist, hclen;
    if (!br.take(5, hlit) || !br.take(5, hdist) || !br.take(4, hclen))
        return false;
    std::vector<int> clLengths(19, 0);
    for (quint32 i = 0; i < hclen + 4; ++i) {
        quint32 v;
        if (!br.take(3, v))
            return false;
        clLengths[size_t(kOrder[i])] = int(v);
    }
    const HuffmanTree clTree = buildTree(clLengths);
    const size_t nlit = hlit + 257;
    const size_t total = nlit + hdist + 1;
    std::vector<int> lengths;
    lengths.reserve(total + 138);
    while (lengths.size() < total) {
        const int sym = decodeSymbol(br, clTree);
        if (sym < 0)
            return false;
        quint32 extra;
        if (sym < 16) {
            lengths.push_back(sym);
        } else if (sym == 16) {
            if (lengths.empty() || !br.take(2, extra))
                return false;
            lengths.insert(lengths.end(), extra + 3, lengths.back());
        } else if (sym == 17) {
            if (!br.take(3, extra))
                return false;
            lengths.insert(lengths.end(), extra + 3, 0);
        } else {
            if (!br.take(7, extra))
                return false;
            lengths.insert(lengths.end(), extra + 11, 0);
        }
    }
    literals = buildTree(std::vector<int>(lengths.begin(), lengths.begin() + qint64(nlit)));
    distances = buildTree(std::vector<int>(lengths.begin() + qint64(nlit), lengths.end()));
    return true;
}

bool inflateBlock(BitReader& br, const HuffmanTree& literals, const HuffmanTree& distances, SaidaMemoria& saida)
{
    QByteArray& out = saida.out;
    for (;;) {
        if (out.size() > saida.maxSize)
            return false;
        const int sym = decodeSymbol(br, literals);
        if (sym < 0)
            return false;
        if (sym < 256) {
            out.append(char(sym));
            continue;
        }
        if (sym == 256)
            return true;
        if (sym > 285)
            return false;
        quint32 extra;
        if (!br.take(kLengthExtraBits[sym - 257], extra))
            return false;
        const qint64 length = kLengthBase[sym - 257] + qint64(extra);
        const int d = decodeSymbol(br, distances);
        if (d < 0 || d > 29)
            return false;
        if (!br.take(kDistanceExtraBits[d], extra))
            return false;
        const qint64 distance = kDistanceBase[d] + qint64(extra);
        if (distance > out.size())
            return false;
        for (qint64 i = 0; i < length; ++i)
            out.append(out.at(out.size() - distance));
    }
}

template <typename Saida>
bool inflar(const QByteArray& input, Saida& saida)
{
    static const HuffmanTree kFixedLiteralTree = buildFixedLiteralTree();
    static const HuffmanTree kFixedDistanceTree = buildTree(std::vector<int>(30, 5));
    BitReader br(input);
    for (;;) {
        quint32 bfinal, btype;
        if (!br.take(1, bfinal) || !br.take(2, btype))
            return false;
        if (btype == 0) {
            br.bitBuffer = 0;
            br.bitCount = 0;
            if (input.size() - br.pos < 4)
                return false;
            const qint64 len = quint8(input.at(br.pos)) | (quint8(input.at(br.pos + 1)) << 8);
            br.pos += 4;  // NLEN is not compared with LEN
            if (input.size() - br.pos < len)
                return false;
            saida.out.append(input.constData() + br.pos, len);
            br.pos += len;
            if (saida.out.size() > saida.maxSize)
                return false;
        } else if (btype == 1) {
            if (!inflateBlock(br, kFixedLiteralTree, kFixedDistanceTree, saida))
                return false;
        } else if (btype == 2) {
            HuffmanTree literals, distances;
            if (!readDynamicTrees(br, literals, distances) || !inflateBlock(br, literals, distances, saida))
                return false;
        } else {
            return false;
        }
        if (bfinal)
            return true;
    }
}

}  // namespace

namespace Inflate {

QByteArray rawDeflate(const QByteArray& input, int expectedSize, int maxSize)
{
    if (maxSize < 0 || input.size() >= (qint64(1) << 31))
        return QByteArray();
    QByteArray out(0, '\0');  // an empty success stays distinguishable from the null failure
    if (expectedSize > 0) {
        // The declared size comes from the archive itself: never reserve more than the
        // stream could expand to (at most 258 bytes per 2 bits) nor more than allowed.
        const qint64 reachable = qint64(input.size()) * 1032;
        out.reserve(qsizetype(qMin(qMin(qint64(expectedSize), qint64(maxSize)), reachable)));
    }
    SaidaMemoria saida{out, maxSize};
    if (!inflar(input, saida))
        return QByteArray();
    return out;
}

}  // namespace Inflate
