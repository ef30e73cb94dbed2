#pragma once
// A rural property as surveyors draw it, at UTM magnitudes (SIRGAS 2000, zone
// south): a densely digitised perimeter, native-vegetation fragments, APP strips
// along streams, two Reserva Legal parcels, six land uses of ten parcels each,
// and the clutter of a real drawing (contour lines, roads, texts' layers, some
// switched off). Deterministic: the same drawing on every call.
#include "landuse/LandTable.h"
#include "landuse/UsageTable.h"

#include <QPointF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace RealisticProperty {

constexpr double kCentreE = 500000.0;
constexpr double kCentreN = 7400000.0;
constexpr double kRadius = 5000.0;  // about 7,800 ha

namespace detail {

constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator, the same on every platform.
struct Lcg {
    std::uint64_t state;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// A star-shaped ring around (e, n): radius r wobbling by the given harmonics,
// `count` distinct vertices, closed by repeating the first one.
inline UsageTable::Ring blob(double e, double n, double r, int count, double phase, double wobble)
{
    UsageTable::Ring ring;
    ring.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
        const double t = 2 * kPi * i / count;
        const double rr = r * (1 + wobble * std::sin(3 * t + phase) + 0.4 * wobble * std::sin(7 * t + 2 * phase) +
                               0.01 * std::sin(41 * t));
        ring.append(QPointF(e + rr * std::cos(t), n + rr * std::sin(t)));
    }
    ring.append(ring.first());
    return ring;
}

// The strip of `half` metres on both sides of a meandering stream: left bank
// downstream, right bank back up, `count` vertices in all.
inline UsageTable::Ring strip(double e, double n, double length, double heading, double half, int count,
                              double phase)
{
    const int side = count / 2;
    const double ce = std::cos(heading), se = std::sin(heading);
    auto at = [&](int i, double offset) {
        const double s = length * i / (side - 1);
        const double w = 60 * std::sin(s / 250 + phase) + 15 * std::sin(s / 70);
        const double dw = 60 / 250.0 * std::cos(s / 250 + phase) + 15 / 70.0 * std::cos(s / 70);
        const double norm = std::sqrt(1 + dw * dw);
        // Offset along the normal of the centreline (s, w) in local axes.
        const double ls = s - offset * dw / norm;
        const double lw = w + offset / norm;
        return QPointF(e + ls * ce - lw * se, n + ls * se + lw * ce);
    };
    UsageTable::Ring ring;
    ring.reserve(2 * side + 1);
    for (int i = 0; i < side; ++i)
        ring.append(at(i, half));
    for (int i = side - 1; i >= 0; --i)
        ring.append(at(i, -half));
    ring.append(ring.first());
    return ring;
}

inline UsageTable::Ring line(double e, double n, double length, double heading, int count)
{
    UsageTable::Ring l;
    for (int i = 0; i < count; ++i) {
        const double s = length * i / (count - 1);
        l.append(QPointF(e + s * std::cos(heading) + 20 * std::sin(s / 90), n + s * std::sin(heading)));
    }
    return l;
}

}  // namespace detail

// Smooth closed curves of any size, for the suites and benchmarks that need a
// perimeter as surveys draw it on its own.
using detail::blob;

// A river traced from `origin` in steps of 1.1 m, heading `heading` radians from east, whose
// wiggles bend on radii down to about 20 m: tighter than the strips drawn along it.
inline UsageTable::Ring meander(int n, QPointF origin, double heading = 0)
{
    UsageTable::Ring line;
    const QPointF along(std::cos(heading), std::sin(heading)), across(-along.y(), along.x());
    for (int i = 0; i < n; ++i) {
        const double s = 1.1 * i;
        line << origin + s * along + (45 * std::sin(s / 70) + 8 * std::sin(s / 13)) * across;
    }
    return line;
}

// A stream traced with a shaking hand: vertices 1 cm apart along it, each one alternately 3 m
// across, so every segment turns right back on the one before it.
inline UsageTable::Ring zigzag(int n, QPointF origin)
{
    UsageTable::Ring line;
    for (int i = 0; i < n; ++i)
        line << origin + QPointF(0.01 * i, i % 2 ? 3.0 : 0.0);
    return line;
}

// Layer names of the drawing; the first ten are those of the default table configuration.
inline QStringList layerNames()
{
    return {QStringLiteral("Perimetro"),         QStringLiteral("Vegetação Nativa"),
            QStringLiteral("Reserva Legal"),     QStringLiteral("APP"),
            QStringLiteral("Área Agricultável"), QStringLiteral("Pasto"),
            QStringLiteral("Vegetação Exótica"), QStringLiteral("Área Construída"),
            QStringLiteral("Área Inutilizada"),  QStringLiteral("Corpos D\u2019Água"),
            QStringLiteral("0"),                 QStringLiteral("Curvas de Nível"),
            QStringLiteral("Curvas Mestras"),    QStringLiteral("Hidrografia"),
            QStringLiteral("Estradas"),          QStringLiteral("Cercas"),
            QStringLiteral("Textos"),            QStringLiteral("Cotas"),
            QStringLiteral("Marcos"),            QStringLiteral("Confrontantes"),
            QStringLiteral("Edificações"),       QStringLiteral("Rede Elétrica"),
            QStringLiteral("Servidão"),          QStringLiteral("Carimbo"),
            QStringLiteral("Grade UTM"),         QStringLiteral("Imagem"),
            QStringLiteral("Poços"),             QStringLiteral("Nascentes"),
            QStringLiteral("Rascunho"),          QStringLiteral("Defpoints")};
}

