#pragma once
// The engine's view of a drawing and the key by which it compares layer names.
#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace UsageTable {

// Drawing metres; a closed polyline repeats its first vertex as its last one.
using Ring = QVector<QPointF>;
using Rings = QVector<Ring>;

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
