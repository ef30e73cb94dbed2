// The biome map from file to result, for 50 seeded properties of 10 to 10,000 ha on a
// synthetic national map: a Brazil-sized box cut into six named biomes whose shared
// borders are the same noisy vertex lists in both neighbours, with enclaves of one biome
// inside another (a hole of the one, a part of the other), written as a loose shapefile
// and as a deflated ZIP (Python's zipfile), names in accented UTF-8.
//
// Beside it, what a GIS would do with OGR: a spatial filter on the loose file, the
// features clipped to the same interest rectangle and projected, then intersected with
// the perimeter by GEOS (Python's osgeo, timed inside the interpreter, per phase).
//
// Phases, per property (CPU time): ler (file bytes, the ZIP entries inflated), recortar (record walk
// and clipping; OGR: filter and fetch, then clip), converter (to UTM), cruzar (areas).
// Sizes in vertices from VERDANTI_BIOMA_TAMANHOS (default 200000; the closing figures use
// "200000,2000000,10000000"). Maps are generated once under the temporary folder.
#include <benchmark/benchmark.h>

#include "biome/BiomaImovel.h"
#include "formats/Geometria.h"
#include "formats/Zip.h"
#include "formats/ShpExport.h"
#include "standin/Utm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace {

using Bioma::Anel;

constexpr int kPerimetros = 50;
// The position in this list is the cell index, row * kCols + column, and the record number minus
// one in the shapefile. kCols * kRows must stay equal to the number of names, since the loops over
// records and cells count to 6.
const char* const kNomes[6] = {"Pampa", "Cerrado", "Mata Atlântica", "Amazônia", "Caatinga", "Pantanal"};
constexpr double kLon0 = -74, kLon1 = -34, kLat0 = -34, kLat1 = 5;
constexpr int kCols = 3, kRows = 2;

// The machine the figures come from is shared: each phase is measured in the CPU time of
// this thread (Python: time.thread_time), which the neighbours' load does not inflate.
struct Clock {
    using time_point = double;
    // Gives milliseconds: seconds times 1e3 plus nanoseconds over 1e6. The clock advances only
    // while the calling thread runs, so time spent waiting or used by other threads is not in the
    // figures.
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
};
// Clock::now() already counts in milliseconds, so a difference of two readings needs no
// conversion.
double ms(double d) { return d; }

// ---- the map ----

struct Gerado {
    // Indexed by cell. The first ring of each is the cell's outline; holes and enclave parts
    // follow in the order they are drawn. Each ring repeats its first vertex at the end.
    QVector<QVector<Anel>> partes;  // per biome: its cell's outline, holes, enclave parts
    // Open lists holding only the points between two nodes, each edge once, whichever cells share
    // it.
    QVector<Anel> bordas;           // every edge, for placing properties on borders
};

// A noisy edge from a to b with m points strictly between them: a graph over the chord
// (so it never crosses itself), tapered to nothing at the nodes (so edges meeting there
// never cross), the same list reversed for the neighbour.
Anel aresta(std::mt19937& rnd, QPointF a, QPointF b, int m)
{
    std::uniform_real_distribution<double> u(0, 1);
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
    double fase[4], freq[4];
    for (int j = 0; j < 4; ++j) {
        fase[j] = 2 * M_PI * u(rnd);
        // The four waves have 4-12, 32-96, 256-768 and 2048-6144 cycles along the edge, so the
        // border is rough at coarse and fine scales alike.
        freq[j] = std::pow(8.0, j + 1) * (0.5 + u(rnd));
    }
    const double passo = len / (m + 1);
    Anel pts;
    pts.reserve(m);
    for (int i = 1; i <= m; ++i) {
        const double t = double(i) / (m + 1);
        double w = 0;
        for (int j = 0; j < 4; ++j)
            w += std::sin(2 * M_PI * freq[j] * t + fase[j]) / (j + 1);
        // The amplitudes 1 + 1/2 + 1/3 + 1/4 add up to about 2.08, so dividing by 2.1 keeps the
        // waves within 2 % of the edge's length. The second term shakes each point by at most half
        // the spacing between points.
        w = 0.02 * len * w / 2.1 + passo * (u(rnd) - 0.5);
        w *= std::sin(M_PI * t);
        // (-dy, dx) / len is the unit normal to the chord, so w moves the point sideways only and
        // its position along the chord still grows with i.
        pts.append(QPointF(a.x() + t * dx - w * dy / len, a.y() + t * dy + w * dx / len));
    }
    // The two nodes are left out; whoever builds a ring adds each of them once.
    return pts;
}

