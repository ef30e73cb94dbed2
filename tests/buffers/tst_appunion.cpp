// The APP dialog's polygons against GEOS called here directly: its own buffers of the
// watercourses and the springs with arcs far finer than the 2 mm chords, united when "Unir tudo"
// is ticked (else each piece on its own), clipped to the perimeter when asked. The areas agree
// within a band of the chords' 2 mm along the outline, and the pieces are as many. Watercourses
// whose bends are tighter than the distance, several of them crossing, springs on and beside
// them, at UTM magnitudes.
#include "buffers/AppDialog.h"
#include "GeosOracle.h"
#include "RealisticProperty.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinDesenho.h"
#include "formats/Geometria.h"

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
        sum += Geometria::area(r);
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
        GeosOracle::Context g;
        QVector<GEOSGeometry*> pieces;
        for (const QPointF& spring : springs)
            pieces << g.buffer(g.point(spring), p.springRadius);
        for (const Ring& s : streams)
            pieces << g.buffer(g.line(s), p.distance);
        if (unite) {
            GEOSGeometry* all = nullptr;
            for (GEOSGeometry* piece : pieces)
                all = g.unite(all, piece);
            pieces = {all};
        }
        double expected = 0;
        for (GEOSGeometry* piece : pieces)
            expected += g.area(clip ? g.intersect(piece, g.polygon(perimeter)) : piece);
        double outline = 0;
        for (const Ring& r : got)
            outline += RoadBuffer::length(r + Ring{r.first()});
        const double a = totalArea(got);
        QVERIFY2(std::abs(a - expected) <= 0.002 * outline,
                 qPrintable(QStringLiteral("%1 m², GEOS %2 m²").arg(a, 0, 'f', 6).arg(expected, 0, 'f', 6)));
        if (!unite && !clip)
            QCOMPARE(got.size(), qsizetype(springs.size() + streams.size()));
        QCOMPARE(dialog.totalAreaM2(), a);
    }
};

QTEST_MAIN(TestAppUnion)
#include "tst_appunion.moc"
