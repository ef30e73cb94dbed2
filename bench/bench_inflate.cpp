// Raw DEFLATE decoding speed: Inflate::rawDeflate beside zlib's inflate and libdeflate, on
// generated entries of the kinds this system reads from ZIP archives (compressed by zlib at
// its default level, as ZIP writers usually do) and on outside corpora found on any Debian
// machine: the jar files under /usr/share/java, workbooks written by openpyxl, package
// documentation compressed at levels 1, 6 and 9, and a stream of a million empty blocks.
#include "formats/Inflate.h"
#include "Median.h"
#include "formats/Zip.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

quint32 nextRandom(quint64& s)
{
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return quint32(s >> 33);
}

const char* const kWords[] = {"Reserva", "Legal", "APP", "vegetação", "nativa", "hidrografia", "estrada",
                              "imóvel", "perímetro", "área", "consolidada", "CAR", "SIRGAS", "2000",
                              "UTM", "23S", "nascente", "rio", "margem", "hectares", "uso", "do",
                              "solo", "bioma", "Mata", "Atlântica", "Cerrado", "de", "e", "a"};

const char* word(quint64& seed) { return kWords[nextRandom(seed) % (sizeof(kWords) / sizeof(kWords[0]))]; }

// A CAR-style text: sentences of survey vocabulary with numbers.
QByteArray text(int size)
{
    QByteArray out;
    quint64 seed = 1;
    while (out.size() < size) {
        out += word(seed);
        const quint32 r = nextRandom(seed);
        if (r % 7 == 0)
            out += " " + QByteArray::number(double(r % 1000000) / 100.0, 'f', 2) + " ha";
        out += r % 13 == 0 ? ".\n" : " ";
    }
    out.truncate(size);
    return out;
}

// Spreadsheet XML as a workbook's sheet part holds it.
QByteArray sheetXml(int size)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet><sheetData>";
    quint64 seed = 2;
    for (int row = 1; out.size() < size; ++row) {
        out += "<row r=\"" + QByteArray::number(row) + "\">";
        for (char col = 'A'; col <= 'F'; ++col) {
            out += "<c r=\"" + QByteArray(1, col) + QByteArray::number(row) + "\"";
            if (col == 'A')
                out += " t=\"inlineStr\"><is><t>" + QByteArray(word(seed)) + "</t></is></c>";
            else
                out += " s=\"2\"><v>" + QByteArray::number(double(nextRandom(seed) % 100000000) / 1e4, 'f', 8)
                       + "</v></c>";
        }
        out += "</row>";
    }
    out.truncate(size);
    return out;
}

// dBASE records: fixed-width text and number fields.
QByteArray dbf(int size)
{
    QByteArray out(32 + 4 * 32 + 1, '\0');
    quint64 seed = 3;
    while (out.size() < size) {
        out += ' ';
        out += QByteArray(word(seed)).leftJustified(40, ' ', true);
        out += QByteArray::number(double(nextRandom(seed) % 10000000) / 1e4, 'f', 4).rightJustified(19, ' ');
        out += QByteArray::number(double(nextRandom(seed) % 10000) / 100.0, 'f', 2).rightJustified(19, ' ');
        out += QByteArray::number(nextRandom(seed) % 100).rightJustified(10, ' ');
    }
    out.truncate(size);
    return out;
}

// Shapefile polygons: record headers and doubles of UTM coordinates near E 500000, N 7400000
// walking along a boundary, as a surveyed perimeter does.
QByteArray shp(int size)
{
    QByteArray out(100, '\0');
    quint64 seed = 4;
    auto raw = [&](const void* p, int n) { out.append(static_cast<const char*>(p), n); };
    for (quint32 record = 1; out.size() < size; ++record) {
        const quint32 points = nextRandom(seed) % 200 + 4;
        const quint32 head[2] = {qToBigEndian(record), qToBigEndian((44 + 4 + 16 * points) / 2)};
        raw(head, 8);
        const qint32 type = 5;
        raw(&type, 4);
        double e = 500000.0 + nextRandom(seed) % 20000, n = 7400000.0 + nextRandom(seed) % 20000;
        const double box[4] = {e - 500, n - 500, e + 500, n + 500};
        raw(box, 32);
        const qint32 parts[3] = {1, qint32(points), 0};
        raw(parts, 12);
        for (quint32 p = 0; p < points; ++p) {
            e += double(int(nextRandom(seed) % 2001) - 1000) / 100.0;
            n += double(int(nextRandom(seed) % 2001) - 1000) / 100.0;
            raw(&e, 8);
            raw(&n, 8);
        }
    }
    out.truncate(size);
    return out;
}

// Already-compressed data (an image in a report): zlib keeps it in stored blocks.
QByteArray noise(int size)
{
    QByteArray out(size, '\0');
    quint64 seed = 5;
    for (char& c : out)
        c = char(nextRandom(seed) >> 11);
    return out;
}

