#pragma once
// The engine's view of a drawing and the key by which it compares layer names.
#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>

namespace UsageTable {

// Drawing metres; a closed polyline repeats its first vertex as its last one.
using Ring = QVector<QPointF>;
using Rings = QVector<Ring>;

// Whether a vertex can be measured: both coordinates finite and within 1e9 m, beyond any
// drawing in metres (squares of larger ones overflow the area sums). Vertices that fail
// are dropped wherever rings are measured or written, as if they were not there.
inline bool measurable(const QPointF& p)
{
    return std::abs(p.x()) <= 1e9 && std::abs(p.y()) <= 1e9;  // false for NaN too
}

// The polyline without its vertices that cannot be measured, the one reading of damaged
// vertices for every command. A ring whose first vertex went (and with it its closing copy,
// the same value) keeps its remaining ends joined, so it still closes; an open line stays
// open. *dropped (when given) is set to whether any vertex went. Pure function of its
// arguments; cannot fail.
Ring measurablePoints(const Ring& raw, bool* dropped = nullptr);

// The layer-name key: names that differ only in accents, case, or in blanks,
// hyphens and underscores give the same key. Every comparison of layer or
// feature names in the module goes through it.
QString normalize(const QString& name);

struct Feature {
    QString name;
    QColor color;
    bool builtin = true;
    bool enabled = true;
};

// The built-in catalogue, in lookup order (the first match wins). Built once,
// the same object for the rest of the program.
const QVector<Feature>& features();

struct Polyline {
    Ring points;
    QString layer;  // exactly as the drawing spells it
};

// A snapshot of the drawing as the engine reads it. The engine keeps no
// reference to it after a call returns.
struct Input {
    QVector<Polyline> polylines;  // drawing order, open and closed alike
    QStringList layers;           // every layer, drawing order
    QStringList layersOn;         // switched-on layers, raw names
};

}  // namespace UsageTable