Anel estrela(std::mt19937& rnd, QPointF c, double raio, int n)
{
    std::uniform_real_distribution<double> u(0, 1);
    Anel r;
    for (int i = 0; i < n; ++i) {
        const double t = -2 * M_PI * (i + 0.8 * u(rnd)) / n;  // clockwise: an outer ring
        const double k = raio * (0.6 + 0.4 * u(rnd));
        r.append(QPointF(c.x() + k * std::cos(t), c.y() + k * std::sin(t)));
    }
    return r;
}

// The seed is fixed, so the same vertex count gives the same map on each run. That is needed
// because the files on disk may come from an earlier run while the borders used to place
// properties are built anew in memory.
Gerado gerar(qint64 vertices)
{
    std::mt19937 rnd(2024);
    std::uniform_real_distribution<double> u(0, 1);
    const double cw = (kLon1 - kLon0) / kCols, ch = (kLat1 - kLat0) / kRows;
    // Each node has its own generator seeded from its column and row, so asking for it again gives
    // the same point and takes nothing from rnd. Nodes on the outer box stay put; the inner ones
    // move by up to 1.5 degrees each way.
    auto no = [&](int c, int r) {
        const bool borda = c == 0 || r == 0 || c == kCols || r == kRows;
        std::mt19937 j(unsigned(c * 31 + r));
        std::uniform_real_distribution<double> v(-1, 1);
        return QPointF(kLon0 + c * cw + (borda ? 0 : 1.5 * v(j)), kLat0 + r * ch + (borda ? 0 : 1.5 * v(j)));
    };
    // 10 border edges written once, 7 inner edges twice; enclaves take a tenth.
    const int m = int(0.9 * double(vertices) / 24);
    std::map<std::pair<int, int>, Anel> arestas;  // key: node a * 100 + node b, a < b
    // Unique while there are fewer than ten columns of nodes.
    auto id = [](int c, int r) { return r * 10 + c; };
    auto lado = [&](int c0, int r0, int c1, int r1) {
        const int a = id(c0, r0), b = id(c1, r1);
        // The pair refers to a and b themselves, which live until the lambda returns; the map
        // keeps copies.
        const auto key = std::minmax(a, b);
        auto it = arestas.find(key);
        if (it == arestas.end()) {
            const bool direto = a < b;
            // An edge is always drawn from its lower node to its higher one, whichever cell asks
            // first, so the stored list has one known direction to be reversed from.
            const QPointF pa = direto ? no(c0, r0) : no(c1, r1), pb = direto ? no(c1, r1) : no(c0, r0);
            it = arestas.emplace(key, aresta(rnd, pa, pb, m)).first;
        }
        Anel pts = it->second;
        if (a > b)
            std::reverse(pts.begin(), pts.end());
        return pts;
    };
    Gerado g;
    g.partes.resize(6);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            // Clockwise: up the west side, east along the top, down, west along the bottom.
            const int cs[5] = {c, c, c + 1, c + 1, c};
            const int rs[5] = {r, r + 1, r + 1, r, r};
            Anel anel;
            for (int s = 0; s < 4; ++s) {
                // The node, then the points up to the next node, so no corner is doubled. With
                // 200,000 vertices asked for, m is 7,500 and a closed outline has 4 * 7,501 + 1 =
                // 30,005 points.
                anel.append(no(cs[s], rs[s]));
                anel += lado(cs[s], rs[s], cs[s + 1], rs[s + 1]);
            }
            anel.append(anel.first());
            g.partes[r * kCols + c].append(anel);
        }
    for (const auto& [key, pts] : arestas)
        g.bordas.append(pts);
    // Enclaves well inside their cells, beyond the reach of the border noise.
    const int enclaves = 24;
    // Each enclave is written twice, as hole and as part, hence the 2. For 200,000 vertices this
    // gives 416 points a ring before closing; small maps get at least 8.
    const int n = std::max(8, int(0.1 * double(vertices) / (2 * enclaves)));
    for (int e = 0; e < enclaves; ++e) {
        const int cell = e % 6;
        // Draws one of the five other biomes evenly: a draw of 0 to 4 is moved up by one from the
        // cell's own index on. In cell 2, a draw of 1 stays 1 and a draw of 2 becomes 3.
        int dono = int(u(rnd) * 5);
        if (dono >= cell)
            ++dono;
        const int c = cell % kCols, r = cell / kCols;
        const QPointF centro(kLon0 + (c + 0.2 + 0.6 * u(rnd)) * cw, kLat0 + (r + 0.2 + 0.6 * u(rnd)) * ch);
        Anel fora = estrela(rnd, centro, 0.05 + 0.4 * u(rnd), n);
        fora.append(fora.first());
        // The same vertices backwards: a hole runs against the outer ring's direction, and hole
        // and part share their border exactly.
        Anel buraco(fora.rbegin(), fora.rend());
        g.partes[cell].append(buraco);
        g.partes[dono].append(fora);
    }
    return g;
}

