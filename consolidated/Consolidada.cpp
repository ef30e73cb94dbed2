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
constexpr double kMesmoPonto = 0.005;
constexpr double kColinear = 0.002;
constexpr double kAreaMinima = 1e-6;
// A ring asked about this many points, and longer than that, gets an edge index for the rest.
constexpr int kIndexarApos = 32;

double distancia(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Whether p lies closer than kColinear to the line through its neighbours (never when they are
// one point).
bool naReta(const QPointF& antes, const QPointF& p, const QPointF& depois)
{
    const double d = distancia(antes, depois);
    const double cruz = (depois.x() - antes.x()) * (p.y() - antes.y()) - (depois.y() - antes.y()) * (p.x() - antes.x());
    return d > 0 && std::abs(cruz) / d < kColinear;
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
        ++j;
        if (naReta(antes, p, depois)) {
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
    const int n = int(contorno.size());
    // The nearest point apart from point i going back (-1) or on (+1), round the outline.
    const auto vizinho = [&](int i, int passo) -> const QPointF& {
        for (int k = 1; k < n; ++k) {
            const QPointF& q = contorno[((i + passo * k) % n + n) % n];
            if (distancia(q, contorno[i]) > kMesmoPonto)
                return q;
        }
        return contorno[i];
    };
    Ring p;
    p.reserve(n + 1);
    for (int i = 0; i < n; ++i) {
        const QPointF& q = contorno[i];
        if (p.isEmpty() || distancia(q, p.last()) > kMesmoPonto) {
            p.append(q);
            continue;
        }
        // Of two points this close the later goes, unless only the earlier lies on the way between
        // their neighbours: an overlay's node on an edge just short of a sharp corner, where
        // dropping the corner would cut a sliver as long as the edge that leaves it.
        const QPointF& antes = p.size() > 1 ? p[p.size() - 2] : vizinho(0, -1);
        if (naReta(antes, p.last(), q) && !naReta(p.last(), q, vizinho(i, 1)))
            p.last() = q;
    }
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