QByteArray deflateRaw(const QByteArray& data, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Bits written least significant first, as DEFLATE packs them.
struct BitWriter {
    QByteArray out;
    quint64 buffer = 0;
    int count = 0;
    void put(quint32 value, int bits)
    {
        buffer |= quint64(value) << count;
        count += bits;
        while (count >= 8) {
            out.append(char(buffer & 0xFF));
            buffer >>= 8;
            count -= 8;
        }
    }
    QByteArray finish()
    {
        if (count > 0)
            out.append(char(buffer & 0xFF));
        return out;
    }
};

// A million dynamic blocks that hold nothing but their end code: all the cost is in
// reading the code lengths and building the tables of each block.
QByteArray emptyBlocks(int blocks)
{
    BitWriter w;
    for (int b = 0; b < blocks; ++b) {
        w.put(b + 1 == blocks ? 1 : 0, 1);
        w.put(2, 2);   // dynamic
        w.put(0, 5);   // 257 literal/length codes
        w.put(0, 5);   // 1 distance code
        w.put(14, 4);  // 18 code-length codes, in the order 16, 17, 18, 0, 8, ..., 1
        static const int kLengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        for (int l : kLengths)
            w.put(quint32(l), 3);
        // Code-length symbols 1 -> code 0, 18 -> code 1 (both one bit).
        w.put(1, 1);
        w.put(138 - 11, 7);  // 138 zeros
        w.put(1, 1);
        w.put(118 - 11, 7);  // 118 zeros: literals 0..255 unused
        w.put(0, 1);         // end-of-block: length 1
        w.put(0, 1);         // distance 0: length 1
        w.put(0, 1);         // the end-of-block code
    }
    return w.finish();
}

// One corpus: a list of raw DEFLATE streams and what each decodes to.
struct Sample {
    std::string name;
    std::vector<QByteArray> plain;
    std::vector<QByteArray> packed;
    qint64 plainBytes = 0;
    qint64 packedBytes = 0;

    void add(const QByteArray& p, const QByteArray& z)
    {
        plain.push_back(p);
        packed.push_back(z);
        plainBytes += p.size();
        packedBytes += z.size();
    }
};

Sample single(const std::string& name, const QByteArray& plain, int level = Z_DEFAULT_COMPRESSION)
{
    Sample s{name, {}, {}};
    s.add(plain, deflateRaw(plain, level));
    return s;
}

// The deflated entries of ZIP files as their own writers compressed them.
void addZipEntries(Sample& s, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    OdsWriter::ZipArchive zip(bytes);
    for (int i = 0; i < zip.entries().size(); ++i) {
        const OdsWriter::ZipEntryInfo& e = zip.entries()[i];
        if (e.method != 8 || e.uncompressedSize == 0)
            continue;
        QString error;
        const QByteArray plain = zip.decode(i, &error);
        if (error.isEmpty())
            s.add(plain, bytes.mid(qsizetype(e.dataStart), qsizetype(e.compressedSize)));
    }
}

// The jar files a Debian machine ships: thousands of small class and resource entries. Most
// jars are listed twice, under a versioned and an unversioned name, one a symbolic link to the
// other: each real file is read once.
Sample jars()
{
    Sample s{"jars", {}, {}};
    std::set<QString> files;
    for (const QFileInfo& jar : QDir(QStringLiteral("/usr/share/java")).entryInfoList({"*.jar"}, QDir::Files))
        files.insert(jar.canonicalFilePath());
    files.erase(QString());  // a dangling link
    for (const QString& file : files)
        addZipEntries(s, file);
    return s;
}

// Workbooks written by openpyxl (Debian's python3), the kind of file the sum of workbooks reads.
Sample openpyxlWorkbooks()
{
    Sample s{"openpyxl", {}, {}};
    QTemporaryDir dir;
    const QString code = QStringLiteral(
        "import sys, random, openpyxl\n"
        "random.seed(7)\n"
        "for k in range(4):\n"
        "    wb = openpyxl.Workbook(); ws = wb.active\n"
        "    for r in range(5000 * (k + 1)):\n"
        "        ws.append(['Pasto %d' % r, random.random() * 1e4, random.randint(0, 999), 'Reserva Legal'])\n"
        "    wb.save('%s/w%d.xlsx' % (sys.argv[1], k))\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code, dir.path()});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return s;
    for (int k = 0; k < 4; ++k)
        addZipEntries(s, dir.filePath(QStringLiteral("w%1.xlsx").arg(k)));
    return s;
}

// The machine's package documentation, as plain text.
QByteArray documentation(int size)
{
    QByteArray out;
    for (const QFileInfo& d : QDir(QStringLiteral("/usr/share/doc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                                     QDir::Name)) {
        QFile f(d.filePath() + QStringLiteral("/copyright"));
        if (f.open(QIODevice::ReadOnly))
            out += f.readAll();
        if (out.size() >= size)
            break;
    }
    out.truncate(size);
    return out;
}

const std::vector<Sample>& corpus()
{
    static const std::vector<Sample> samples = [] {
        const int size = 4 << 20;
        std::vector<Sample> s = {single("text", text(size)), single("sheet_xml", sheetXml(size)),
                                 single("dbf", dbf(size)), single("shp", shp(size)), single("noise", noise(size))};
        const QByteArray docs = documentation(size);
        for (int level : {1, 6, 9})
            s.push_back(single("docs_z" + std::to_string(level), docs, level));
        s.push_back(jars());
        s.push_back(openpyxlWorkbooks());
        Sample empty{"empty_blocks", {}, {}};
        empty.add(QByteArray(), emptyBlocks(1000000));
        s.push_back(empty);
        s.erase(std::remove_if(s.begin(), s.end(), [](const Sample& x) { return x.packed.empty(); }), s.end());
        return s;
    }();
    return samples;
}

void ours(benchmark::State& state, const Sample* s)
{
    for (auto _ : state) {
        for (size_t i = 0; i < s->packed.size(); ++i) {
            QByteArray out = Inflate::rawDeflate(s->packed[i], int(s->plain[i].size()), 256 << 20);
            if (out.size() != s->plain[i].size() || out.isNull()) {
                state.SkipWithError("wrong size");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s->plainBytes);
}

void zlibInflate(benchmark::State& state, const Sample* s)
{
    // Same work as ours: a fresh output array of the declared size per entry.
    for (auto _ : state) {
        for (size_t i = 0; i < s->packed.size(); ++i) {
            QByteArray out(s->plain[i].size(), Qt::Uninitialized);
            z_stream zs{};
            inflateInit2(&zs, -15);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s->packed[i].constData()));
            zs.avail_in = uInt(s->packed[i].size());
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            const int rc = inflate(&zs, Z_FINISH);
            inflateEnd(&zs);
            if (rc != Z_STREAM_END) {
                state.SkipWithError("zlib failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s->plainBytes);
}

void libdeflateInflate(benchmark::State& state, const Sample* s)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (size_t i = 0; i < s->packed.size(); ++i) {
            QByteArray out(s->plain[i].size(), Qt::Uninitialized);
            size_t got = 0;
            if (libdeflate_deflate_decompress(d, s->packed[i].constData(), size_t(s->packed[i].size()), out.data(),
                                              size_t(out.size()), &got) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate failed");
                libdeflate_free_decompressor(d);
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(qint64(state.iterations()) * s->plainBytes);
}

const char* const kDecoders[] = {"rawDeflate", "zlib", "libdeflate"};

// Keeps the time per decode of every run so the summary can set them side by side.
class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;  // "decoder/sample" -> seconds per decode, each repetition

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration)
                seconds[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    for (const Sample& s : corpus()) {
        // Medians of seven repetitions, each decoder on the same streams.
        for (auto [decoder, fn] : {std::make_pair("rawDeflate/", &ours), std::make_pair("zlib/", &zlibInflate),
                                   std::make_pair("libdeflate/", &libdeflateInflate)})
            benchmark::RegisterBenchmark((decoder + s.name).c_str(), fn, &s)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(7)
                ->MinTime(0.1);
    }
    // Repetitions of the three decoders in random order, so that a change of the machine's load
    // during the run does not fall on one of them alone; a flag given after it still decides.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc + 1);  // with the null that ends argv
    args.insert(args.begin() + 1, interleave);
    int count = argc + 1;
    benchmark::Initialize(&count, args.data());
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();

    // MB/s of decoded output, and our time over each other decoder's time (below 1: faster).
    std::printf("\n%-13s %8s %9s %9s %9s %9s %9s %12s %14s\n", "sample", "streams", "MiB", "packed%", "ours",
                "zlib", "libdefl", "ours/zlib", "ours/libdefl");
    std::printf("%-13s %8s %9s %9s %9s %9s %9s %12s %14s\n", "", "", "", "", "ms", "ms", "ms", "time", "time");
    std::vector<double> vsZlib, vsLibdeflate;
    for (const Sample& s : corpus()) {
        double t[3];
        bool all = true;
        for (int i = 0; i < 3; ++i) {
            const auto it = summary.seconds.find(std::string(kDecoders[i]) + "/" + s.name);
            all = all && it != summary.seconds.end();
            t[i] = all ? median(it->second) : 0;
        }
        if (!all)
            continue;
        vsZlib.push_back(t[0] / t[1]);
        vsLibdeflate.push_back(t[0] / t[2]);
        std::printf("%-13s %8zu %9.1f %9.1f %9.2f %9.2f %9.2f %12.3f %14.3f\n", s.name.c_str(), s.packed.size(),
                    double(s.plainBytes) / (1 << 20),
                    s.plainBytes ? 100.0 * double(s.packedBytes) / double(s.plainBytes) : 0.0, t[0] * 1e3,
                    t[1] * 1e3, t[2] * 1e3, t[0] / t[1], t[0] / t[2]);
    }
    if (!vsZlib.empty())
        std::printf("%-13s %8s %9s %9s %9s %9s %9s %12.3f %14.3f\n", "median", "", "", "", "", "", "",
                    median(vsZlib), median(vsLibdeflate));
    return 0;
}