// A shapefile mixes byte orders: the file code, the lengths, the record headers and the index
// entries are big-endian, the rest little-endian.
void be32(QByteArray& b, qint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}
void le32(QByteArray& b, qint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void led(QByteArray& b, double v)
{
    char c[8];
    qToLittleEndian(v, c);
    b.append(c, 8);
}

// False when the file cannot be opened or takes fewer bytes than given. An existing file is
// replaced.
bool gravar(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The shapefile set, written here rather than by the reader's own fixtures' code.
bool escrever(const Gerado& g, const QString& base)
{
    // Both are built without their 100-byte headers, because a header states the length of the
    // finished file.
    QByteArray corpo, indice;
    for (int i = 0; i < 6; ++i) {
        QByteArray c;
        le32(c, 5);
        const Geometria::Box b = Geometria::boxOf(g.partes[i]);
        qint32 total = 0;
        for (const Anel& a : g.partes[i])
            total += qint32(a.size());
        led(c, b.x0), led(c, b.y0), led(c, b.x1), led(c, b.y1);
        le32(c, qint32(g.partes[i].size()));
        le32(c, total);
        // Each ring's start is counted in points over the whole record: an outline of 30,005
        // points followed by rings of 417 gives 0, 30005, 30422. The points below must be written
        // in the same ring order.
        qint32 inicio = 0;
        for (const Anel& a : g.partes[i]) {
            le32(c, inicio);
            inicio += qint32(a.size());
        }
        for (const Anel& a : g.partes[i])
            for (const QPointF& p : a)
                led(c, p.x()), led(c, p.y());
        // Offsets and lengths are in 16-bit words, and the offset counts the .shp header, so the
        // first record stands at 50. It has to be taken before this record is added to corpo.
        be32(indice, qint32((100 + corpo.size()) / 2));
        // The length covers the content alone, without the 8-byte record header written just
        // below.
        be32(indice, qint32(c.size() / 2));
        be32(corpo, i + 1);
        be32(corpo, qint32(c.size() / 2));
        corpo += c;
    }
    auto cabecalho = [](qint64 bytes) {
        QByteArray h;
        be32(h, 9994);
        for (int i = 0; i < 5; ++i)
            be32(h, 0);
        // The length in words of the whole file, header included, so the callers pass 100 plus the
        // body.
        be32(h, qint32(bytes / 2));
        le32(h, 1000);
        le32(h, 5);
        // One degree wider than the nominal box on each side, as the noise can push the outer
        // edges past it.
        led(h, kLon0 - 1), led(h, kLat0 - 1), led(h, kLon1 + 1), led(h, kLat1 + 1);
        for (int i = 0; i < 4; ++i)
            led(h, 0);
        return h;
    };
    QByteArray dbf;
    dbf.append(char(3)).append(char(119)).append(char(7)).append(char(1));
    le32(dbf, 6);
    // The header is 32 bytes, two field descriptors of 32 and an end mark, 97 in all; a row is the
    // deletion flag, 4 digits and 50 bytes of name. Adding or resizing a field changes both
    // numbers.
    dbf.append(char(97)).append(char(0)).append(char(1 + 4 + 50)).append(char(0));
    dbf.append(QByteArray(20, '\0'));
    QByteArray f1(32, '\0'), f2(32, '\0');
    // In a descriptor the name starts at byte 0, the type is byte 11 and the length byte 16. The
    // Python script asks for the field "Bioma" by this name.
    memcpy(f1.data(), "CD_BIOMA", 8), f1[11] = 'N', f1[16] = 4;
    memcpy(f2.data(), "Bioma", 5), f2[11] = 'C', f2[16] = 50;
    dbf += f1 + f2;
    dbf.append(char(0x0D));
    for (int i = 0; i < 6; ++i) {
        const QByteArray nome = QByteArray(kNomes[i]);
        // The padding counts bytes, not characters: "Mata Atlântica" has 14 characters but 15
        // bytes in UTF-8, so 35 spaces follow. A name over 50 bytes would shift the rows after it.
        // The leading space marks a row that is not deleted.
        dbf += ' ' + QByteArray::number(i + 1).rightJustified(4, ' ') + nome + QByteArray(50 - nome.size(), ' ');
    }
    dbf.append(char(0x1A));
    return gravar(base + ".shp", cabecalho(100 + corpo.size()) + corpo)
        && gravar(base + ".shx", cabecalho(100 + indice.size()) + indice) && gravar(base + ".dbf", dbf)
        && gravar(base + ".cpg", "UTF-8") && gravar(base + ".prj", ShpExport::prjText(true, 0).toUtf8());
}

struct Mapa {
    QString pasta, shp, zip;
    Gerado g;
};

// Builds each size once per process. The reference stays valid when other sizes are added, as a
// std::map does not move its elements.
const Mapa& mapa(qint64 vertices)
{
    static std::map<qint64, Mapa> mapas;
    auto it = mapas.find(vertices);
    if (it != mapas.end())
        return it->second;
    Mapa m;
    m.pasta = QDir::temp().filePath(QStringLiteral("verdanti_bench_bioma/%1").arg(vertices));
    QDir().mkpath(m.pasta);
    m.shp = m.pasta + "/lm_bioma_250.shp";
    m.zip = m.pasta + "/Biomas_250mil.zip";
    m.g = gerar(vertices);
    // The ZIP is made last, from the loose files, so its presence stands for the whole set. After
    // a change to the generator the folder must be emptied, or old files would be measured against
    // new borders.
    if (!QFile::exists(m.zip)) {
        escrever(m.g, m.pasta + "/lm_bioma_250");
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {"-c",
                           "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1] + '/Biomas_250mil.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    for e in ('shp', 'shx', 'dbf', 'cpg', 'prj'):\n"
                           "        z.write(sys.argv[1] + '/lm_bioma_250.' + e, 'lm_bioma_250.' + e)\n",
                           m.pasta});
    }
    return mapas.emplace(vertices, std::move(m)).first->second;
}

// ---- the properties ----

struct Perimetro {
    // In metres and open; the Python script closes its own copy.
    Anel utm;
    int zona = 0;
    // The interest rectangle in degrees, with top() the southern edge, since y grows northwards
    // here.
    QRectF graus;
};

// Half of them on a border (they straddle two biomes or a biome and an enclave's edge),
// half anywhere; areas log-uniform from 10 to 10,000 ha.
std::vector<Perimetro> perimetros(const Gerado& g)
{
    std::mt19937 rnd(50);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Perimetro> out;
    for (int i = 0; i < kPerimetros; ++i) {
        QPointF c;
        if (i % 2 == 0) {
            // The remainder keeps the index in range even if the draw rounds up to 1.
            const Anel& b = g.bordas[size_t(u(rnd) * g.bordas.size()) % g.bordas.size()];
            // Moves the centre off the border vertex by at most 0.005 degrees on each axis, about
            // half a kilometre.
            c = b[int(u(rnd) * b.size()) % b.size()] + QPointF(0.01 * (u(rnd) - 0.5), 0.01 * (u(rnd) - 0.5));
        } else {
            c = QPointF(kLon0 + 1 + u(rnd) * (kLon1 - kLon0 - 2), kLat0 + 1 + u(rnd) * (kLat1 - kLat0 - 2));
        }
        Perimetro p;
        // Zones are 6 degrees wide, counted from 180° W: longitude -47 gives floor(133 / 6) + 1 =
        // 23.
        p.zona = int(std::floor((c.x() + 180) / 6)) + 1;
        // The southern form serves centres north of the equator too, and the script asks for
        // +south, so both sides work in the same coordinates.
        const QPointF o = Standin::lonLatToUtmSouth(c, p.zona);
        // A draw of 0 gives 10 ha, 0.5 about 316 ha, and one near 1 almost 10,000 ha.
        const double ha = std::exp(std::log(10.0) + u(rnd) * std::log(1000.0));
        // The radius of a circle of that area, enlarged because the vertices lie at 0.7 to 1 of
        // it: 0.85 on average, times 1.15, is about 0.98. The area is therefore met only roughly.
        // For 100 ha it is about 649 m.
        const double raio = std::sqrt(ha * 1e4 / M_PI) * 1.15;
        const int n = 12 + int(u(rnd) * 60);
        for (int k = 0; k < n; ++k) {
            const double t = 2 * M_PI * (k + 0.8 * u(rnd)) / n;
            const double r = raio * (0.7 + 0.3 * u(rnd));
            p.utm.append(o + QPointF(r * std::cos(t), r * std::sin(t)));
        }
        const QRectF caixa = Bioma::caixaDeInteresse(p.utm, 2000);
        Geometria::Box b;
        // Straight sides in UTM are curved in degrees, so the middles of the two horizontal sides
        // are added to the corners; the corners alone could leave out the bulge.
        for (const QPointF& q : {caixa.topLeft(), caixa.topRight(), caixa.bottomLeft(), caixa.bottomRight(),
                                 QPointF(caixa.center().x(), caixa.top()), QPointF(caixa.center().x(), caixa.bottom())})
            b.add(ShpExport::utmSouthToLonLat(q, p.zona));
        p.graus = QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1));
        out.push_back(p);
    }
    return out;
}

