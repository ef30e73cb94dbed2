// The cut of a line into runs before its buffer: the runs walk the whole line in order, joined
// at a shared point (round ends) or a shared segment (flat ends), none ends where it starts, and a
// line with nothing to cut stays whole. On a dense zigzag, a line out and back to its start, a
// square loop, a long smooth river, a GPS-shaken river and a tight spiral.
#include "formats/LineRuns.h"

#include <QtTest>

#include <cmath>
#include <random>

using Geometria::Cap;
using Geometria::Ring;
using Geometria::Rings;

Q_DECLARE_METATYPE(Geometria::Ring)

namespace {

constexpr double kPi = 3.14159265358979323846;

Ring moved(std::initializer_list<QPointF> local, const QPointF& o)
{
    Ring r;
    for (const QPointF& p : local)
        r << o + p;
    return r;
}

}  // namespace

class TestLineRuns : public QObject {
    Q_OBJECT

private slots:
    void runs_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("reach");
        QTest::addColumn<int>("ends");
        QTest::addColumn<bool>("whole");  // no cut expected
        const QPointF o(500000.37, 7400000.91);
        for (int ends : {int(Cap::Round), int(Cap::Flat)}) {
            const char* cap = ends == int(Cap::Round) ? "round" : "flat";
            Ring zigzag;
            for (int i = 0; i < 3000; ++i)
                zigzag << o + QPointF(0.01 * i, i % 2 ? 3.0 : 0.0);
            QTest::addRow("zigzag, %s", cap) << zigzag << 1.0 << ends << false;
            QTest::addRow("out and back to the start, %s", cap)
                << moved({{0, 0}, {20, 0}, {30, 12}, {20, 0}, {0, 0}}, o) << 30.0 << ends << false;
            QTest::addRow("square loop, %s", cap)
                << moved({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}}, o) << 20.0 << ends << false;
            QTest::addRow("short smooth line, %s", cap)
                << moved({{0, 0}, {50, 3}, {100, 0}, {150, -4}}, o) << 30.0 << ends << true;
            Ring river;
            for (int i = 0; i < 2000; ++i)
                river << o + QPointF(10.0 * i, 40 * std::sin(0.03 * i));
            QTest::addRow("long smooth river, %s", cap) << river << 30.0 << ends << false;
            // A GPS track's jitter (every vertex off by up to 0.3 m) on a river of 1.1 m steps:
            // each joint turns a little either way, so only the flat ends' summed turning cuts it.
            Ring shaky;
            std::mt19937 jitter(7);
            std::uniform_real_distribution<double> by(-0.3, 0.3);
            for (int i = 0; i < 250; ++i) {
                const double s = 1.1 * i;
                shaky << o + QPointF(s + by(jitter), 45 * std::sin(s / 70) + 8 * std::sin(s / 13) + by(jitter));
            }
            QTest::addRow("shaky river, %s", cap) << shaky << 30.0 << ends << (ends == int(Cap::Round));
            Ring spiral;
            for (int i = 0; i < 400; ++i)
                spiral << o + (5 + 0.02 * i) * QPointF(std::cos(i * kPi / 20), std::sin(i * kPi / 20));
            QTest::addRow("tight spiral, %s", cap) << spiral << 30.0 << ends << false;
            // Fewer segments than a run holds, nowhere folding back: only its turning cuts it.
            Ring coil;
            for (int i = 0; i < 250; ++i)
                coil << o + (3 + 0.01 * i) * QPointF(std::cos(i * kPi / 12), std::sin(i * kPi / 12));
            QTest::addRow("coil of 250 steps, %s", cap) << coil << 30.0 << ends << false;
        }
    }

    void runs()
    {
        QFETCH(Ring, line);
        QFETCH(double, reach);
        QFETCH(int, ends);
        QFETCH(bool, whole);
        const Cap cap = Cap(ends);
        const Rings runs = Geometria::runsOf(line, reach, cap);
        QVERIFY(!runs.isEmpty());
        if (whole) {
            QCOMPARE(runs, Rings{line});
            return;
        }
        QVERIFY2(runs.size() > 1, "nothing was cut");
        const int shared = cap == Cap::Round ? 1 : 2;
        Ring walked = runs.first();
        for (int k = 0; k < runs.size(); ++k) {
            const Ring& r = runs[k];
            QVERIFY(r.size() >= 2);
            QVERIFY(r.size() <= 257);
            if (r.size() >= 4)
                QVERIFY2(std::hypot(r.first().x() - r.last().x(), r.first().y() - r.last().y()) > Geometria::kSamePoint,
                         qPrintable(QStringLiteral("run %1 ends where it starts").arg(k)));
            if (k == 0)
                continue;
            // The next run starts with the end of the last one.
            QCOMPARE(r.mid(0, shared), runs[k - 1].mid(runs[k - 1].size() - shared));
            walked += r.mid(shared);
        }
        QCOMPARE(walked, line);
    }

    // Repeated and non-finite points are dropped as the buffers drop them.
    void cleaned()
    {
        const double nan = std::nan("");
        const Rings runs = Geometria::runsOf({{0, 0}, {0, 0}, {nan, 1}, {10, 0}, {10, 5e-7}, {20, 0}}, 5, Cap::Round);
        const Ring kept{{0, 0}, {10, 0}, {20, 0}};
        QCOMPARE(runs, Rings{kept});
        const Ring one{{3, 4}};
        QCOMPARE(Geometria::runsOf(one, 5, Cap::Round), Rings{one});
        QVERIFY(Geometria::runsOf({}, 5, Cap::Flat).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestLineRuns)
#include "tst_lineruns.moc"
