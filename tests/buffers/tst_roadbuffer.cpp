// The road and buffer geometry against figures worked out by hand from its rules: circle
// vertex counts at the 2 mm sagitta, the fan on the outer side of a corner, miter, bevel and
// parallel joints, the strips on each side of a line, the centre line of a trace drawn partly
// along a side, the side probes and the stretching of ends across the perimeter. Fixtures sit
// at UTM magnitudes, where a careless subtraction loses the digits that matter.
#include "buffers/RoadBuffer.h"
#include "formats/Geometria.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using RoadBuffer::Ring;
using RoadBuffer::Rings;
using RoadBuffer::Side;

Q_DECLARE_METATYPE(RoadBuffer::Ring)
Q_DECLARE_METATYPE(RoadBuffer::Rings)
Q_DECLARE_METATYPE(RoadBuffer::Side)

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;
constexpr double kPi = 3.14159265358979323846;

QPointF at(double x, double y) { return {E0 + x, N0 + y}; }

Ring pts(std::initializer_list<QPointF> local)
{
    Ring r;
    for (const QPointF& p : local)
        r << at(p.x(), p.y());
    return r;
}

// The square perimeter of the worked examples: x 0..100, y -50..50.
Rings square() { return {pts({{0, -50}, {100, -50}, {100, 50}, {0, 50}})}; }

QString differ(const Ring& actual, const Ring& expected, double tolerance)
{
    if (actual.size() != expected.size())
        return QStringLiteral("%1 points, expected %2").arg(actual.size()).arg(expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        const QPointF d = actual[i] - expected[i];
        if (std::hypot(d.x(), d.y()) > tolerance)
            return QStringLiteral("point %1 is (%2, %3), expected (%4, %5)")
                .arg(i)
                .arg(actual[i].x() - E0, 0, 'f', 9)
                .arg(actual[i].y() - N0, 0, 'f', 9)
                .arg(expected[i].x() - E0, 0, 'f', 9)
                .arg(expected[i].y() - N0, 0, 'f', 9);
    }
    return {};
}

#define COMPARE_RING(actual, expected, tolerance)                                                                      \
    do {                                                                                                               \
        const QString why = differ((actual), (expected), (tolerance));                                                 \
        QVERIFY2(why.isEmpty(), qPrintable(why));                                                                      \
    } while (0)

}  // namespace