// ---- the runs ----

struct Fases {
    // Sums in milliseconds. The first four cover only the properties counted in fases, total
    // covers them all.
    double ler = 0, recortar = 0, converter = 0, cruzar = 0, total = 0;
    int fases = 0;  // properties measured phase by phase
    // One entry per property, in the order of perimetros(): square metres by biome name.
    std::vector<std::map<QString, double>> areas;
};

// Filled under "zip", "solto" and "ogr" when a benchmark ends, and read by the reporter in main. A
// later size overwrites an earlier one.
std::map<std::string, Fases> g_fases;

void contar(benchmark::State& state, const Fases& f, int vezes)
{
    // Two divisors: with one iteration of ours, the phase sums are divided by 10 and the total by
    // 50. So the four phases need not add up to total_ms.
    const double n = double(kPerimetros) * vezes, k = std::max(1, f.fases);
    state.counters["ler_ms"] = f.ler / k;
    state.counters["recortar_ms"] = f.recortar / k;
    state.counters["converter_ms"] = f.converter / k;
    state.counters["cruzar_ms"] = f.cruzar / k;
    state.counters["total_ms"] = f.total / n;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray lerTudo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ours, phase by phase and then as the window calls it (lerArquivo, converter, cruzar).
void ours(benchmark::State& state, bool zipado)
{
    const Mapa& m = mapa(state.range(0));
    const std::vector<Perimetro> ps = perimetros(m.g);
    Fases f;
    int vezes = 0;
    for (auto _ : state) {
        ++vezes;
        // Only the last iteration's areas are kept, while the times add up over all of them.
        f.areas.clear();
        for (const Perimetro& p : ps) {
            const int zona = p.zona;
            // Phase by phase for the first ten; the rest only as the window calls it.
            if (f.fases < 10) {
                ++f.fases;
                auto t0 = Clock::now();
                QByteArray shp, dbf;
                if (zipado) {
                    // The phase takes in reading the whole archive and inflating the two entries
                    // used.
                    OdsWriter::ZipArchive z(lerTudo(m.zip));
                    QString erro;
                    shp = z.decode(z.indexOf(QStringLiteral("lm_bioma_250.shp")), &erro);
                    dbf = z.decode(z.indexOf(QStringLiteral("lm_bioma_250.dbf")), &erro);
                } else {
                    shp = lerTudo(m.shp);
                    dbf = lerTudo(m.pasta + "/lm_bioma_250.dbf");
            }
            auto t1 = Clock::now();
            Bioma::Leitura l = Bioma::lerBytes(shp, dbf, p.graus);
            auto t2 = Clock::now();
            // Works on the features in place; cruzar needs them in the same metres as p.utm.
            Bioma::converter(l.feicoes, [zona](const QPointF& q) { return Standin::lonLatToUtmSouth(q, zona); });
            auto t3 = Clock::now();
            const Bioma::Resultado r = Bioma::cruzar(p.utm, l.feicoes, nullptr);
            auto t4 = Clock::now();
            benchmark::DoNotOptimize(r.linhas.data());
            f.ler += ms(t1 - t0), f.recortar += ms(t2 - t1), f.converter += ms(t3 - t2), f.cruzar += ms(t4 - t3);
            }

            // The whole path again from the file, for each property. The first ten thus go through
            // twice within the iteration, so the per-property figure is total_ms, not the time
            // column.
            auto s0 = Clock::now();
            Bioma::Leitura w = Bioma::lerArquivo(zipado ? m.zip : m.shp, p.graus);
            Bioma::converter(w.feicoes, [zona](const QPointF& q) { return Standin::lonLatToUtmSouth(q, zona); });
            const Bioma::Resultado rw = Bioma::cruzar(p.utm, w.feicoes, nullptr);
            f.total += ms(Clock::now() - s0);
            std::map<QString, double> a;
            for (const Bioma::Linha& linha : rw.linhas)
                a[linha.nome] = linha.hectares * 1e4;
            f.areas.push_back(a);
        }
    }
    contar(state, f, vezes);
    g_fases[zipado ? "zip" : "solto"] = f;
}

void ours_zip(benchmark::State& state) { ours(state, true); }
void ours_loose(benchmark::State& state) { ours(state, false); }

// Takes the .shp path and the file of properties, and prints one JSON object with the phase sums
// in ms and the areas in m². The layer is opened afresh for each property, and that counts as
// reading. Geometries are cloned because each belongs to its feature. A piece under 1 m² is
// dropped before the sums by biome.
const char* const kOgr = R"PY(
import json, sys, time
from osgeo import ogr, osr
ogr.UseExceptions()
shp, entrada = sys.argv[1], sys.argv[2]
ps = json.load(open(entrada))
geo = osr.SpatialReference(); geo.ImportFromEPSG(4674); geo.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
t = {'ler': 0.0, 'recortar': 0.0, 'converter': 0.0, 'cruzar': 0.0, 'total': 0.0}
areas = []
for p in ps:
    utm = osr.SpatialReference(); utm.ImportFromProj4('+proj=utm +zone=%d +south +ellps=GRS80 +units=m +no_defs' % p['zona'])
    utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    ct = osr.CoordinateTransformation(geo, utm)
    anel = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in p['utm'] + [p['utm'][0]]: anel.AddPoint_2D(x, y)
    perimetro = ogr.Geometry(ogr.wkbPolygon); perimetro.AddGeometry(anel)
    x0, y0, x1, y1 = p['graus']
    caixa = ogr.CreateGeometryFromWkt('POLYGON((%r %r,%r %r,%r %r,%r %r,%r %r))' % (x0, y0, x1, y0, x1, y1, x0, y1, x0, y0))
    a = time.thread_time()
    ds = ogr.Open(shp)
    lyr = ds.GetLayer(0)
    lyr.SetSpatialFilterRect(x0, y0, x1, y1)
    feicoes = [(ft.GetField('Bioma'), ft.GetGeometryRef().Clone()) for ft in lyr]
    b = time.thread_time()
    feicoes = [(n, g.Intersection(caixa)) for n, g in feicoes]
    c = time.thread_time()
    for n, g in feicoes: g.Transform(ct)
    d = time.thread_time()
    r = {}
    for n, g in feicoes:
        v = perimetro.Intersection(g).GetArea()
        if v >= 1.0: r[n] = r.get(n, 0.0) + v
    e = time.thread_time()
    ds = None
    t['ler'] += 1000 * (b - a); t['recortar'] += 1000 * (c - b); t['converter'] += 1000 * (d - c)
    t['cruzar'] += 1000 * (e - d); t['total'] += 1000 * (e - a)
    areas.append(r)
print(json.dumps({'t': t, 'areas': areas}))
)PY";

