// The crossing sweep of the polygon checks on the inputs where a sweep over
// runs of edges could part from one over single edges: collinear runs, runs
// that meet at a vertex, runs that turn back, and many long runs side by side.
#include <QtTest>

#include <cmath>

#include "formats/ShpExport.h"

using ShpExport::Ring;
using Rings = QList<Ring>;

Q_DECLARE_METATYPE(Rings)

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

QPointF at(double x, double y) { return QPointF(E0 + x, N0 + y); }

Ring ring(std::initializer_list<std::pair<double, double>> pts)
{
    Ring r;
    for (const auto& p : pts)
        r.append(at(p.first, p.second));
    r.append(r.first());
    return r;
}

// The same ring moved by (dx, dy).
Ring moved(Ring r, double dx, double dy)
{
    for (QPointF& p : r)
        p += QPointF(dx, dy);
    return r;
}

// Inserts `count` vertices evenly along every edge, so that each straight side
// becomes a long run of collinear edges.
Ring dense(const Ring& r, int count)
{
    Ring out;
    for (int i = 0; i + 1 < r.size(); ++i)
        for (int k = 0; k <= count; ++k)
            out.append(r[i] + (r[i + 1] - r[i]) * (double(k) / (count + 1)));
    out.append(out.first());
    return out;
}

// `fingers` fingers `length` tall, 4 wide on a pitch of 8, standing on a base 20
// tall, with `perSide` vertices along each finger side. The tip of finger
// `bent`, if any, leans over onto its right-hand neighbour and cuts through it.
Ring comb(int fingers, int perSide, double length, int bent = -1)
{
    Ring r{at(0, 0)};
    const double pitch = 8, width = 4, base = 20;
    for (int f = fingers - 1; f >= 0; --f) {
        const double left = f * pitch, right = left + width;
        const double from = f == fingers - 1 ? 0 : base;
        for (int i = 0; i < perSide; ++i)
            r.append(at(right, from + (length - from) * i / perSide));
        if (f == bent)
            r.append(at(right + pitch, length + 2));
        for (int i = 0; i < perSide; ++i)
            r.append(at(left, length + (base - length) * i / perSide));
    }
    r.append(at(0, base));
    r.append(r.first());
    return r;
}

QString loop(int n) { return QStringLiteral("o polígono %1 se cruza (laço) — o CAR pode recusar").arg(n); }
QString overlap(int a, int b) { return QStringLiteral("os polígonos %1 e %2 se sobrepõem").arg(a).arg(b); }

}  // namespace

class TstShpSweep : public QObject {
    Q_OBJECT
private slots:
    void findings_data();
    void findings();
};

