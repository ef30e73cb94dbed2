#pragma once
// The consolidated area of a rural property: the perimeter minus what the user marks as not
// consolidated (closed rings of native vegetation, water...) and minus a strip along every open
// line (watercourses drawn as lines), split into pieces with their holes. No widget, no host.
//
// Coordinates are drawing metres, areas square metres. The booleans are GEOS's, through the
// shared Geometria helper; what comes out of them is cleaned, nested into pieces, thresholded
// and sorted here. Ring areas are the absolute shoelace area of the points taken cyclically.
#include <QPointF>
#include <QString>
#include <QVector>

namespace Consolidada {

using Ring = QVector<QPointF>;

// An open line widened into a strip of `largura` metres in all, half on each side, with flat
// ends and round joins.
struct Linha {
    Ring pontos;
    double largura = 0;
};

// One consolidated piece: `aneis` first holds the outer boundary, then the holes in the order
// found, every ring closed (its last point repeats its first); `area` is the outer ring's area
// minus the holes'.
struct Pedaco {
    QVector<Ring> aneis;
    double area = 0;
};

// The pieces of the perimeter rings (united) minus the rings to subtract (united) and the strips
// of the lines, pieces of area below `minimo` (when positive) or of at most 1e-6 left out, largest
// first (equal areas in no fixed order). Pure; an empty list means nothing consolidated. When the
// geometry cannot be computed the list is empty and, when given, *erro holds why (it is left
// untouched otherwise).
QVector<Pedaco> calcular(const QVector<Ring>& perimetro, const QVector<Ring>& tirar, const QVector<Linha>& linhas,
                         double minimo, QString* erro = nullptr);

// The index of the first piece whose outer ring holds the point and none of whose holes does;
// -1 when there is none.
int pedacoNoPonto(const QVector<Pedaco>& pedacos, const QPointF& ponto);

// Whether a polyline counts as closed: Geometria::isClosed.
bool fechado(const Ring& pontos);

// The point inside the ring's polygon by the even-odd rule.
bool dentro(const Ring& anel, const QPointF& ponto);

}  // namespace Consolidada