void ogr_geos(benchmark::State& state)
{
    const Mapa& m = mapa(state.range(0));
    const std::vector<Perimetro> ps = perimetros(m.g);
    QJsonArray lista;
    for (const Perimetro& p : ps) {
        QJsonArray utm;
        for (const QPointF& q : p.utm)
            utm.append(QJsonArray{q.x(), q.y()});
        // The order is west, south, east, north, as the script unpacks it into x0, y0, x1, y1.
        lista.append(QJsonObject{{"zona", p.zona},
                                 {"utm", utm},
                                 {"graus", QJsonArray{p.graus.left(), p.graus.top(), p.graus.right(), p.graus.bottom()}}});
    }
    const QString entrada = m.pasta + "/perimetros.json";
    gravar(entrada, QJsonDocument(lista).toJson(QJsonDocument::Compact));
    Fases f;
    int vezes = 0;
    for (auto _ : state) {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), {"-c", kOgr, m.shp, entrada});
        // Waits up to ten minutes. On a failed start, a timeout or an error exit the run is
        // skipped and g_fases["ogr"] stays as it was.
        if (!py.waitForFinished(600000) || py.exitCode() != 0) {
            state.SkipWithError(py.readAllStandardError().constData());
            return;
        }
        const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
        const QJsonObject t = o.value("t").toObject();
        f.ler += t.value("ler").toDouble(), f.recortar += t.value("recortar").toDouble();
        f.converter += t.value("converter").toDouble(), f.cruzar += t.value("cruzar").toDouble();
        f.total += t.value("total").toDouble();
        f.fases = kPerimetros;
        // In seconds, as the library expects. Being the script's own sum, it leaves out the
        // interpreter's start, the imports and the reading of the properties.
        state.SetIterationTime(t.value("total").toDouble() / 1000);
        f.areas.clear();
        for (const QJsonValue& v : o.value("areas").toArray()) {
            std::map<QString, double> a;
            const QJsonObject r = v.toObject();
            for (auto it = r.begin(); it != r.end(); ++it)
                a[it.key()] = it.value().toDouble();
            f.areas.push_back(a);
        }
        ++vezes;
    }
    contar(state, f, vezes);
    g_fases["ogr"] = f;
}

