// The road strip's area against the union of its pieces built one piece at a time: every segment's full-width rectangle and, at each joint, the wedge on the outer
// side of the turn up to the miter point (the chord where the miter reaches beyond 4 × the outer
// offset). The traces fold over themselves within the road's width, where one union of all the
// pieces at once has dropped a whole joint's wedge; at the origin and at UTM magnitudes, on the
// axis, along a side and as mixed traces, and through Inserir Estrada's own figure.
#include "standin/DrawingBuilder.h"
#include "GeosOracle.h"
#include "buffers/RoadBuffer.h"
#include "buffers/RoadDialog.h"
#include "standin/SettingsFolder.h"
#include "module/VerdantiInterno.h"
#include "formats/Geometria.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

using RoadBuffer::Ring;
using RoadBuffer::Rings;
using RoadBuffer::Side;

Q_DECLARE_METATYPE(RoadBuffer::Ring)
Q_DECLARE_METATYPE(RoadBuffer::Side)

namespace {

QPointF leftNormal(const QPointF& d)
{
    const double n = std::hypot(d.x(), d.y());
    return {-d.y() / n, d.x() / n};
}

double cross(const QPointF& a, const QPointF& b) { return a.x() * b.y() - a.y() * b.x(); }

// The road's pieces between the offsets lo and hi of each segment's left normal, the line given
// without repeated points.
QVector<Ring> pieces(const Ring& points, double lo, double hi, double limit)
{
    QVector<Ring> out;
    for (int k = 0; k + 1 < points.size(); ++k) {
        const QPointF n = leftNormal(points[k + 1] - points[k]);
        out << Ring{points[k] + lo * n, points[k + 1] + lo * n, points[k + 1] + hi * n, points[k] + hi * n};
    }
    for (int k = 1; k + 1 < points.size(); ++k) {
        const QPointF v = points[k], da = v - points[k - 1], db = points[k + 1] - v;
        const double w = cross(da, db);
        if (std::abs(w) < 1e-9 * std::hypot(da.x(), da.y()) * std::hypot(db.x(), db.y()))
            continue;
        const double d = w < 0 ? hi : lo;
        if (d == 0)
            continue;
        const QPointF corner = v + d * leftNormal(da), next = v + d * leftNormal(db);
        const QPointF miter = corner + cross(next - corner, db) / w * da;
        const QPointF m = miter - v;
        if (std::hypot(m.x(), m.y()) > limit)
            out << Ring{v, corner, next};
        else
            out << Ring{v, corner, miter, next};
    }
    return out;
}

// The polygons of an overlay's result, without the lines a sliver snapped flat leaves, which the
// next overlay would refuse; takes the geometry.
GEOSGeometry* polygonsOnly(GEOSContextHandle_t h, GEOSGeometry* g)
{
    if (!g || GEOSGeomTypeId_r(h, g) != GEOS_GEOMETRYCOLLECTION)
        return g;
    std::vector<GEOSGeometry*> polygons;
    for (int i = 0; i < GEOSGetNumGeometries_r(h, g); ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
        if (GEOSGeomTypeId_r(h, part) == GEOS_POLYGON)
            polygons.push_back(GEOSGeom_clone_r(h, part));
        else if (GEOSGeomTypeId_r(h, part) == GEOS_MULTIPOLYGON)
            for (int k = 0; k < GEOSGetNumGeometries_r(h, part); ++k)
                polygons.push_back(GEOSGeom_clone_r(h, GEOSGetGeometryN_r(h, part, k)));
    }
    GEOSGeom_destroy_r(h, g);
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(), unsigned(polygons.size()));
}

// The area of the pieces united one after another, each step on GEOS's snap-rounding overlay at
// a 1e-9 m grid around the first piece's first corner: one step at a time on the floating-point
// overlay goes wrong too, on other traces than the union of all at once.
double unionOneAtATime(const QVector<Ring>& rings)
{
    if (rings.isEmpty())
        return 0;
    const QPointF origin = rings.first().first();
    GeosOracle::Context geos;
    GEOSContextHandle_t h = geos.handle();
    GEOSGeometry* all = nullptr;
    for (Ring r : rings) {
        for (QPointF& p : r)
            p -= origin;
        GEOSGeometry* p = geos.polygon(r);
        if (!all) {
            all = p;
            continue;
        }
        GEOSGeometry* u = GEOSUnionPrec_r(h, all, p, 1e-9);
        GEOSGeom_destroy_r(h, all);
        GEOSGeom_destroy_r(h, p);
        all = polygonsOnly(h, u);
        if (!all)
            return -1;
    }
    return geos.area(all);
}

double stripOracle(const Ring& line, double width, Side side)
{
    const double lo = side == RoadBuffer::Axis ? -width / 2 : side == RoadBuffer::Left ? 0.0 : -width;
    const double hi = side == RoadBuffer::Axis ? width / 2 : side == RoadBuffer::Left ? width : 0.0;
    return unionOneAtATime(pieces(line, lo, hi, 4 * (side == RoadBuffer::Axis ? width / 2 : width)));
}

double areaOf(const Rings& rings)
{
    double sum = 0;
    for (const Ring& r : rings)
        sum += Geometria::area(r);
    return sum;
}

// A trace of short steps in random directions, folding over itself within the road's width.
Ring randomTrace(std::mt19937& rng, int points, double maxStep, const QPointF& at)
{
    std::uniform_real_distribution<double> step(0.1, maxStep), turn(-M_PI, M_PI);
    Ring line{at};
    double heading = turn(rng);
    for (int i = 1; i < points; ++i) {
        heading += turn(rng) * 0.8;
        const double s = step(rng);
        line << line.last() + QPointF(s * std::cos(heading), s * std::sin(heading));
    }
    return line;
}

