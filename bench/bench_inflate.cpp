// Raw DEFLATE decoding speed: Inflate::rawDeflate beside zlib's inflate and libdeflate on
// one fixed corpus of the kinds of entry this system reads from ZIP archives, all
// compressed by zlib at its default level, as ZIP writers usually do.
#include "Inflate.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <map>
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

QByteArray deflateRaw(const QByteArray& data)
{
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

struct Sample {
    std::string name;
    QByteArray plain;
    QByteArray packed;
};

const std::vector<Sample>& corpus()
{
    static const std::vector<Sample> samples = [] {
        const int size = 4 << 20;
        std::vector<Sample> s = {{"text", text(size), {}},   {"sheet_xml", sheetXml(size), {}},
                                 {"dbf", dbf(size), {}},     {"shp", shp(size), {}},
                                 {"noise", noise(size), {}}};
        for (Sample& x : s)
            x.packed = deflateRaw(x.plain);
        return s;
    }();
    return samples;
}

void ours(benchmark::State& state, const Sample* s)
{
    for (auto _ : state) {
        QByteArray out = Inflate::rawDeflate(s->packed, int(s->plain.size()), 256 << 20);
        if (out.size() != s->plain.size()) {
            state.SkipWithError("wrong size");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s->plain.size());
}

void zlibInflate(benchmark::State& state, const Sample* s)
{
    // Same work as ours: a fresh output array of the declared size per entry.
    for (auto _ : state) {
        QByteArray out(s->plain.size(), Qt::Uninitialized);
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s->packed.constData()));
        zs.avail_in = uInt(s->packed.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) {
            state.SkipWithError("zlib failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s->plain.size());
}

void libdeflateInflate(benchmark::State& state, const Sample* s)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        QByteArray out(s->plain.size(), Qt::Uninitialized);
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, s->packed.constData(), size_t(s->packed.size()), out.data(),
                                          size_t(out.size()), &got) != LIBDEFLATE_SUCCESS) {
            state.SkipWithError("libdeflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(qint64(state.iterations()) * s->plain.size());
}

const char* const kDecoders[] = {"rawDeflate", "zlib", "libdeflate"};

// Keeps the time per decode of every run so the summary can set them side by side.
class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;  // "decoder/sample" -> seconds per decode

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Sample& s : corpus()) {
        benchmark::RegisterBenchmark(("rawDeflate/" + s.name).c_str(), ours, &s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("zlib/" + s.name).c_str(), zlibInflate, &s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libdeflate/" + s.name).c_str(), libdeflateInflate, &s)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();

    // MB/s of decoded output, and our time over each other decoder's time (below 1: faster).
    std::printf("\n%-10s %9s %9s %9s %9s %9s %12s %14s\n", "sample", "MiB", "packed%", "ours", "zlib",
                "libdefl", "ours/zlib", "ours/libdefl");
    std::printf("%-10s %9s %9s %9s %9s %9s %12s %14s\n", "", "", "", "MB/s", "MB/s", "MB/s", "time", "time");
    std::vector<double> vsZlib, vsLibdeflate;
    for (const Sample& s : corpus()) {
        double t[3];
        bool all = true;
        for (int i = 0; i < 3; ++i) {
            const auto it = summary.seconds.find(std::string(kDecoders[i]) + "/" + s.name);
            all = all && it != summary.seconds.end();
            t[i] = all ? it->second : 0;
        }
        if (!all)
            continue;
        const double mb = double(s.plain.size()) / 1e6;
        vsZlib.push_back(t[0] / t[1]);
        vsLibdeflate.push_back(t[0] / t[2]);
        std::printf("%-10s %9.1f %9.1f %9.0f %9.0f %9.0f %12.3f %14.3f\n", s.name.c_str(),
                    double(s.plain.size()) / (1 << 20), 100.0 * double(s.packed.size()) / double(s.plain.size()),
                    mb / t[0], mb / t[1], mb / t[2], t[0] / t[1], t[0] / t[2]);
    }
    if (!vsZlib.empty())
        std::printf("%-10s %9s %9s %9s %9s %9s %12.3f %14.3f\n", "median", "", "", "", "", "", median(vsZlib),
                    median(vsLibdeflate));
    return 0;
}