std::vector<int64_t> tamanhos()
{
    std::vector<int64_t> t;
    const QByteArray env = qgetenv("VERDANTI_BIOMA_TAMANHOS");
    // A comma-separated list; an item that is not a positive whole number is passed over, so
    // "200000, x,0" gives 200000 alone. If none is left, main registers no benchmark.
    for (const QByteArray& s : (env.isEmpty() ? QByteArray("200000") : env).split(','))
        if (s.trimmed().toLongLong() > 0)
            t.push_back(s.trimmed().toLongLong());
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int64_t n : tamanhos()) {
        // The reporter looks results up by these names, and ogr_geos must come last for each size,
        // because its row triggers the summary.
        benchmark::RegisterBenchmark("ours_zip", ours_zip)->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ours_loose", ours_loose)->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ogr_geos", ogr_geos)->Arg(n)->Iterations(1)->UseManualTime()->Unit(
            benchmark::kMillisecond);
    }
    // Per size, after its three runs: the ratios of the per-property totals, and how far our
    // areas lie from OGR+GEOS's.
    class Reporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            // Keyed by function without the size, so a size's summary has to be printed before the
            // next size overwrites the totals. A skipped run has no counter and gives 0.
            for (const Run& r : runs)
                totais[r.run_name.function_name] = r.counters.count("total_ms") ? double(r.counters.at("total_ms")) : 0;
            if (runs.empty() || runs.front().run_name.function_name != "ogr_geos" || !g_fases.count("ogr"))
                return;
            double pior = 0;
            int faltam = 0;
            const Fases& o = g_fases["ogr"];
            for (const char* lado : {"zip", "solto"}) {
                const Fases& n = g_fases[lado];
                for (size_t i = 0; i < n.areas.size() && i < o.areas.size(); ++i) {
                    // Goes by the biomes OGR found: one missing from ours is counted, one found
                    // only by ours is not.
                    for (const auto& [nome, area] : o.areas[i]) {
                        auto it = n.areas[i].find(nome);
                        if (it == n.areas[i].end())
                            ++faltam;
                        else
                            pior = std::max(pior, std::abs(it->second - area) / std::max(1.0, area));
                    }
                }
            }
            std::printf("read-to-result per property: zip %.2f ms, loose %.2f ms, OGR+GEOS %.2f ms; "
                        "zip/OGR %.3f, loose/OGR %.3f; areas: largest relative difference %.2e, rows missing %d\n",
                        totais["ours_zip"], totais["ours_loose"], totais["ogr_geos"],
                        totais["ours_zip"] / totais["ogr_geos"], totais["ours_loose"] / totais["ogr_geos"], pior,
                        faltam);
        }
        // Lives across calls, since each benchmark is reported in a call of its own and the
        // summary needs all three.
        std::map<std::string, double> totais;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