void TstShpSweep::findings_data()
{
    QTest::addColumn<Rings>("objects");
    QTest::addColumn<QStringList>("warnings");

    // Collinear runs.
    QTest::newRow("spike out and back along one line")
        << Rings{ring({{0, 0}, {10, 0}, {10, 5}, {30, 5}, {10, 5}, {10, 10}, {0, 10}})} << QStringList{};
    QTest::newRow("spike back along itself past its root")
        << Rings{ring({{0, 0}, {10, 0}, {10, 5}, {30, 5}, {5, 5}, {10, 10}, {0, 10}})} << QStringList{};
    QTest::newRow("spike back across its root")
        << Rings{ring({{0, 0}, {10, 0}, {10, 5}, {30, 5}, {5, 4}, {10, 10}, {0, 10}})} << QStringList{loop(1)};
    QTest::newRow("long shared side, vertices offset")
        << Rings{dense(ring({{0, 0}, {1000, 0}, {1000, 3000}, {0, 3000}}), 300),
                 dense(ring({{1000, 7}, {2000, 7}, {2000, 2993}, {1000, 2993}}), 301)}
        << QStringList{};
    QTest::newRow("long shared side, one vertex beyond it")
        << Rings{dense(ring({{0, 0}, {1000, 0}, {1000, 3000}, {0, 3000}}), 300),
                 dense(ring({{1000, 0}, {2000, 0}, {2000, 3000}, {1000, 3000}, {999.9, 1500}}), 300)}
        << QStringList{overlap(1, 2)};

    // Runs that meet at a vertex.
    QTest::newRow("vertex on its own far side")
        << Rings{ring({{0, 0}, {100, 0}, {100, 100}, {50, 100}, {50, 0.0000001}, {40, 100}, {0, 100}})}
        << QStringList{};
    QTest::newRow("vertex through its own far side")
        << Rings{ring({{0, 0}, {100, 0}, {100, 100}, {50, 100}, {50, -0.01}, {40, 100}, {0, 100}})}
        << QStringList{loop(1)};
    QTest::newRow("diamonds touching at their tips")
        << Rings{dense(ring({{0, 50}, {50, 0}, {100, 50}, {50, 100}}), 40),
                 dense(ring({{100, 50}, {150, 0}, {200, 50}, {150, 100}}), 40)}
        << QStringList{};

    // Crossings through a vertex: no two edges cross properly, yet the ring passes
    // from one side of itself to the other, as GEOS finds it (ring self-intersection).
    QTest::newRow("bow-tie crossing at its own vertex")
        << Rings{ring({{0, 0}, {5, 5}, {10, 10}, {10, 0}, {5, 5}, {0, 10}})} << QStringList{loop(1)};
    QTest::newRow("bow-tie whose vertex lies on its other diagonal")
        << Rings{ring({{0, 0}, {5, 5}, {10, 10}, {10, 0}, {0, 10}})} << QStringList{loop(1)};
    QTest::newRow("figure eight touching at a vertex, not crossing")
        << Rings{ring({{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}})} << QStringList{};
    QTest::newRow("keyhole ring, its cut walked there and back")
        << Rings{ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {30, 50}, {30, 70}, {70, 70}, {70, 30}, {30, 30},
                       {30, 50}, {0, 50}})}
        << QStringList{};
    QTest::newRow("keyhole ring, two holes meeting at a corner")
        << Rings{ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 30}, {20, 30}, {20, 40}, {40, 40}, {40, 60}, {60, 60},
                       {60, 40}, {40, 40}, {40, 20}, {20, 20}, {20, 30}, {0, 30}})}
        << QStringList{};

    // Runs that turn back.
    QTest::newRow("zigzag across a long side")
        << Rings{ring({{0, 0}, {100, 0}, {100, 10}, {80, -1}, {60, 10}, {40, 9}, {20, 10}, {0, 10}})}
        << QStringList{loop(1)};
    QTest::newRow("zigzag short of a long side")
        << Rings{ring({{0, 0}, {100, 0}, {100, 10}, {80, 1}, {60, 10}, {40, 1}, {20, 10}, {0, 10}})}
        << QStringList{};
    QTest::newRow("spiral crossing its start")
        << Rings{ring({{0, 0}, {100, 0}, {100, 100}, {10, 100}, {10, 20}, {80, 20}, {80, 80}, {50, 80}, {50, -10}})}
        << QStringList{loop(1)};

    // Many long runs side by side.
    QTest::newRow("comb of 200 fingers") << Rings{comb(200, 50, 3000)} << QStringList{};
    QTest::newRow("comb with one bent finger") << Rings{comb(200, 50, 3000, 137)} << QStringList{loop(1)};
    QTest::newRow("comb with its first finger bent") << Rings{comb(200, 50, 3000, 0)} << QStringList{loop(1)};
    QTest::newRow("combs interleaved in each other's gaps")
        << Rings{comb(200, 50, 3000), moved(comb(200, 50, 3000), 4, 3020)} << QStringList{};
    QTest::newRow("combs whose fingers reach into each other's")
        << Rings{comb(200, 50, 3000), moved(comb(200, 50, 3000), 6, 2990)} << QStringList{overlap(1, 2)};
    QTest::newRow("two bent combs and a square on a finger")
        << Rings{comb(50, 20, 500, 10), moved(comb(50, 20, 500, 3), 0, 1000), ring({{0, 100}, {2, 100}, {2, 102}, {0, 102}})}
        << QStringList{loop(1), loop(2), overlap(1, 3)};

    // Far beyond any drawing's coordinates the arithmetic is no longer exact.
    QTest::newRow("far away, bow-tie") << Rings{moved(ring({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), 2e9, 0)}
                                       << QStringList{loop(1)};
    QTest::newRow("far away, comb") << Rings{moved(comb(20, 20, 300), 2e9, 0)} << QStringList{};
}

void TstShpSweep::findings()
{
    QFETCH(Rings, objects);
    QFETCH(QStringList, warnings);

    const ShpExport::Result r = ShpExport::check(objects);
    QCOMPARE(r.polygons, objects.size());
    QCOMPARE(r.warnings, warnings);
}

QTEST_GUILESS_MAIN(TstShpSweep)
#include "tst_shpsweep.moc"
