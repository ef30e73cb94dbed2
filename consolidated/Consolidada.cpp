// The union, the strips and the difference are GEOS's (Geometria): Qt's painter-path booleans
// lose area and leave zero-width bridges on drawings of this size. What GEOS hands back is then
// taken as a list of outlines, as a painter path's subpath polygons would be, and goes through
// this tool's own cleaning, nesting, threshold and sorting, so a piece and its holes are found
// the same way whatever drew them. That part runs relative to the first finite perimeter point,
// where UTM magnitudes cost no digits in the shoelace sums. The strips of lines that fold over
// themselves are built in runs (Geometria::runsOf), which keeps a dense zigzag near-linear.
#include "Consolidada.h"

#include "formats/EdgeIndex.h"
#include "formats/Geometria.h"
#include "formats/LineRuns.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Consolidada {

namespace {

// Segments per quarter circle of a strip's round joins: at 8, a join of a 100 m strip strays
// less than 25 cm from the true arc.
constexpr int kQuadrante = 8;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMesmoPonto = 0.005;
constexpr double kColinear = 0.002;
constexpr double kAreaMinima = 1e-6;
// A ring asked about this many points, and longer than that, gets an edge index for the rest.
constexpr int kIndexarApos = 32;

double distancia(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// One pass over the points: a point closer than kColinear to the line through its neighbours
// goes while more than 3 are left, and the point that takes its place waits for the next pass.
// Linear: on densely digitised perimeters this removes thousands of points per pass.
bool passeColinear(Ring& pontos)
{
    const int n = pontos.size();
    int restantes = n;
    bool removeu = false;
    Ring saida;
    saida.reserve(n);
    // The current list is saida followed by pontos[j..n-1].
    int j = 0;
    while (j < n) {
        if (restantes <= 3) {
            for (; j < n; ++j)
                saida.append(pontos[j]);
            break;
        }
        const QPointF& p = pontos[j];
        const QPointF& antes = saida.isEmpty() ? pontos[n - 1] : saida.last();
        const QPointF& depois = j + 1 < n ? pontos[j + 1] : saida.first();
        const double d = distancia(antes, depois);
        const double cruz = (depois.x() - antes.x()) * (p.y() - antes.y()) - (depois.y() - antes.y()) * (p.x() - antes.x());
        ++j;
        if (d > 0 && std::abs(cruz) / d < kColinear) {
            --restantes;
            removeu = true;
            if (j < n)
                saida.append(pontos[j++]);
        } else {
            saida.append(p);
        }
    }
    pontos = std::move(saida);
    return removeu;
}

// The outline cleaned of repeated and collinear points and closed; empty when it does not hold
// at least 3 corners around some area.
Ring limpo(const Ring& contorno)
{
    Ring p;
    p.reserve(contorno.size() + 1);
    for (const QPointF& q : contorno)
        if (p.isEmpty() || distancia(q, p.last()) > kMesmoPonto)
            p.append(q);
    if (p.size() > 1 && distancia(p.last(), p.first()) <= kMesmoPonto)
        p.removeLast();
    while (p.size() > 3 && passeColinear(p)) {
    }
    if (p.isEmpty())
        return {};
    p.append(p.first());
    if (p.size() <= 3 || Geometria::area(p) <= kAreaMinima)
        return {};
    return p;
}

struct Candidato {
    Ring anel;
    double area = 0;
    Geometria::Box caixa;
    int profundidade = 0;
    int pai = -1;
};

// Each ring's depth (how many others hold its test point) and parent (the smallest of them, the
// earliest among equal areas). The test points are taken in order of x against the rings whose
// boxes span that x, kept by a sweep, so a perimeter with 50,000 holes does not try every ring
// for every point; a ring asked about many points answers through an edge index.
void aninhar(QVector<Candidato>& c)
{
    const int n = int(c.size());
    QVector<QPointF> teste(n);
    QVector<int> pontos(n), aneis(n);
    for (int i = 0; i < n; ++i) {
        teste[i] = (c[i].anel[0] + c[i].anel[1]) / 2;
        pontos[i] = aneis[i] = i;
    }
    std::sort(pontos.begin(), pontos.end(), [&](int a, int b) { return teste[a].x() < teste[b].x(); });
    std::sort(aneis.begin(), aneis.end(), [&](int a, int b) { return c[a].caixa.x0 < c[b].caixa.x0; });
    std::vector<std::unique_ptr<Geometria::EdgeIndex>> indice(static_cast<size_t>(n));
    QVector<int> perguntas(n, 0);
    QVector<int> ativos;
    int proximo = 0;
    for (int i : pontos) {
        const QPointF& p = teste[i];
        while (proximo < n && c[aneis[proximo]].caixa.x0 <= p.x())
            ativos.append(aneis[proximo++]);
        ativos.erase(std::remove_if(ativos.begin(), ativos.end(), [&](int k) { return c[k].caixa.x1 < p.x(); }),
                     ativos.end());
        Geometria::Box ponto;
        ponto.add(p);
        for (int k : ativos) {
            if (k == i || !c[k].caixa.meets(ponto))
                continue;
            bool contem;
            if (indice[size_t(k)]) {
                contem = indice[size_t(k)]->insideAny(p);
            } else {
                contem = dentro(c[k].anel, p);
                if (++perguntas[k] == kIndexarApos && c[k].anel.size() > kIndexarApos)
                    indice[size_t(k)] = std::make_unique<Geometria::EdgeIndex>(QVector<Ring>{c[k].anel});
            }
            if (!contem)
                continue;
            ++c[i].profundidade;
            const int pai = c[i].pai;
            if (pai < 0 || c[k].area < c[pai].area || (c[k].area == c[pai].area && k < pai))
                c[i].pai = k;
        }
    }
}

// GEOS ends a flat-capped run at the line across its last segment. Where that segment is shorter
// than the half width and follows a turn, the rectangles and outer joint fills of the segments
// before it reach past that line, and GEOS leaves out what lies beyond; the stroke keeps it. Those
// pieces are added beside the run's buffer, at both ends, for the segments within two half widths
// along the line; each is a piece of the stroke, so it never adds more than the stroke holds.
void pecasAlemDoCorte(const Ring& trecho, double meia, Geometria::Rings& faixas)
{
    const int n = int(trecho.size());
    if (n < 3)
        return;
    const auto fechar = [&](Ring anel) {
        if (Geometria::signedArea(anel) < 0)
            std::reverse(anel.begin(), anel.end());
        anel.append(anel.first());
        faixas.append(std::move(anel));
    };
    for (int lado = 0; lado < 2; ++lado) {
        Ring p = trecho;
        if (lado == 1)
            std::reverse(p.begin(), p.end());
        const QPointF fim = p[n - 1];
        const QPointF ultimo = p[n - 1] - p[n - 2];
        const QPointF d = ultimo / std::hypot(ultimo.x(), ultimo.y());
        // Past the cap line by more than the grid the overlays snap to.
        const auto alem = [&](const Ring& peca) {
            return std::any_of(peca.cbegin(), peca.cend(), [&](const QPointF& q) {
                return (q.x() - fim.x()) * d.x() + (q.y() - fim.y()) * d.y() > 1e-6;
            });
        };
        const auto antes = faixas.size();
        double caminho = std::hypot(ultimo.x(), ultimo.y());
        // The joint at vertex k (between segments k - 1 and k), then the rectangle of segment k - 1.
        for (int k = n - 2; k >= 1 && caminho < 2 * meia; --k) {
            const QPointF a = p[k] - p[k - 1], b = p[k + 1] - p[k];
            const double la = std::hypot(a.x(), a.y());
            const double giro = std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
            if (std::abs(giro) > 1e-9) {
                // The outer side is the right one on a left turn.
                const double lado0 = giro > 0 ? 1 : -1;
                const double inicio = std::atan2(-lado0 * a.x() / la, lado0 * a.y() / la);
                // As many even chords as GEOS gives the join: the nearest count at kQuadrante a quarter.
                const int passos = std::max(1, int(std::lround(std::abs(giro) / (kPi / 2 / kQuadrante))));
                Ring leque{p[k]};
                for (int i = 0; i <= passos; ++i) {
                    const double t = inicio + giro * i / passos;
                    leque.append(p[k] + QPointF(meia * std::cos(t), meia * std::sin(t)));
                }
                if (alem(leque))
                    fechar(leque);
            }
            const QPointF normal = QPointF(-a.y(), a.x()) * (meia / la);
            const Ring retangulo{p[k - 1] + normal, p[k - 1] - normal, p[k] - normal, p[k] + normal};
            if (alem(retangulo))
                fechar(retangulo);
            caminho += la;
        }
        // GEOS's outline near the cap may then leave out part of the last segment's own rectangle.
        if (faixas.size() > antes) {
            const QPointF normal = QPointF(-d.y(), d.x()) * meia;
            fechar(Ring{p[n - 2] + normal, p[n - 2] - normal, fim - normal, fim + normal});
        }
    }
}

}  // namespace

bool dentro(const Ring& anel, const QPointF& ponto) { return Geometria::insideOdd(anel, ponto); }

bool fechado(const Ring& pontos) { return Geometria::isClosed(pontos); }

QVector<Pedaco> calcular(const QVector<Ring>& perimetro, const QVector<Ring>& tirar, const QVector<Linha>& linhas,
                         double minimo, QString* erro)
{
    // The origin is the first point the booleans keep: a damaged first vertex must not carry
    // every point into non-finite sums.
    const QPointF* primeiro = nullptr;
    for (const Ring& anel : perimetro) {
        const auto p = std::find_if(anel.cbegin(), anel.cend(),
                                    [](const QPointF& q) { return std::isfinite(q.x()) && std::isfinite(q.y()); });
        if (p != anel.cend()) {
            primeiro = &*p;
            break;
        }
    }
    if (!primeiro)
        return {};
    const QPointF origem = *primeiro;

    QString falha;
    Geometria::Rings faixas;
    for (const Linha& linha : linhas) {
        if (!(linha.largura > 0) || linha.pontos.size() < 2)
            continue;
        for (const Ring& trecho : Geometria::runsOf(linha.pontos, linha.largura / 2, Geometria::Cap::Flat)) {
            faixas += Geometria::bufferLines({trecho}, linha.largura / 2, Geometria::Cap::Flat, kQuadrante, &falha);
            pecasAlemDoCorte(trecho, linha.largura / 2, faixas);
            if (!falha.isEmpty())
                break;
        }
        if (!falha.isEmpty())
            break;
    }
    // The rings and the strips are united once, together, as what is taken away.
    const Geometria::Rings resto = !falha.isEmpty() ? Geometria::Rings{}
                                   : faixas.isEmpty() ? Geometria::subtract(perimetro, tirar, &falha)
                                                      : Geometria::subtractWithPieces(perimetro, tirar, faixas, &falha);
    if (!falha.isEmpty()) {
        if (erro)
            *erro = falha;
        return {};
    }

    QVector<Candidato> candidatos;
    for (const Geometria::Ring& contorno : resto) {
        Ring relativo;
        relativo.reserve(contorno.size());
        for (const QPointF& p : contorno)
            relativo.append(p - origem);
        Candidato c;
        c.anel = limpo(relativo);
        if (c.anel.isEmpty())
            continue;
        c.area = Geometria::area(c.anel);
        c.caixa = Geometria::boxOf(c.anel);
        candidatos.append(std::move(c));
    }
    aninhar(candidatos);

    QVector<Pedaco> pedacos;
    QVector<int> pedacoDoAnel(candidatos.size(), -1);
    for (int i = 0; i < candidatos.size(); ++i)
        if (candidatos[i].profundidade % 2 == 0) {
            pedacoDoAnel[i] = pedacos.size();
            pedacos.append(Pedaco{{candidatos[i].anel}, candidatos[i].area});
        }
    for (const Candidato& c : candidatos) {
        if (c.profundidade % 2 == 0 || c.pai < 0 || pedacoDoAnel[c.pai] < 0)
            continue;
        Pedaco& dono = pedacos[pedacoDoAnel[c.pai]];
        dono.aneis.append(c.anel);
        dono.area -= c.area;
    }
    for (Pedaco& pedaco : pedacos)
        for (Ring& anel : pedaco.aneis)
            for (QPointF& p : anel)
                p += origem;

    const double limite = minimo > 0 ? minimo : 0;
    pedacos.erase(std::remove_if(pedacos.begin(), pedacos.end(),
                                 [limite](const Pedaco& p) { return p.area < limite || p.area <= kAreaMinima; }),
                  pedacos.end());
    std::sort(pedacos.begin(), pedacos.end(), [](const Pedaco& x, const Pedaco& y) { return x.area > y.area; });
    return pedacos;
}

int pedacoNoPonto(const QVector<Pedaco>& pedacos, const QPointF& ponto)
{
    for (int i = 0; i < pedacos.size(); ++i) {
        const QVector<Ring>& aneis = pedacos[i].aneis;
        if (aneis.isEmpty() || !dentro(aneis.first(), ponto))
            continue;
        bool numBuraco = false;
        for (int k = 1; k < aneis.size() && !numBuraco; ++k)
            numBuraco = dentro(aneis[k], ponto);
        if (!numBuraco)
            return i;
    }
    return -1;
}

}  // namespace Consolidada