class TestRoadBuffer : public QObject {
    Q_OBJECT

private slots:
    void circle_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("count");
        QTest::newRow("50 m") << 50.0 << 352;
        QTest::newRow("30 m") << 30.0 << 273;
        QTest::newRow("0.5 m takes the floor") << 0.5 << 64;
        QTest::newRow("5000 m takes the cap") << 5000.0 << 2048;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("negative") << -30.0 << 0;
        QTest::newRow("not a number") << qQNaN() << 0;
    }

    void circle()
    {
        QFETCH(double, radius);
        QFETCH(int, count);
        const QPointF c = at(123.4, -56.7);
        const Ring r = RoadBuffer::circle(c, radius);
        QCOMPARE(r.size(), count);
        if (count == 0)
            return;
        QCOMPARE(r.first(), c + QPointF(radius, 0));  // due east
        QVERIFY(Geometria::signedArea(r) > 0);         // counter-clockwise
        QVERIFY(r.last() != r.first());                // no closing point
        for (const QPointF& p : r)
            QVERIFY(std::abs(std::hypot(p.x() - c.x(), p.y() - c.y()) - radius) < 1e-6);
        // Between the floor and the cap, every chord keeps within the 2 mm sagitta.
        if (count > 64 && count < 2048)
            QVERIFY(radius * (1 - std::cos(kPi / count)) <= 0.002 + 1e-12);
    }

    void roundBufferOfOnePoint_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::newRow("one point") << pts({{7, 8}});
        QTest::newRow("points within a micrometre") << pts({{7, 8}, {7, 8.0000005}, {7.0000003, 8}});
    }

    void roundBufferOfOnePoint()
    {
        QFETCH(Ring, line);
        const Rings out = RoadBuffer::roundBuffer(line, 30);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first(), RoadBuffer::circle(at(7, 8), 30));
    }

    void roundBufferNothing_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("radius");
        QTest::newRow("no points") << Ring{} << 30.0;
        QTest::newRow("radius 0") << pts({{0, 0}, {100, 0}}) << 0.0;
        QTest::newRow("negative radius") << pts({{0, 0}, {100, 0}}) << -5.0;
    }

    void roundBufferNothing()
    {
        QFETCH(Ring, line);
        QFETCH(double, radius);
        QVERIFY(RoadBuffer::roundBuffer(line, radius).isEmpty());
    }

    // The 90 degree corner: the union's outline on the outer side runs round the corner's circle
    // from one segment's normal to the other's, in chords of at most a 69th of the quarter (the
    // 2 mm rule at 30 m), and nothing else at that radius from the corner there.
    void roundBufferCornerFan_data()
    {
        QTest::addColumn<double>("turnSign");
        QTest::newRow("left turn") << 1.0;
        QTest::newRow("right turn") << -1.0;
    }

    void roundBufferCornerFan()
    {
        QFETCH(double, turnSign);
        const double r = 30;
        const QPointF v = at(200, 0);
        const Rings out = RoadBuffer::roundBuffer(Ring{at(0, 0), v, at(200, 200 * turnSign)}, r);
        QCOMPARE(out.size(), 1);
        // The outer side of a left turn is to the right: the arc runs from heading - 90 degrees
        // (straight down) on round to the second segment's right normal (east).
        const double start = turnSign > 0 ? -kPi / 2 : kPi / 2;
        const double end = 0;
        std::vector<double> onArc;
        for (const QPointF& p : out.first()) {
            const QPointF d = p - v;
            if (std::abs(std::hypot(d.x(), d.y()) - r) > 1e-6)
                continue;
            const double a = std::atan2(d.y(), d.x());
            if (a >= std::min(start, end) - 1e-9 && a <= std::max(start, end) + 1e-9)
                onArc.push_back(a);
        }
        std::sort(onArc.begin(), onArc.end());
        QVERIFY(onArc.size() >= 70);
        QVERIFY(std::abs(onArc.front() - std::min(start, end)) < 1e-9);
        QVERIFY(std::abs(onArc.back() - std::max(start, end)) < 1e-9);
        for (size_t k = 1; k < onArc.size(); ++k)
            QVERIFY2(onArc[k] - onArc[k - 1] <= kPi / 2 / 69 + 1e-9, qPrintable(QString::number(k)));
        // The area: the two rectangles less their overlap, the end circles' outer halves and the
        // quarter fan, less what the arcs lose to their chords (at most 2 mm along each arc).
        const double exact = 2 * 200 * 2 * r - r * r + kPi * r * r / 4 + kPi * r * r;
        const double sum = Geometria::area(out.first());
        QVERIFY2(sum < exact && sum > exact - 0.002 * (2 * kPi * r + kPi * r / 2), qPrintable(QString::number(sum - exact, 'g', 9)));
    }

    void offsetLine_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("distance");
        QTest::addColumn<Ring>("expected");
        QTest::newRow("collinear middle vertex keeps its point")
            << pts({{0, 0}, {50, 0}, {100, 0}}) << 4.0 << pts({{0, 4}, {50, 4}, {100, 4}});
        QTest::newRow("miter inside a left turn")
            << pts({{0, 0}, {100, 0}, {100, 100}}) << 4.0 << pts({{0, 4}, {96, 4}, {96, 100}});
        QTest::newRow("miter outside a right turn")
            << pts({{0, 0}, {100, 0}, {100, -100}}) << 4.0 << pts({{0, 4}, {104, 4}, {104, -100}});
        QTest::newRow("negative distance moves right")
            << pts({{0, 0}, {100, 0}, {100, 100}}) << -4.0 << pts({{0, -4}, {104, -4}, {104, 100}});
        // A reversal: the shifted segments are parallel but apart; both their ends are kept.
        QTest::newRow("reversal keeps both ends")
            << pts({{0, 0}, {100, 0}, {0, 0}}) << 4.0 << pts({{0, 4}, {100, 4}, {100, -4}, {0, -4}});
        QTest::newRow("repeated points are one") << pts({{0, 0}, {0, 0}, {100, 0}, {100, 0.0000001}}) << 4.0
                                                 << pts({{0, 4}, {100, 4}});
        QTest::newRow("one distinct point") << pts({{3, 3}, {3, 3.0000001}}) << 4.0 << Ring{};
        QTest::newRow("no points") << Ring{} << 4.0 << Ring{};
    }

    void offsetLine()
    {
        QFETCH(Ring, line);
        QFETCH(double, distance);
        QFETCH(Ring, expected);
        COMPARE_RING(RoadBuffer::offsetLine(line, distance), expected, 1e-7);
    }

    // A corner so sharp that its miter would lie far beyond 4 x the distance: two points, each
    // the end of its shifted segment, 4 m from the corner.
    void offsetLineBevel()
    {
        const QPointF v = at(100, 0);
        const Ring out = RoadBuffer::offsetLine(Ring{at(0, 0), v, at(0, 10)}, 4);
        QCOMPARE(out.size(), 4);
        COMPARE_RING(Ring{out[1]}, Ring{at(100, 4)}, 1e-7);
        const QPointF n = QPointF(-10, -100) / std::hypot(10.0, 100.0);  // left normal of the way back
        COMPARE_RING(Ring{out[2]}, Ring{v + 4 * n}, 1e-7);
    }

    void roadPolygons_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("width");
        QTest::addColumn<Side>("side");
        QTest::addColumn<Rings>("expected");
        const Ring line = pts({{0, 0}, {100, 0}});
        QTest::newRow("axis") << line << 8.0 << RoadBuffer::Axis
                              << Rings{pts({{0, 4}, {100, 4}, {100, -4}, {0, -4}})};
        QTest::newRow("left") << line << 8.0 << RoadBuffer::Left
                              << Rings{pts({{0, 0}, {100, 0}, {100, 8}, {0, 8}})};
        QTest::newRow("right") << line << 8.0 << RoadBuffer::Right
                               << Rings{pts({{0, 0}, {100, 0}, {100, -8}, {0, -8}})};
        QTest::newRow("another value is right") << line << 8.0 << Side(7)
                                                << Rings{pts({{0, 0}, {100, 0}, {100, -8}, {0, -8}})};
        // The outline's collinear vertices go, and points within a millimetre are merged.
        QTest::newRow("collinear vertices removed") << pts({{0, 0}, {5, 0}, {10, 0}}) << 10.0 << RoadBuffer::Left
                                                    << Rings{pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}})};
        QTest::newRow("a last step under a millimetre merged")
            << pts({{0, 0}, {100, 0}, {100.0005, 0}}) << 8.0 << RoadBuffer::Left
            << Rings{pts({{0, 0}, {100, 0}, {100.0005, 8}, {0, 8}})};
        QTest::newRow("width 0") << line << 0.0 << RoadBuffer::Axis << Rings{};
        QTest::newRow("negative width") << line << -8.0 << RoadBuffer::Left << Rings{};
        QTest::newRow("one distinct point") << pts({{0, 0}, {0, 0.0000001}}) << 8.0 << RoadBuffer::Axis << Rings{};
    }

    void roadPolygons()
    {
        QFETCH(Ring, line);
        QFETCH(double, width);
        QFETCH(Side, side);
        QFETCH(Rings, expected);
        const Rings out = RoadBuffer::roadPolygons(line, width, side);
        QCOMPARE(out.size(), expected.size());
        for (int i = 0; i < out.size(); ++i)
            COMPARE_RING(out[i], expected[i], 1e-7);
        if (!out.isEmpty() && side == RoadBuffer::Axis)
            QVERIFY(Geometria::signedArea(out.first()) < 0);  // the axis strip runs clockwise, as built
    }

    // Strips that run over themselves come back as the outline of what they cover, walked once.
    void roadPolygonsOverItself_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<Side>("side");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("area");
        QTest::newRow("fold-back on the axis") << pts({{0, 0}, {100, 0}, {0, 0}}) << RoadBuffer::Axis << 8.0 << 800.0;
        // Along the left side out and back: the road lies north of the way out, south of the way back.
        QTest::newRow("fold-back along the left side")
            << pts({{0, 0}, {100, 0}, {0, 0}}) << RoadBuffer::Left << 8.0 << 1600.0;
        // Out and back 8 m apart: the lanes touch along y = 4, their inner sides a doubled edge.
        QTest::newRow("return lane touching the first")
            << pts({{0, 0}, {100, 0}, {100, 8}, {0, 8}}) << RoadBuffer::Axis << 8.0 << 104 * 16.0;
        // A short end turning back 135 degrees: its inner side turns inside out. The two
        // rectangles (800 and 8 × 2√2) less their overlap, and the miter wedge on the outer side.
        QTest::newRow("short end turning back")
            << pts({{0, 0}, {100, 0}, {98, 2}}) << RoadBuffer::Axis << 8.0 << 845.941125;
        // Wider than its segments are long: 100 × 999 twice, less their 100 × 100 overlap, and the
        // miter square of 499.5 m on the outer side of the corner; nothing else.
        QTest::newRow("wider than its segments")
            << pts({{0, 0}, {100, 0}, {100, 100}}) << RoadBuffer::Axis << 999.0
            << 2 * 100 * 999.0 - 100 * 100 + 499.5 * 499.5;
    }

    void roadPolygonsOverItself()
    {
        QFETCH(Ring, line);
        QFETCH(Side, side);
        QFETCH(double, width);
        QFETCH(double, area);
        const Rings out = RoadBuffer::roadPolygons(line, width, side);
        QCOMPARE(out.size(), 1);
        QVERIFY2(std::abs(Geometria::area(out.first()) - area) < 1e-6,
                 qPrintable(QString::number(Geometria::area(out.first()), 'f', 9)));
    }

    // A short end turning back along the left side: the straight road's 100 × 8 band stays road,
    // every bit of it, whatever the end's own rectangle does.
    void roadBandKept()
    {
        const Rings out = RoadBuffer::roadPolygons(pts({{0, 0}, {100, 0}, {97, 4}}), 8, RoadBuffer::Left);
        QCOMPARE(out.size(), 1);
        const Geometria::Rings band = Geometria::intersect(out, {pts({{0, 0}, {100, 0}, {100, 8}, {0, 8}})});
        double kept = 0;
        for (const Ring& r : band)
            kept += Geometria::signedArea(r);
        QVERIFY2(std::abs(kept - 800) < 1e-6, qPrintable(QString::number(kept, 'f', 6)));
    }

    void axisOfMixed_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<QVector<Side>>("sides");
        QTest::addColumn<Ring>("expected");
        using RoadBuffer::Axis;
        using RoadBuffer::Left;
        using RoadBuffer::Right;
        const Ring straight = pts({{0, 0}, {50, 0}, {100, 0}});
        QTest::newRow("on the axis it stays") << straight << QVector<Side>{Axis, Axis} << straight;
        QTest::newRow("missing sides count as axis") << straight << QVector<Side>{} << straight;
        QTest::newRow("left edge moves half the width left")
            << straight << QVector<Side>{Left, Left} << pts({{0, 4}, {50, 4}, {100, 4}});
        QTest::newRow("a change of side keeps its step")
            << straight << QVector<Side>{Left, Right} << pts({{0, 4}, {50, 4}, {50, -4}, {100, -4}});
        QTest::newRow("axis then right edge")
            << straight << QVector<Side>{Axis, Right} << pts({{0, 0}, {50, 0}, {50, -4}, {100, -4}});
        // The kept segment that swallowed a duplicate takes the side of the segment ending at its end.
        QTest::newRow("a duplicate passes its side on")
            << pts({{0, 0}, {50, 0}, {50, 0.0000001}, {100, 0}}) << QVector<Side>{Axis, Right, Left}
            << pts({{0, 0}, {50, 0}, {50, 4}, {100, 4}});
        QTest::newRow("corner drawn along the left edge")
            << pts({{0, 0}, {100, 0}, {100, 100}}) << QVector<Side>{Left, Left} << pts({{0, 4}, {96, 4}, {96, 100}});
        QTest::newRow("corner from axis to left edge")
            << pts({{0, 0}, {100, 0}, {100, 100}}) << QVector<Side>{Axis, Left} << pts({{0, 0}, {96, 0}, {96, 100}});
        QTest::newRow("one distinct point") << pts({{1, 1}, {1, 1}}) << QVector<Side>{Left} << Ring{};
    }

    void axisOfMixed()
    {
        QFETCH(Ring, line);
        QFETCH(QVector<Side>, sides);
        QFETCH(Ring, expected);
        COMPARE_RING(RoadBuffer::axisOfMixed(line, sides, 8), expected, 1e-7);
    }

    void insideSide_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<int>("segment");
        QTest::addColumn<double>("width");
        QTest::addColumn<Rings>("perimeter");
        QTest::addColumn<int>("expected");
        const Ring up = pts({{5, -10}, {5, 10}});
        QTest::newRow("both probes inside") << up << 0 << 8.0 << square() << 0;
        QTest::newRow("only the right side inside") << up << 0 << 12.0 << square() << 2;
        QTest::newRow("only the left side inside") << pts({{5, 10}, {5, -10}}) << 0 << 12.0 << square() << 1;
        QTest::newRow("both outside") << pts({{-50, -10}, {-50, 10}}) << 0 << 8.0 << square() << 0;
        QTest::newRow("narrow width probes 5 cm") << pts({{0.03, -10}, {0.03, 10}}) << 0 << 0.0 << square() << 2;
        QTest::newRow("second segment") << pts({{50, 0}, {5, -10}, {5, 10}}) << 1 << 12.0 << square() << 2;
        QTest::newRow("no such segment") << up << 1 << 12.0 << square() << 0;
        QTest::newRow("no perimeter") << up << 0 << 12.0 << Rings{} << 0;
        QTest::newRow("zero-length segment") << pts({{0, 0}, {0, 0}}) << 0 << 12.0 << square() << 0;
        // A ring inside the first is tested on its own, not as a hole of it.
        QTest::newRow("a ring within the perimeter counts as inside")
            << pts({{-200, -10}, {-200, 10}}) << 0 << 12.0
            << Rings{pts({{-300, -50}, {-210, -50}, {-210, 50}, {-300, 50}}), pts({{-400, -400}, {400, -400}, {400, 400}, {-400, 400}})}
            << 0;
    }

    void insideSide()
    {
        QFETCH(Ring, line);
        QFETCH(int, segment);
        QFETCH(double, width);
        QFETCH(Rings, perimeter);
        QFETCH(int, expected);
        QCOMPARE(RoadBuffer::insideSide(line, std::size_t(segment), width, perimeter), expected);
    }

    void extendEnds_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("width");
        QTest::addColumn<Rings>("perimeter");
        QTest::addColumn<Ring>("expected");
        QTest::newRow("3 m inside, at right angles") << pts({{50, 0}, {97, 0}}) << 8.0 << square()
                                                     << pts({{50, 0}, {108, 0}});
        QTest::newRow("3 m outside") << pts({{50, 0}, {103, 0}}) << 8.0 << square() << pts({{50, 0}, {111, 0}});
        QTest::newRow("both ends near edges") << pts({{3, 0}, {50, 0}, {97, 0}}) << 8.0 << square()
                                              << pts({{-8, 0}, {50, 0}, {108, 0}});
        // 30 degrees to the edge x = 100: 6 m to reach it, then 8 + 8 cos 30 / sin 30.
        const QPointF u30(0.5, std::sqrt(3.0) / 2);
        QTest::newRow("30 degrees to the edge")
            << Ring{at(50, 0), at(97, 0) - 10 * u30, at(97, 0)} << 8.0 << square()
            << Ring{at(50, 0), at(97, 0) - 10 * u30, at(97, 0) + (6 + 8 + 8 * std::cos(kPi / 6) / 0.5) * u30};
        // Outside, nearly along the edge: the sine 0.1 is floored at 0.15.
        const QPointF u10(0.1, std::sqrt(0.99));
        QTest::newRow("sine floored at 0.15")
            << Ring{at(50, 0), at(103, 0) - 10 * u10, at(103, 0)} << 8.0 << square()
            << Ring{at(50, 0), at(103, 0) - 10 * u10, at(103, 0) + (8 + 8 * std::sqrt(0.99) / 0.15) * u10};
        // Inside near the side x = 100 but pointing along it: the top edge lies 50 m ahead.
        QTest::newRow("along the side, top edge within reach")
            << pts({{97, -20}, {97, 0}}) << 8.0 << square() << pts({{97, -58}, {97, 58}});
        // Width 4: the top edge, 50 m ahead, lies beyond 4 x 4 + 4 x 8; the bottom one, 30 m behind the
        // first end, does not.
        QTest::newRow("along the side, top edge beyond reach")
            << pts({{97, -20}, {97, 0}}) << 4.0 << square() << pts({{97, -54}, {97, 0}});
        QTest::newRow("far from every edge") << pts({{40, 0}, {60, 0}}) << 8.0 << square()
                                             << pts({{40, 0}, {60, 0}});
        QTest::newRow("no perimeter, duplicates dropped")
            << pts({{50, 0}, {50, 0}, {97, 0}}) << 8.0 << Rings{} << pts({{50, 0}, {97, 0}});
        QTest::newRow("one distinct point") << pts({{97, 0}, {97, 0}}) << 8.0 << square() << pts({{97, 0}});
    }

    void extendEnds()
    {
        QFETCH(Ring, line);
        QFETCH(double, width);
        QFETCH(Rings, perimeter);
        QFETCH(Ring, expected);
        COMPARE_RING(RoadBuffer::extendEnds(line, width, perimeter, 8), expected, 1e-7);
    }

    void uniteFewRings()
    {
        const Ring clockwise = pts({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
        QCOMPARE(RoadBuffer::unite({clockwise}), Rings{clockwise});
        QVERIFY(RoadBuffer::unite({}).isEmpty());
    }

    // A sliver of 2 mm × 40 mm (8e-5 m²) is below the least area kept, wherever the property lies.
    void uniteDropsSliver_data()
    {
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("origin") << QPointF(0, 0);
        QTest::newRow("UTM") << QPointF(E0, N0);
    }

    void uniteDropsSliver()
    {
        QFETCH(QPointF, origin);
        auto ring = [&origin](std::initializer_list<QPointF> local) {
            Ring r;
            for (const QPointF& p : local)
                r << origin + p;
            return r;
        };
        const Rings out = RoadBuffer::unite(
            {ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), ring({{20.0001, 0.0003}, {20.0021, 0.0003}, {20.0021, 0.0403}, {20.0001, 0.0403}})});
        QCOMPARE(out.size(), 1);
        QVERIFY(std::abs(Geometria::area(out.first()) - 100) < 1e-6);
    }

    void clipToPerimeter_data()
    {
        QTest::addColumn<Rings>("rings");
        QTest::addColumn<Rings>("perimeter");
        QTest::addColumn<bool>("asItCame");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("area");
        const Ring inside = pts({{10, 10}, {10, 20}, {20, 20}});  // clockwise, no closing point
        QTest::newRow("inside, kept point for point") << Rings{inside} << square() << true << 1 << 50.0;
        QTest::newRow("no perimeter") << Rings{pts({{-500, 0}, {-400, 0}, {-400, 9}})} << Rings{} << true << 1
                                      << 450.0;
        QTest::newRow("wholly outside") << Rings{pts({{200, 0}, {300, 0}, {300, 10}, {200, 10}})} << square() << false
                                        << 0 << 0.0;
        QTest::newRow("reaching outside") << Rings{pts({{50, 0}, {150, 0}, {150, 10}, {50, 10}})} << square() << false
                                          << 1 << 500.0;
        // All four corners inside, yet the perimeter's notch cuts through the middle.
        const Rings notched{pts({{0, 0}, {100, 0}, {100, 100}, {60, 100}, {50, 20}, {40, 100}, {0, 100}})};
        QTest::newRow("corners inside, a notch crosses") << Rings{pts({{10, 50}, {90, 50}, {90, 60}, {10, 60}})}
                                                         << notched << false << 2 << 800.0 - 87.5;
    }

    void clipToPerimeter()
    {
        QFETCH(Rings, rings);
        QFETCH(Rings, perimeter);
        QFETCH(bool, asItCame);
        QFETCH(int, count);
        QFETCH(double, area);
        const Rings out = RoadBuffer::clipToPerimeter(rings, perimeter);
        if (asItCame)
            QCOMPARE(out, rings);
        QCOMPARE(out.size(), count);
        double sum = 0;
        for (const Ring& r : out)
            sum += Geometria::area(r);
        QVERIFY2(std::abs(sum - area) < 1e-6, qPrintable(QString::number(sum, 'f', 9)));
    }
};

QTEST_APPLESS_MAIN(TestRoadBuffer)
#include "tst_roadbuffer.moc"
