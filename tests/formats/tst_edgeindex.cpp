// The one point-in-ring rule and its edge index against the angle a ring sweeps round a point
// (summed turn by turn, a reading that shares nothing with the ray crossings): rings traced
// twice, clockwise rings, a comb of tall fingers (indexed in vertical bands), rings that
// overlap, at the origin and at UTM magnitudes; and the edges a box query meets, each once.
#include "formats/EdgeIndex.h"

#include <QtTest>

#include <cmath>
#include <random>

using Geometria::Ring;
using Geometria::Rings;

Q_DECLARE_METATYPE(Geometria::Ring)
Q_DECLARE_METATYPE(Geometria::Rings)

namespace {

constexpr double kPi = 3.14159265358979323846;

// The turns of the vectors from p to the ring's vertices, summed, in whole turns.
int sweptTurns(const Ring& ring, const QPointF& p)
{
    double sum = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const QPointF a = ring[i] - p, b = ring[(i + 1) % ring.size()] - p;
        sum += std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
    }
    return int(std::lround(sum / (2 * kPi)));
}

Ring moved(const Ring& r, const QPointF& o)
{
    Ring out;
    for (const QPointF& p : r)
        out << p + o;
    return out;
}

Ring reversed(Ring r)
{
    std::reverse(r.begin(), r.end());
    return r;
}

// Fingers 2 wide and 100 tall, 4 apart, on a bar along the bottom.
Ring comb(int fingers)
{
    Ring r{{0, 0}};
    for (int i = 0; i < fingers; ++i)
        r << QPointF(4.0 * i + 4, 0) << QPointF(4.0 * i + 4, 100) << QPointF(4.0 * i + 6, 100) << QPointF(4.0 * i + 6, 0);
    r << QPointF(4.0 * fingers + 8, 0) << QPointF(4.0 * fingers + 8, -5) << QPointF(0, -5);
    return r;
}

Ring star(int points, double r0, double r1)
{
    Ring r;
    for (int i = 0; i < 2 * points; ++i) {
        const double t = kPi * i / points;
        const double rr = i % 2 ? r0 : r1;
        r << QPointF(rr * std::cos(t), rr * std::sin(t));
    }
    return r;
}

}  // namespace

class TestEdgeIndex : public QObject {
    Q_OBJECT

private slots:
    void winding_data()
    {
        QTest::addColumn<Rings>("rings");
        const Ring square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        const Ring pentagram{{0, 100}, {59, -81}, {-95, 31}, {95, 31}, {-59, -81}};
        for (const QPointF o : {QPointF(0, 0), QPointF(500000.37, 7400000.91)}) {
            const char* at = o.isNull() ? "origin" : "UTM";
            QTest::addRow("square, %s", at) << Rings{moved(square, o)};
            QTest::addRow("clockwise square, %s", at) << Rings{moved(reversed(square), o)};
            QTest::addRow("square traced twice, %s", at) << Rings{moved(square + square, o)};
            QTest::addRow("square closed by a repeated point, %s", at) << Rings{moved(square + Ring{square.first()}, o)};
            QTest::addRow("pentagram, %s", at) << Rings{moved(pentagram, o)};
            QTest::addRow("comb of tall fingers, %s", at) << Rings{moved(comb(40), o)};
            QTest::addRow("star, %s", at) << Rings{moved(star(50, 30, 100), o)};
            QTest::addRow("a square and its clockwise copy shifted, %s", at)
                << Rings{moved(square, o), moved(reversed(square), o + QPointF(50, 30))};
            QTest::addRow("three overlapping squares, %s", at)
                << Rings{moved(square, o), moved(square, o + QPointF(30, 30)), moved(square, o + QPointF(60, -20))};
        }
    }

    // At random points over each case's box and beyond it, none on an edge: the winding number
    // of every ring, their sum, and whether a ring holds the point by the even-odd rule.
    void winding()
    {
        QFETCH(Rings, rings);
        const Geometria::EdgeIndex index(rings);
        const Geometria::Box box = Geometria::boxOf(rings);
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> x(box.x0 - 10, box.x1 + 10), y(box.y0 - 10, box.y1 + 10);
        for (int k = 0; k < 2000; ++k) {
            // Off the grid the rings are drawn on, so no point lies on an edge.
            const QPointF p(x(gen) + 0.0123, y(gen) + 0.0456);
            int sum = 0;
            bool anyOdd = false;
            for (const Ring& r : rings) {
                const int turns = sweptTurns(r, p);
                QCOMPARE(Geometria::winding(r, p), turns);
                QCOMPARE(Geometria::insideOdd(r, p), turns % 2 != 0);
                sum += turns;
                anyOdd = anyOdd || turns % 2 != 0;
            }
            QCOMPARE(index.winding(p), sum);
            QCOMPARE(index.insideAny(p), anyOdd);
        }
    }

    void edgesMet_data()
    {
        QTest::addColumn<Rings>("rings");
        QTest::newRow("comb") << Rings{moved(comb(40), {500000.37, 7400000.91})};
        QTest::newRow("star and square") << Rings{star(50, 30, 100), Ring{{-40, -40}, {40, -40}, {40, 40}, {-40, 40}}};
        // Long slanted edges, each across many bands.
        QTest::newRow("fan of long spikes") << Rings{star(400, 1, 1000)};
    }

    // Every edge whose box meets the query box is met once, and no other.
    void edgesMet()
    {
        QFETCH(Rings, rings);
        const Geometria::EdgeIndex index(rings);
        const Geometria::Box all = Geometria::boxOf(rings);
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> x(all.x0 - 5, all.x1 + 5), y(all.y0 - 5, all.y1 + 5);
        std::uniform_real_distribution<double> size(0, 0.3);
        for (int k = 0; k < 300; ++k) {
            Geometria::Box q;
            const QPointF c(x(gen), y(gen));
            q.add(c);
            q.add(c + QPointF(size(gen) * (all.x1 - all.x0), size(gen) * (all.y1 - all.y0)));
            QMap<QPair<int, int>, int> met;
            index.anyEdgeMeeting(q, [&](const QPointF& a, const QPointF& b, int ring, int i) {
                const Ring& r = rings[ring];
                [&] { QVERIFY(r[i] == a && r[(i + 1) % r.size()] == b); }();
                ++met[{ring, i}];
                return false;
            });
            int expected = 0;
            for (int ri = 0; ri < rings.size(); ++ri)
                for (int i = 0; i < rings[ri].size(); ++i) {
                    Geometria::Box e;
                    e.add(rings[ri][i]);
                    e.add(rings[ri][(i + 1) % rings[ri].size()]);
                    if (e.meets(q)) {
                        ++expected;
                        QCOMPARE(met.value({ri, i}), 1);
                    }
                }
            QCOMPARE(met.size(), expected);
        }
    }

    // A visit that says stop ends the query.
    void stops()
    {
        const Geometria::EdgeIndex index({comb(10)});
        int calls = 0;
        const bool stopped = index.anyEdgeMeeting(index.box(), [&](const QPointF&, const QPointF&, int, int) {
            ++calls;
            return true;
        });
        QVERIFY(stopped);
        QCOMPARE(calls, 1);
    }
};

QTEST_APPLESS_MAIN(TestEdgeIndex)
#include "tst_edgeindex.moc"
