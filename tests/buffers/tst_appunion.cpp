// The APP dialog's polygons against the same pieces united in two steps (each watercourse's round
// buffer filled on its own, then the buffers and the spring circles together) and clipped after:
// the dialog fills the strips in parts and unites them with the circles' own union, so its rings
// may differ from those only by the rounding of the crossings. With the union off, each strip is
// its watercourse's round buffer, point for point. Watercourses whose bends are tighter than the
// distance, several of them crossing, springs on and beside them, at UTM magnitudes.
#include "AppDialog.h"
#include "RealisticProperty.h"
#include "SettingsFolder.h"
#include "StandinDesenho.h"
#include "TestTools.h"

#include <QCheckBox>
#include <QtTest>

#include <cmath>
#include <memory>

using RoadBuffer::Ring;
using RoadBuffer::Rings;
using RealisticProperty::meander;

Q_DECLARE_METATYPE(RoadBuffer::Rings)

namespace {

constexpr double E0 = 500000.37;
constexpr double N0 = 7400000.91;

double totalArea(const Rings& rings)
{
    double sum = 0;
    for (const Ring& r : rings)
        sum += RoadBuffer::area(r);
    return sum;
}

}  // namespace

class TestAppUnion : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Standin::SettingsFolder> settings_;

private slots:
    void init() { settings_ = std::make_unique<Standin::SettingsFolder>(); }
    void cleanup() { settings_.reset(); }

    void polygons_data()
    {
        QTest::addColumn<QVector<QPointF>>("springs");
        QTest::addColumn<Rings>("streams");
        QTest::addColumn<bool>("unite");
        QTest::addColumn<bool>("clip");
        const Ring river = meander(1500, {E0 - 300, N0 + 400}, 0);
        const Ring crossing = meander(900, {E0 + 500, N0 - 200}, 1.4);
        const Ring gentle{{E0 + 100, N0 + 800}, {E0 + 400, N0 + 850}, {E0 + 700, N0 + 820}};
        const QVector<QPointF> springs{{E0 + 200, N0 + 420}, {E0 + 250, N0 + 300}, {E0 + 600, N0 + 700},
                                       {E0 + 640, N0 + 720}, {E0 + 900, N0 + 100}};
        for (bool unite : {true, false}) {
            for (bool clip : {false, true}) {
                const char* how = unite ? (clip ? "united, clipped" : "united") : (clip ? "apart, clipped" : "apart");
                QTest::addRow("one river, %s", how) << QVector<QPointF>() << Rings{river} << unite << clip;
                QTest::addRow("rivers crossing, a stream, springs, %s", how)
                    << springs << Rings{river, crossing, gentle} << unite << clip;
            }
        }
    }

    void polygons()
    {
        QFETCH(QVector<QPointF>, springs);
        QFETCH(Rings, streams);
        QFETCH(bool, unite);
        QFETCH(bool, clip);
        const Ring perimeter{{E0, N0}, {E0 + 1000, N0}, {E0 + 1000, N0 + 1000}, {E0, N0 + 1000}};
        Standin::Desenho drawing;
        drawing.putEntity(QStringLiteral("Perimetro"), perimeter + Ring{perimeter.first()});
        AppPlan plan;
        plan.springs = springs;
        plan.streams = streams;
        AppDialog dialog(&drawing, plan, QStringLiteral("Perimetro"), QStringLiteral("APP"));
        dialog.findChild<QCheckBox*>("appUnite")->setChecked(unite);
        dialog.findChild<QCheckBox*>("appClip")->setChecked(clip);
        const Rings got = dialog.appPolygons();

        const AppPlan p = dialog.plan();
        Rings strips;
        for (const Ring& s : streams)
            strips += RoadBuffer::roundBuffer(s, p.distance);
        const Rings pieces = p.springPieces() + strips;
        const Rings twoSteps = unite ? RoadBuffer::uniteOutlines(pieces) : pieces;
        const Rings expected = clip ? RoadBuffer::clipToPerimeter(twoSteps, {perimeter}) : twoSteps;
        if (!unite) {
            QVERIFY(TestTools::samePoints(got, expected));
            return;
        }
        QCOMPARE(got.size(), expected.size());
        const double a = totalArea(got), b = totalArea(expected);
        QVERIFY2(std::abs(a - b) <= 1e-9 * b, qPrintable(QStringLiteral("%1 m², in two steps %2 m²").arg(a, 0, 'f', 6).arg(b, 0, 'f', 6)));
        QCOMPARE(dialog.totalAreaM2(), a);
    }
};

QTEST_MAIN(TestAppUnion)
#include "tst_appunion.moc"