// With `coarser` above 1 every ring has that many times fewer vertices (at least 8): the same
// layout and overlaps, cheaper to measure, for builds where measuring is slow.
inline UsageTable::Input make(int coarser = 1)
{
    using namespace detail;
    auto n = [coarser](int count) { return coarser > 1 ? std::max(8, count / coarser) : count; };
    UsageTable::Input in;
    in.layers = layerNames();
    const QStringList off = {QStringLiteral("Curvas de Nível"), QStringLiteral("Grade UTM"),
                             QStringLiteral("Rascunho"), QStringLiteral("Defpoints"), QStringLiteral("Imagem")};
    for (const QString& l : in.layers) {
        if (!off.contains(l))
            in.layersOn << l;
    }
    auto add = [&in](const QString& layer, UsageTable::Ring points) {
        in.polylines.append(UsageTable::Polyline{std::move(points), layer});
    };
    Lcg rng{20261215};

    add(QStringLiteral("Perimetro"), blob(kCentreE, kCentreN, kRadius, n(20000), 0.3, 0.06));

    // Two Reserva Legal parcels, west and east.
    add(QStringLiteral("Reserva Legal"), blob(kCentreE - 2600, kCentreN + 400, 900, n(1200), 1.1, 0.08));
    add(QStringLiteral("Reserva Legal"), blob(kCentreE + 2700, kCentreN - 600, 800, n(1200), 2.3, 0.08));

    // Vegetation fragments: some around the reserves (their edges cross them),
    // most in the open; 1,000 vertices each.
    for (int i = 0; i < 20; ++i) {
        const double a = 2 * kPi * i / 20 + rng.between(-0.1, 0.1);
        const double d = i % 4 == 0 ? 2600 : rng.between(1200, 3800);
        add(QStringLiteral("Vegetação Nativa"),
            blob(kCentreE + d * std::cos(a), kCentreN + d * std::sin(a), rng.between(220, 420), n(1000), a, 0.1));
    }

    // APP strips of 30 m on each side of ten streams, 2,000 vertices each.
    for (int i = 0; i < 10; ++i) {
        const double a = 2 * kPi * i / 10 + 0.2;
        add(QStringLiteral("APP"), strip(kCentreE + 900 * std::cos(a), kCentreN + 900 * std::sin(a), 3200, a, 30, n(2000),
                                         rng.between(0, 6)));
    }

    // Land uses: ten parcels each on a ring between the centre and the
    // fragments; a few parcels overlap their neighbours as drawings do.
    const QStringList uses = {QStringLiteral("Área Agricultável"), QStringLiteral("Pasto"),
                              QStringLiteral("Vegetação Exótica"), QStringLiteral("Área Construída"),
                              QStringLiteral("Área Inutilizada"),  QStringLiteral("Corpos D\u2019Água")};
    for (int u = 0; u < uses.size(); ++u) {
        for (int k = 0; k < 10; ++k) {
            const double a = 2 * kPi * (u * 10 + k) / 60.0;
            const double d = 1800 + 600 * (k % 3) + rng.between(-60, 60);
            add(uses[u], blob(kCentreE + d * std::cos(a), kCentreN + d * std::sin(a), rng.between(120, 190), n(500),
                              a + u, 0.12));
        }
    }

    // Clutter: contour lines (off), roads, fences, a few closed outlines on
    // layers the table does not ask for, and an unfinished outline on Pasto.
    for (int i = 0; i < 40; ++i)
        add(QStringLiteral("Curvas de Nível"),
            line(kCentreE - 4500, kCentreN - 4000 + 200 * i, 9000, 0.02 * i, 400));
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("Estradas"), line(kCentreE - 4000, kCentreN - 3000 + 1200 * i, 8000, 0.1, 150));
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("Cercas"), line(kCentreE - 3000 + 500 * i, kCentreN - 3500, 7000, 1.5, 60));
    for (int i = 0; i < 8; ++i)
        add(QStringLiteral("Edificações"), blob(kCentreE + 150 * i, kCentreN - 200, 12, 8, 0, 0));
    add(QStringLiteral("Rascunho"), blob(kCentreE, kCentreN, 4000, n(300), 0, 0.05));
    UsageTable::Ring unfinished = blob(kCentreE + 300, kCentreN + 3000, 150, n(200), 0, 0.1);
    unfinished.removeLast();
    unfinished.removeLast();
    add(QStringLiteral("Pasto"), unfinished);
    return in;
}

}  // namespace RealisticProperty