Ring fixture()
{
    QFile f(QStringLiteral(VERDANTI_TEST_DATA "/road-union-lost.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    Ring line;
    for (const QJsonValue& p : QJsonDocument::fromJson(f.readAll()).array())
        line << QPointF(p.toArray().at(0).toDouble(), p.toArray().at(1).toDouble());
    return line;
}

const QPointF kUtm(500000.0, 7400000.0);

QString figures(double got, double expected)
{
    return QStringLiteral("%1 m², one piece at a time %2 m²").arg(got, 0, 'f', 6).arg(expected, 0, 'f', 6);
}

}  // namespace

class TestRoadUnion : public QObject {
    Q_OBJECT

private slots:
    // The trace whose one-call union lost a joint's wedge: 131.7303 m², at the origin as drawn and
    // moved to UTM.
    void fixtureTrace_data()
    {
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("origin") << QPointF(0, 0);
        QTest::newRow("UTM") << kUtm;
    }

    void fixtureTrace()
    {
        QFETCH(QPointF, shift);
        Ring line = fixture();
        QCOMPARE(line.size(), 15);
        for (QPointF& p : line)
            p += shift;
        const double got = areaOf(RoadBuffer::roadPolygons(line, 8, RoadBuffer::Axis));
        const double expected = stripOracle(line, 8, RoadBuffer::Axis);
        QVERIFY2(std::abs(expected - 131.7303) < 5e-5, qPrintable(figures(got, expected)));
        QVERIFY2(std::abs(got - expected) < 1e-6, qPrintable(figures(got, expected)));
    }

    // Inserir Estrada on that trace, on the axis at the default 8 m, shows and writes the whole road.
    void fixtureInDialog()
    {
        Standin::SettingsFolder settings;
        verdantiSettings().setValue("Estrada/lado", 0);
        Standin::DrawingBuilder b;
        b.zone(23);
        auto d = b.build();
        RoadDialog dlg(d.get(), fixture(), "Perimetro", nullptr, {0, 0, 0});
        QVERIFY2(std::abs(dlg.totalAreaM2() - 131.7303) < 5e-5, qPrintable(QString::number(dlg.totalAreaM2(), 'f', 6)));
        auto* info = dlg.findChild<QLabel*>("roadInfo");
        QVERIFY(info);
        QCOMPARE(info->text(), QStringLiteral("Prévia no desenho (laranja) · Área: <b>0,0132 ha</b> (131,7 m²)"));
    }

    // Seeded random roads at each side, at the origin and at UTM. The strip's rings merge points
// within a millimetre, which moves its area by up to a few thousandths of a square metre; a
// union gone wrong loses or adds whole wedges.
    void randomRoads_data()
    {
        QTest::addColumn<QPointF>("shift");
        QTest::addColumn<Side>("side");
        QTest::addColumn<double>("width");
        for (const auto& [name, shift] : {std::pair{"origin", QPointF(0, 0)}, std::pair{"UTM", kUtm}}) {
            QTest::addRow("%s, axis, 8 m", name) << shift << RoadBuffer::Axis << 8.0;
            QTest::addRow("%s, left, 6 m", name) << shift << RoadBuffer::Left << 6.0;
            QTest::addRow("%s, right, 12 m", name) << shift << RoadBuffer::Right << 12.0;
        }
    }

    void randomRoads()
    {
        QFETCH(QPointF, shift);
        QFETCH(Side, side);
        QFETCH(double, width);
        std::mt19937 rng(41);
        int wrong = 0;
        QString first;
        for (int i = 0; i < 150; ++i) {
            const Ring line = randomTrace(rng, 15, width / 4, shift);
            const double got = areaOf(RoadBuffer::roadPolygons(line, width, side));
            const double expected = stripOracle(line, width, side);
            if (std::abs(got - expected) > 1e-4 * expected) {
                if (wrong++ == 0)
                    first = QStringLiteral("road %1: ").arg(i) + figures(got, expected);
            }
        }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of 150 roads wrong; first %2").arg(wrong).arg(first)));
    }

    // Mixed traces, stretches on the axis and along either side, at 12 m: the strip of their
    // centre line.
    void mixedTraces_data()
    {
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("origin") << QPointF(0, 0);
        QTest::newRow("UTM") << kUtm;
    }

    void mixedTraces()
    {
        QFETCH(QPointF, shift);
        std::mt19937 rng(43);
        std::uniform_int_distribution<int> pick(0, 2);
        int wrong = 0;
        QString first;
        for (int i = 0; i < 300; ++i) {
            const Ring line = randomTrace(rng, 12, 10, shift);
            QVector<Side> sides;
            for (int k = 0; k + 1 < line.size(); ++k)
                sides << Side(pick(rng));
            const Ring axis = RoadBuffer::axisOfMixed(line, sides, 12);
            if (axis.size() < 2)
                continue;
            Ring cleanAxis{axis.first()};
            for (const QPointF& p : axis)
                if (std::hypot(p.x() - cleanAxis.last().x(), p.y() - cleanAxis.last().y()) > 1e-6)
                    cleanAxis << p;
            if (cleanAxis.size() < 2)
                continue;
            const double got = areaOf(RoadBuffer::roadPolygons(axis, 12, RoadBuffer::Axis));
            const double expected = stripOracle(cleanAxis, 12, RoadBuffer::Axis);
            if (std::abs(got - expected) > 1e-4 * expected) {
                if (wrong++ == 0)
                    first = QStringLiteral("trace %1: ").arg(i) + figures(got, expected);
            }
        }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of 300 traces wrong; first %2").arg(wrong).arg(first)));
    }
};

QTEST_MAIN(TestRoadUnion)
#include "tst_roadunion.moc"
