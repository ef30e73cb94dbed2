// The land-use table computation: rows and figures on small rectangle drawings
// at UTM magnitudes, and the realistic property against GEOS.
#include "landuse/LandTable.h"
#include "RealisticProperty.h"
#include "TestTools.h"

#include <QtTest>

#include <geos_c.h>

#include <functional>
#include <limits>

using LandTable::Config;
using LandTable::OtherRow;
using UsageTable::Input;
using UsageTable::Ring;

// QTest::addColumn and QFETCH carry values as QVariant, which needs these types declared as
// metatypes; the macro specializes a Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(UsageTable::Input)
Q_DECLARE_METATYPE(LandTable::Config)

namespace {

// At this corner a product of raw coordinates is about 3.7e12, where neighbouring doubles lie
// about 0.0005 apart, so the small rectangles also exercise the loss of digits that real drawings
// bring.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// A rectangle of w × h metres whose lower left corner lies dx, dy metres from the origin corner.
Ring rect(double dx, double dy, double w, double h)
{
    const double x = E0 + dx, y = N0 + dy;
    // The last point repeats the first, which is what makes the ring closed; a case that wants an
    // open outline removes it again.
    return {QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h), QPointF(x, y)};
}

// Collects the input of one case through chained add calls, keeping the polylines and the two
// layer lists in step.
struct Drawing {
    Input in;
    Drawing& add(const QString& layer, const Ring& ring, bool on = true)
    {
        in.polylines.append(UsageTable::Polyline{ring, layer});
        if (!in.layers.contains(layer))
            in.layers << layer;
        // A layer is on as soon as one of its polylines was added with on set; a later add with on
        // false does not switch it off again.
        if (on && !in.layersOn.contains(layer))
            in.layersOn << layer;
        return *this;
    }
};

QString num(double v)
{
    QString s = QString::number(v, 'f', 6);
    // A tiny negative such as -1e-9 prints as "-0.000000"; folding it into plain zero keeps
    // rounding noise from failing a text comparison.
    return s == QLatin1String("-0.000000") ? QStringLiteral("0.000000") : s;
}

// A table row as one tab-separated text, used for both the expected and the computed rows, so that
// a mismatch shows the whole row in the failure message. Areas and percentages agree to six
// decimals there.
QString row(int kind, const QString& label, const QString& key, double area, double pct, bool automatic,
            bool overridden, const QStringList& layers = {})
{
    return QStringList{QString::number(kind), label, key, num(area), num(pct), QString::number(automatic),
                       QString::number(overridden), layers.join(QLatin1Char(';'))}
        .join(QLatin1Char('\t'));
}

QString header(const QString& section)
{
    // Area and percentage of -1 stand for a row without figures, and the empty key for a row that
    // cannot be given a manual value.
    return row(0, section, QString(), -1, -1, false, false);
}

QString note(const QString& label)
{
    return row(2, label, QString(), -1, -1, false, false);
}

// The expected scalar figures in the text form fieldsOf gives a result, so one comparison covers
// all nine and the message names the one that differs.
QString fields(double drawing, double real, double base, double diff, double classified, double residual,
               double remaining, int open, bool byRule)
{
    return QStringLiteral("drawingHa=%1 realHa=%2 baseHa=%3 diffHa=%4 classifiedHa=%5 residualHa=%6 remainingHa=%7 "
                          "openPolylines=%8 rlByRule=%9")
        .arg(num(drawing), num(real), num(base), num(diff), num(classified), num(residual), num(remaining))
        .arg(open)
        .arg(byRule);
}

QString fieldsOf(const LandTable::Result& r)
{
    return fields(r.drawingHa, r.realHa, r.baseHa, r.diffHa, r.classifiedHa, r.residualHa, r.remainingHa,
                  r.openPolylines, r.rlByRule);
}

// These texts are compared letter by letter, accents included. RL, APP, VN, PASTO and AGRI serve
// both as layer names in the drawings and as names in the expected table.
const QString RL = QStringLiteral("Reserva Legal");
const QString APP = QStringLiteral("APP");
const QString OUT = QStringLiteral("Outras Feições");
const QString VN = QStringLiteral("Vegetação Nativa");
const QString PASTO = QStringLiteral("Pasto");
const QString AGRI = QStringLiteral("Área Agricultável");
const QString RULE20 = QStringLiteral("Reserva Legal (20% — Lei nº 12.651/2012)");
const QString REQUIRED20 = QStringLiteral("Reserva Legal exigida (20% — Lei 12.651/2012)");
const QString VN_OUT = QStringLiteral("Vegetação Nativa (fora da RL e da APP)");
const QString TOTAL_ALL = QStringLiteral("Total classificado (Reserva Legal + APP + Outras Feições)");

// The areas are passed as percentages too, which holds only for a base of 100 ha or for zero
// areas; a case with another base needs its own rows once APP is not empty.
QStringList appRows(double com, double sem, double total, bool totalOverridden = false, bool comOverridden = false)
{
    return {header(APP), row(1, QStringLiteral("APP com Vegetação"), QStringLiteral("app.com"), com, com, true, comOverridden, {APP}),
            row(1, QStringLiteral("APP sem Vegetação (a recompor)"), QStringLiteral("app.sem"), sem, sem, true, false, {APP}),
            row(1, QStringLiteral("APP Total"), QStringLiteral("app.total"), total, total, false, totalOverridden, {APP})};
}

// Replaces the default rows of other features by one row per name, each fed by the layer of the
// same name. An empty list leaves the table without such rows.
Config withOthers(const QStringList& names)
{
    Config c;
    c.others.clear();
    for (const QString& n : names)
        c.others.append(OtherRow{n, {n}});
    return c;
}

// The realistic property; under the sanitizer, with a quarter of its vertices, so that every
// function still ends well within the watchdog there. The layout and overlaps are the same.
Input realistic()
{
    return RealisticProperty::make(TestTools::kSanitized ? 4 : 1);
}

// GEOS, for the areas of the realistic property.
struct Geos {
    // The context every GEOS call of the test goes through. Geometries made with it have to be
    // destroyed before this object goes, as the destructor closes the context.
    GEOSContextHandle_t h = GEOS_init_r();
    ~Geos() { GEOS_finish_r(h); }

    GEOSGeometry* polygon(const Ring& ring)
    {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(ring.size()), 2);
        for (int i = 0; i < ring.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), ring[i].x(), ring[i].y());
        // The ring takes over the coordinate sequence and the polygon takes over the ring, so
        // nothing is freed here and the caller owns just the polygon.
        return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    }
    // The union of the closed polylines of the named layers that are switched on.
    GEOSGeometry* layers(const Input& in, const QStringList& names)
    {
        std::vector<GEOSGeometry*> parts;
        for (const UsageTable::Polyline& p : in.polylines) {
            // Layer names must match exactly here, without the normalizing the table does. Four
            // points are the least a closed ring can have, a triangle and its closing copy; open
            // outlines are left out as they have no area.
            if (names.contains(p.layer) && in.layersOn.contains(p.layer) && p.points.size() >= 4 &&
                p.points.first() == p.points.last())
                parts.push_back(polygon(p.points));
        }
        // The collection takes over the parts but not the array, so destroying it below frees each
        // polygon once. With no matching polyline it is an empty collection, whose union has area
        // zero.
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
        return u;
    }
    // Leaves the geometry with the caller, for those that are measured and then used again.
    double ha(const GEOSGeometry* g)
    {
        double a = 0;
        GEOSArea_r(h, g, &a);
        return a / 10000.0;
    }
    // Measures a geometry and destroys it, so the result of a GEOS call can be passed in directly.
    // A geometry still needed afterwards goes through ha instead.
    double haOf(GEOSGeometry* g)
    {
        const double a = ha(g);
        GEOSGeom_destroy_r(h, g);
        return a;
    }
};


// Every figure of a result, each double to the last bit (17 significant digits
// read back to the same double), so two results compare equal only when identical.
QString exactly(const LandTable::Result& r)
{
    auto d = [](double v) { return QString::number(v, 'g', 17); };
    QStringList out;
    for (const LandTable::Line& l : r.lines)
        out << QStringList{QString::number(l.kind), l.label, l.key, d(l.areaHa), d(l.percent),
                           QString::number(l.automatic), QString::number(l.overridden), l.layers.join(QLatin1Char(';'))}
                   .join(QLatin1Char('\t'));
    for (const LandTable::Overlap& o : r.overlaps)
        out << o.nameA + QLatin1Char('|') + o.nameB + QLatin1Char('|') + d(o.areaHa);
    out << QStringList{d(r.drawingHa), d(r.realHa), d(r.baseHa), d(r.diffHa), d(r.classifiedHa), d(r.residualHa),
                       d(r.remainingHa), QString::number(r.openPolylines), QString::number(r.rlByRule)}
               .join(QLatin1Char(' '));
    return out.join(QLatin1Char('\n'));
}

using ConfigEdit = std::function<void(Config&)>;
using DrawingEdit = std::function<void(Input&)>;

// The index of the n-th polyline on the layer.
int polylineOn(const Input& in, const QString& layer, int n)
{
    for (int i = 0; i < in.polylines.size(); ++i) {
        // n counts from zero and goes down only on a matching layer, because && skips the
        // decrement otherwise: with n = 2 the first two matches bring it to 0 and the third is
        // returned.
        if (in.polylines[i].layer == layer && n-- == 0)
            return i;
    }
    // The callers use the result as an index at once, so the drawing must hold at least n + 1
    // polylines on the layer they ask for.
    return -1;
}

}  // namespace

// The function types are metatypes as well, so that a data row can carry an edit to be applied to
// a configuration or a drawing.
Q_DECLARE_METATYPE(ConfigEdit)
Q_DECLARE_METATYPE(DrawingEdit)

namespace {
}  // namespace

// Checks LandTable::compute in three ways: against figures worked out by hand, against GEOS, and,
// with a Cache, against a computation without one. Each slot ending in _data fills the rows for
// the test of the same name, which Qt Test runs once per row.
class TstCompute : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void realisticAgainstGeos();
    void unmeasurableVertices_data();
    void unmeasurableVertices();
    void recomputeAfterRuleEdit_data();
    void recomputeAfterRuleEdit();
    void changedDrawing_data();
    void changedDrawing();
    void cacheKeepsWork_data();
    void cacheKeepsWork();
    void cacheTakesOnlyWhatChanged();
};

void TstCompute::table_data()
{
    // The values streamed into each newRow below must follow the order and the exact types of
    // these columns.
    QTest::addColumn<Input>("input");
    QTest::addColumn<Config>("config");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("figures");
    QTest::addColumn<QStringList>("overlaps");

    // With 100 ha as the base one hectare is one percent, which is why most expected rows carry
    // the same number twice.
    const Ring perimeter = rect(0, 0, 1000, 1000);  // 100 ha

    {
        // 25 ha of vegetation, 10 of them in a 20 ha APP; 20 % rule.
        Drawing d;
        // The vegetation covers x 0 to 500 and APP x 300 to 700, both 500 m high, so they share
        // 200 × 500 m = 10 ha. The rule asks for 20 ha and finds 15, and the total is 15 + 20 + 40
        // = 75.
        d.add(QStringLiteral("Perimetro"), perimeter).add(VN, rect(0, 0, 500, 500)).add(APP, rect(300, 0, 400, 500))
            .add(PASTO, rect(0, 600, 1000, 400));
        const Config c = withOthers({PASTO});
        QTest::newRow("rule, vegetation in APP discounted")
            << d.in << c
            << QStringList{header(RL), row(1, RULE20, QStringLiteral("rl.regra"), 15, 15, true, false, {VN}),
                           note(QStringLiteral("⚠ VN em APP excluída da RL: 10,0000 ha | VN efetiva usada: 15,0000 ha")),
                           row(3, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QString(), 5, 5, false, false)}
                   + appRows(10, 10, 20)
                   + QStringList{header(OUT), row(1, VN_OUT, QStringLiteral("out.vn"), 0, 0, true, false, {VN}),
                                 row(1, PASTO, QStringLiteral("out.pasto"), 40, 40, false, false, {PASTO}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 40, 40, false, false),
                                 row(6, TOTAL_ALL, QString(), 75, 75, false, false)}
            << fields(100, 0, 100, 0, 75, 25, 25, 0, true) << QStringList();

        // The reserve of 20 ha finds only 15 ha outside APP: 5 ha of it lie in
        // APP and are counted once (VN ∪ APP covers 35 ha, not 40).
        Config keep = c;
        // With the vegetation in APP kept, 25 ha are on offer and the full 20 ha are reached, so
        // the deficit row goes. The total is 20 + 20 + 40 less the 5 ha shared, again 75.
        keep.discountAppVeg = false;
        QTest::newRow("rule, vegetation in APP kept, counted once")
            << d.in << keep
            << QStringList{header(RL), row(1, RULE20, QStringLiteral("rl.regra"), 20, 20, true, false, {VN}),
                           note(QStringLiteral("ℹ APP dentro da Reserva Legal: 5,0000 ha (contada uma vez no total)"))}
                   + appRows(10, 10, 20)
                   + QStringList{header(OUT), row(1, VN_OUT, QStringLiteral("out.vn"), 0, 0, true, false, {VN}),
                                 row(1, PASTO, QStringLiteral("out.pasto"), 40, 40, false, false, {PASTO}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 40, 40, false, false),
                                 row(6, TOTAL_ALL, QString(), 75, 75, false, false)}
            << fields(100, 0, 100, 0, 75, 25, 25, 0, true) << QStringList();
    }
    {
        // Drawn reserve of 25 ha inside 30 ha of vegetation; the pasture layer
        // is spelled in capitals and still found.
        Drawing d;
        // The reserve lies wholly in the vegetation, so 30 - 25 = 5 ha of it go to the other
        // features. These come to 5 + 28 = 33, and the total is 25 + 20 + 33 = 78.
        d.add(QStringLiteral("Perimetro"), perimeter).add(RL, rect(0, 0, 500, 500)).add(VN, rect(0, 0, 600, 500))
            .add(APP, rect(800, 0, 200, 1000)).add(QStringLiteral("PASTO"), rect(0, 600, 700, 400));
        QTest::newRow("drawn, surplus")
            << d.in << withOthers({PASTO})
            << QStringList{header(RL),
                           row(1, QStringLiteral("Reserva Legal desenhada"), QStringLiteral("rl.desenhada"), 25, 25, false, false, {RL}),
                           row(1, REQUIRED20, QString(), 20, 20, true, false),
                           row(4, QStringLiteral("Excedente de Reserva Legal"), QString(), 5, 5, false, false)}
                   + appRows(0, 20, 20)
                   + QStringList{header(OUT), row(1, VN_OUT, QStringLiteral("out.vn"), 5, 5, true, false, {VN}),
                                 row(1, PASTO, QStringLiteral("out.pasto"), 28, 28, false, false, {PASTO}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 33, 33, false, false),
                                 row(6, TOTAL_ALL, QString(), 78, 78, false, false)}
            << fields(100, 0, 100, 0, 78, 22, 22, 0, false) << QStringList();
    }
    {
        Drawing d;
        // A reserve of 15 ha against the 20 required, and 60 ha of pasture. No vegetation is
        // drawn, and the expected table then has no out.vn row at all, where a drawn layer with
        // nothing left outside keeps its row at zero.
        d.add(QStringLiteral("Perimetro"), perimeter).add(RL, rect(0, 0, 300, 500)).add(PASTO, rect(400, 0, 600, 1000));
        const Config c = withOthers({PASTO});
        const QStringList tail = appRows(0, 0, 0) + QStringList{header(OUT),
                                 row(1, PASTO, QStringLiteral("out.pasto"), 60, 60, false, false, {PASTO}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 60, 60, false, false)};
        QTest::newRow("drawn, deficit")
            << d.in << c
            << QStringList{header(RL),
                           row(1, QStringLiteral("Reserva Legal desenhada"), QStringLiteral("rl.desenhada"), 15, 15, false, false, {RL}),
                           row(1, REQUIRED20, QString(), 20, 20, true, false),
                           row(3, QStringLiteral("⚠ Déficit de Reserva Legal"), QString(), 5, 5, false, false)}
                   + tail + QStringList{row(6, TOTAL_ALL, QString(), 75, 75, false, false)}
            << fields(100, 0, 100, 0, 75, 25, 25, 0, false) << QStringList();

        // A typed reserve area decides surplus and total; the requirement stays the law's.
        Config typed = c;
        // 22 ha typed over 15 measured give a surplus of 2 and a total of 22 + 60 = 82, so the
        // residual falls to 18. The remaining area stays at 25, because it comes from the shapes
        // and not from the rows.
        typed.overrides.insert(QStringLiteral("rl.desenhada"), 22);
        // Headers, totals and the required row have an empty key; a manual value stored under the
        // empty key must not land on any of them.
        typed.overrides.insert(QString(), 99);
        QTest::newRow("drawn, manual value turns deficit into surplus")
            << d.in << typed
            << QStringList{header(RL),
                           row(1, QStringLiteral("Reserva Legal desenhada"), QStringLiteral("rl.desenhada"), 22, 22, false, true, {RL}),
                           row(1, REQUIRED20, QString(), 20, 20, true, false),
                           row(4, QStringLiteral("Excedente de Reserva Legal"), QString(), 2, 2, false, false)}
                   + tail + QStringList{row(6, TOTAL_ALL, QString(), 82, 82, false, false)}
            << fields(100, 0, 100, 0, 82, 18, 25, 0, false) << QStringList();
    }
    {
        Drawing d;
        // Reserve and APP share x 400 to 500 up to 500 m, 5 ha. Together they take 30 of the 50 ha
        // of vegetation, leaving 20 for the other features, and the total is 25 + 20 + 20 - 5 =
        // 60.
        d.add(QStringLiteral("Perimetro"), perimeter).add(RL, rect(0, 0, 500, 500)).add(APP, rect(400, 0, 200, 1000))
            .add(VN, rect(0, 0, 1000, 500));
        QTest::newRow("drawn, APP inside the reserve")
            << d.in << withOthers({})
            << QStringList{header(RL),
                           row(1, QStringLiteral("Reserva Legal desenhada"), QStringLiteral("rl.desenhada"), 25, 25, false, false, {RL}),
                           row(1, REQUIRED20, QString(), 20, 20, true, false),
                           row(4, QStringLiteral("Excedente de Reserva Legal"), QString(), 5, 5, false, false),
                           note(QStringLiteral("ℹ APP dentro da Reserva Legal: 5,0000 ha (contada uma vez no total)"))}
                   + appRows(10, 10, 20)
                   + QStringList{header(OUT), row(1, VN_OUT, QStringLiteral("out.vn"), 20, 20, true, false, {VN}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 20, 20, false, false),
                                 row(6, TOTAL_ALL, QString(), 60, 60, false, false)}
            << fields(100, 0, 100, 0, 60, 40, 40, 0, false) << QStringList();
    }
    {
        // APP of 10 ha, 7 of them with vegetation; the reserve section is off.
        Drawing d;
        d.add(QStringLiteral("Perimetro"), perimeter).add(APP, rect(0, 0, 100, 1000)).add(VN, rect(0, 0, 100, 700));
        Config c = withOthers({});
        // Without the reserve section its rows are gone, the grand total is labelled without it,
        // and rlByRule is expected false.
        c.includeRl = false;
        c.overrides.insert(QStringLiteral("app.com"), 5);
        const QString total = QStringLiteral("Total classificado (APP + Outras Feições)");
        const QStringList out = {header(OUT), row(1, VN_OUT, QStringLiteral("out.vn"), 0, 0, true, false, {VN}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 0, 0, false, false)};
        // The typed 5 ha replace the measured 7 and the total follows as 5 + 3 = 8. The residual
        // becomes 92, while the remaining area still sees the 10 ha drawn and stays at 90.
        QTest::newRow("manual APP with vegetation changes the APP total")
            << d.in << c << appRows(5, 3, 8, false, true) + out + QStringList{row(6, total, QString(), 8, 8, false, false)}
            << fields(100, 0, 100, 0, 8, 92, 90, 0, false) << QStringList();
        // The row above holds its own copy of the configuration, so c can be extended for the next
        // one. The typed 12 ha now win over the sum 5 + 3.
        c.overrides.insert(QStringLiteral("app.total"), 12);
        c.overrides.insert(QStringLiteral("rl.regra"), 50);  // no such row here
        QTest::newRow("manual APP total wins")
            << d.in << c << appRows(5, 3, 12, true, true) + out + QStringList{row(6, total, QString(), 12, 12, false, false)}
            << fields(100, 0, 100, 0, 12, 88, 90, 0, false) << QStringList();
    }
    {
        Drawing d;
        // 10 ha of vegetation where 20 are required: the reserve takes all of it, and nothing is
        // left for the vegetation row among the other features.
        d.add(QStringLiteral("Perimetro"), perimeter).add(VN, rect(0, 0, 200, 500));
        Config c = withOthers({});
        // Both cases share this table; only the reserve value, its manual flag and the grand total
        // change, while the deficit stays at 10.
        auto rows = [](double rule, bool typed, double total) {
            return QStringList{header(RL), row(1, RULE20, QStringLiteral("rl.regra"), rule, rule, true, typed, {VN}),
                               row(3, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QString(), 10, 10, false, false)}
                + appRows(0, 0, 0)
                + QStringList{header(OUT), row(1, VN_OUT, QStringLiteral("out.vn"), 0, 0, true, false, {VN}),
                              row(5, QStringLiteral("Total Outras Feições"), QString(), 0, 0, false, false),
                              row(6, TOTAL_ALL, QString(), total, total, false, false)};
        };
        QTest::newRow("rule, deficit from missing vegetation")
            << d.in << c << rows(10, false, 10) << fields(100, 0, 100, 0, 10, 90, 90, 0, true) << QStringList();
        // The deficit compares the requirement with the vegetation measured, not typed.
        c.overrides.insert(QStringLiteral("rl.regra"), 12);
        QTest::newRow("rule, manual value keeps the measured deficit")
            << d.in << c << rows(12, true, 12) << fields(100, 0, 100, 0, 12, 88, 90, 0, true) << QStringList();
    }
    {
        // Agriculture and pasture overlap by 10 ha, 5 of them inside APP; the
        // exotic patch overlaps both only inside APP; the built area is on a
        // switched-off layer; one pasture outline was left open.
        Drawing d;
        // Agriculture and pasture each have 30 ha, 5 of them in APP, hence 25 in each row. The
        // strip x 400 to 500 counts in both rows, so the residual is 40 while 45 ha are truly
        // uncovered; the difference is the 5 ha overlap.
        d.add(QStringLiteral("Perimetro"), perimeter).add(APP, rect(500, 0, 100, 1000)).add(AGRI, rect(400, 0, 600, 500))
            .add(PASTO, rect(0, 0, 600, 500)).add(QStringLiteral("Vegetação Exótica"), rect(520, 100, 60, 100))
            .add(QStringLiteral("Área Construída"), rect(0, 700, 100, 100), false);
        Ring open = rect(0, 800, 50, 50);
        // Without its closing copy the outline adds nothing to the pasture row, but it is counted
        // in openPolylines.
        open.removeLast();
        d.add(PASTO, open);
        QTest::newRow("overlaps between other features")
            << d.in << withOthers({AGRI, PASTO, QStringLiteral("Vegetação Exótica"), QStringLiteral("Área Construída")})
            << QStringList{header(RL), row(1, RULE20, QStringLiteral("rl.regra"), 0, 0, true, false, {VN}),
                           row(3, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QString(), 20, 20, false, false)}
                   + appRows(0, 10, 10)
                   + QStringList{header(OUT),
                                 row(1, AGRI, QStringLiteral("out.area agricultavel"), 25, 25, false, false, {AGRI}),
                                 row(1, PASTO, QStringLiteral("out.pasto"), 25, 25, false, false, {PASTO}),
                                 row(1, QStringLiteral("Vegetação Exótica"), QStringLiteral("out.vegetacao exotica"), 0, 0, false,
                                     false, {QStringLiteral("Vegetação Exótica")}),
                                 row(1, QStringLiteral("Área Construída"), QStringLiteral("out.area construida"), 0, 0, false,
                                     false, {QStringLiteral("Área Construída")}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 50, 50, false, false),
                                 row(6, TOTAL_ALL, QString(), 60, 60, false, false)}
            << fields(100, 0, 100, 0, 60, 40, 45, 1, true)
            << QStringList{QStringLiteral("Área Agricultável|Pasto|Área Agricultável|Pasto|5.000000")};
    }
    {
        // The rows shared by the two cases without any visible polyline. With a base of zero
        // nothing is required, so there is no deficit row, and the percentages are expected as 0
        // rather than as a division by zero.
        QStringList rows = {header(RL), row(1, RULE20, QStringLiteral("rl.regra"), 0, 0, true, false, {VN})};
        rows += appRows(0, 0, 0);
        rows << header(OUT);
        for (const OtherRow& o : Config::defaultOthers())
            rows << row(1, o.name, QStringLiteral("out.") + UsageTable::normalize(o.name), 0, 0, false, false, o.layers);
        rows << row(5, QStringLiteral("Total Outras Feições"), QString(), 0, 0, false, false)
             << row(6, TOTAL_ALL, QString(), 0, 0, false, false);
        // The remaining area is -1 when there is no perimeter to measure it in, which tells it
        // apart from a perimeter that is fully covered.
        QTest::newRow("empty drawing, default configuration")
            << Input() << Config() << rows << fields(0, 0, 0, 0, 0, 0, -1, 0, true) << QStringList();

        // Every layer switched off: nothing is seen, nothing counted as open.
        Drawing d;
        d.add(QStringLiteral("Perimetro"), perimeter, false).add(PASTO, rect(0, 0, 10, 10), false);
        Ring open = rect(0, 0, 10, 10);
        open.removeLast();
        d.add(PASTO, open, false);
        QTest::newRow("every layer off") << d.in << Config() << rows << fields(0, 0, 0, 0, 0, 0, -1, 0, true) << QStringList();
    }
    {
        Drawing d;
        d.add(QStringLiteral("Perimetro"), perimeter).add(PASTO, rect(0, 0, 450, 1000));
        Config c = withOthers({PASTO});
        // The percentages now refer to 90 ha: the 45 ha of pasture are 50 percent and the
        // requirement is 18 ha. The difference is 100 - 90 = 10 and the residual 90 - 45 = 45,
        // while the remaining 55 ha are measured in the drawn perimeter.
        c.realHa = 90;
        const QStringList appZero = appRows(0, 0, 0);
        QTest::newRow("document area is the base")
            << d.in << c
            << QStringList{header(RL), row(1, RULE20, QStringLiteral("rl.regra"), 0, 0, true, false, {VN}),
                           row(3, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QString(), 18, 20, false, false)}
                   + appZero
                   + QStringList{header(OUT), row(1, PASTO, QStringLiteral("out.pasto"), 45, 50, false, false, {PASTO}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 45, 50, false, false),
                                 row(6, TOTAL_ALL, QString(), 45, 50, false, false)}
            << fields(100, 90, 90, 10, 45, 45, 55, 0, true) << QStringList();

        Drawing noPerimeter;
        noPerimeter.add(PASTO, rect(0, 0, 100, 100));
        // The base of 50 ha holds even without a perimeter: 1 ha of pasture is 2 percent, the
        // difference is 0 - 50 = -50 and the residual 49. The remaining area cannot be measured
        // and is -1.
        c.realHa = 50;
        QTest::newRow("document area without perimeter")
            << noPerimeter.in << c
            << QStringList{header(RL), row(1, RULE20, QStringLiteral("rl.regra"), 0, 0, true, false, {VN}),
                           row(3, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QString(), 10, 20, false, false)}
                   + appZero
                   + QStringList{header(OUT), row(1, PASTO, QStringLiteral("out.pasto"), 1, 2, false, false, {PASTO}),
                                 row(5, QStringLiteral("Total Outras Feições"), QString(), 1, 2, false, false),
                                 row(6, TOTAL_ALL, QString(), 1, 2, false, false)}
            << fields(0, 50, 50, -50, 1, 49, -1, 0, true) << QStringList();
    }
}

// Turns the computed table into the same texts the data rows hold and compares rows first, then
// the scalar figures, then the overlaps.
void TstCompute::table()
{
    QFETCH(Input, input);
    QFETCH(Config, config);
    QFETCH(QStringList, rows);
    QFETCH(QString, figures);
    QFETCH(QStringList, overlaps);

    const LandTable::Result r = LandTable::compute(input, config);
    QStringList got;
    QString section;
    for (const LandTable::Line& l : r.lines) {
        got << row(l.kind, l.label, l.key, l.areaHa, l.percent, l.automatic, l.overridden, l.layers);
        // Every row belongs to the section its header opened; the grand total to none.
        if (l.kind == 0)
            section = l.label;
        QCOMPARE(l.section, l.kind == 6 ? QString() : section);
    }
    // Going to the longer length with value(), which gives an empty string past the end, makes a
    // missing or surplus row fail at its own index with its text shown.
    for (int i = 0; i < qMax(got.size(), rows.size()); ++i)
        QCOMPARE(got.value(i), rows.value(i));
    QCOMPARE(fieldsOf(r), figures);
    QStringList gotOverlaps;
    // The five parts are the two names, the layers behind each, and the shared area, in the order
    // the expected strings use.
    for (const LandTable::Overlap& o : r.overlaps)
        gotOverlaps << QStringList{o.nameA, o.nameB, o.layersA.join(QLatin1Char(';')), o.layersB.join(QLatin1Char(';')),
                                   num(o.areaHa)}
                           .join(QLatin1Char('|'));
    QCOMPARE(gotOverlaps, overlaps);
}

// Every figure of the table for the realistic property, against GEOS's own
// unions, differences and areas of the same polygons.
void TstCompute::realisticAgainstGeos()
{
    const Input in = realistic();
    const Config config;
    const LandTable::Result r = LandTable::compute(in, config);

    Geos g;
    // These five stay alive through the whole test and are freed at its end. R, the union of
    // reserve and APP, is the area the other features are cut by before they are counted.
    GEOSGeometry* P = g.layers(in, {QStringLiteral("Perimetro")});
    GEOSGeometry* V = g.layers(in, {VN});
    GEOSGeometry* L = g.layers(in, {RL});
    GEOSGeometry* A = g.layers(in, {APP});
    GEOSGeometry* R = GEOSUnion_r(g.h, L, A);
    // The tolerance is 1e-6 ha, which is 0.01 m², plus a billionth of the value: for 1000 ha it
    // comes to 2e-6 ha.
    auto close = [](double got, double want) { return std::abs(got - want) <= 1e-6 + 1e-9 * std::abs(want); };
    auto lineValue = [&r](const QString& key) {
        for (const LandTable::Line& l : r.lines) {
            if (l.key == key)
                return l.areaHa;
        }
        // No area comes near -100, so a key missing from the table fails the comparison instead of
        // passing as zero.
        return -100.0;
    };
// A macro, because QVERIFY2 returns from the function it stands in and must end the test itself,
// and because the message quotes the expression. The arguments can be evaluated more than once, so
// a haOf call must have its geometry built inside the argument, where each evaluation makes and
// frees its own.
#define NEAR(got, want) QVERIFY2(close(got, want), qPrintable(QStringLiteral("%1: %2 against GEOS %3") \
                                                                .arg(QLatin1String(#got)).arg(got, 0, 'f', 9).arg(want, 0, 'f', 9)))
    NEAR(r.drawingHa, g.ha(P));
    const double appTotal = g.ha(A);
    const double appWithout = g.haOf(GEOSDifference_r(g.h, A, V));
    NEAR(lineValue(QStringLiteral("app.total")), appTotal);
    NEAR(lineValue(QStringLiteral("app.sem")), appWithout);
    // The vegetated part is expected as the total less the part without vegetation, so the two APP
    // rows add up to the APP total.
    NEAR(lineValue(QStringLiteral("app.com")), appTotal - appWithout);
    NEAR(lineValue(QStringLiteral("rl.desenhada")), g.ha(L));
    NEAR(lineValue(QStringLiteral("out.vn")), g.haOf(GEOSDifference_r(g.h, V, R)));

    std::vector<GEOSGeometry*> others;
    std::vector<QString> names;
    // Sums the other features as the table does, starting from its vegetation row, which has just
    // been compared with GEOS.
    double sigma = lineValue(QStringLiteral("out.vn"));
    for (const OtherRow& o : config.others) {
        // Kept in the order of the rows, since the covered area and the overlaps further down use
        // the same unions again.
        others.push_back(g.layers(in, o.layers));
        names.push_back(o.name);
        const double outside = g.haOf(GEOSDifference_r(g.h, others.back(), R));
        NEAR(lineValue(QStringLiteral("out.") + UsageTable::normalize(o.name)), outside);
        sigma += outside;
    }
    const double z = g.haOf(GEOSIntersection_r(g.h, L, A));
    // Reserve and APP may lie over each other, so their intersection is taken off once. Overlaps
    // among the other features stay in sigma and are counted in each of their rows.
    NEAR(r.classifiedHa, sigma + g.ha(L) + appTotal - z);
    NEAR(r.residualHa, r.baseHa - r.classifiedHa);

    // Grows the union by one feature at a time, freeing the previous union at each step; the
    // features themselves are still needed and stay.
    GEOSGeometry* covered = GEOSUnion_r(g.h, R, V);
    for (GEOSGeometry* o : others) {
        GEOSGeometry* u = GEOSUnion_r(g.h, covered, o);
        GEOSGeom_destroy_r(g.h, covered);
        covered = u;
    }
    // This is the perimeter less everything drawn over it, so an overlap counts once here, unlike
    // in the residual.
    NEAR(r.remainingHa, g.haOf(GEOSDifference_r(g.h, P, covered)));
    QCOMPARE(r.openPolylines, 1);

    // Overlaps outside RL ∪ APP, in pair order, above 1e-4 ha.
    std::vector<GEOSGeometry*> cands = {V};
    std::vector<QString> candNames = {VN};
    for (size_t i = 0; i < others.size(); ++i) {
        cands.push_back(others[i]);
        candNames.push_back(names[i]);
    }
    QStringList want;
    QVector<double> wantArea;
    for (size_t i = 0; i < cands.size(); ++i) {
        for (size_t j = i + 1; j < cands.size(); ++j) {
            GEOSGeometry* both = GEOSIntersection_r(g.h, cands[i], cands[j]);
            const double x = g.haOf(GEOSDifference_r(g.h, both, R));
            GEOSGeom_destroy_r(g.h, both);
            // 1e-4 ha is 1 m²; smaller shared slivers are expected to go unreported.
            if (x > 1e-4) {
                want << candNames[i] + QLatin1Char('|') + candNames[j];
                wantArea << x;
            }
        }
    }
    QStringList got;
    for (const LandTable::Overlap& o : r.overlaps)
        got << o.nameA + QLatin1Char('|') + o.nameB;
    // Comparing the names first also settles that both lists have the same length, which the
    // indexing of r.overlaps below relies on.
    QCOMPARE(got, want);
    QVERIFY(want.size() >= 5);  // the generator draws neighbours over each other
    for (int i = 0; i < want.size(); ++i)
        NEAR(r.overlaps[i].areaHa, wantArea[i]);
#undef NEAR

    for (GEOSGeometry* o : others)
        GEOSGeom_destroy_r(g.h, o);
    // The geometries have to go while g still holds the context. V is freed here through its own
    // name, its entry in cands being the same pointer.
    for (GEOSGeometry* x : {P, V, L, A, R, covered})
        GEOSGeom_destroy_r(g.h, x);
}

// Vertices no drawing in metres can hold are dropped as non-finite ones are, and counted;
// closure is judged on what remains, so a lost first vertex takes its closing copy along.
void TstCompute::unmeasurableVertices_data()
{
    QTest::addColumn<Ring>("ring");
    QTest::addColumn<double>("drawingHa");
    QTest::addColumn<int>("open");
    // Counts polylines that lost a vertex, not the vertices: a ring whose first point and closing
    // copy are both lost still counts as 1.
    QTest::addColumn<int>("unmeasurable");

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Ring r = rect(0, 0, 1000, 500);  // 50 ha
    // The extra point goes between the first two corners, so dropping it gives back the plain 50
    // ha rectangle.
    auto spiked = [&r](double y) {
        Ring s = r;
        s.insert(1, QPointF(E0 + 500, y));
        return s;
    };
    // First and last point are changed together, as a closed ring holds the same corner twice.
    // What remains is the triangle of 1000 × 500 / 2 m², 25 ha, which is expected to count as
    // closed.
    auto firstLost = [&r](double v) {
        Ring s = r;
        s.first() = s.last() = QPointF(v, N0);
        return s;
    };
    QTest::newRow("every vertex measurable") << r << 50.0 << 0 << 0;
    QTest::newRow("a vertex at 1e154") << spiked(1e154) << 50.0 << 0 << 1;
    // The negative sign checks that the limit applies to the size of a coordinate in both
    // directions.
    QTest::newRow("a vertex just beyond 1e9") << spiked(-1.000001e9) << 50.0 << 0 << 1;
    QTest::newRow("a vertex at infinity") << spiked(inf) << 50.0 << 0 << 1;
    // The triangle of the three corners that remain.
    QTest::newRow("first vertex and its copy not a number") << firstLost(nan) << 25.0 << 0 << 1;
    QTest::newRow("first vertex and its copy beyond 1e9") << firstLost(3e9) << 25.0 << 0 << 1;
    Ring far = rect(0, 0, 1000, 500);
    // Shifting x alone is enough to lose every point. Nothing remains that could be closed, so the
    // polyline is expected to count as open as well as unmeasurable.
    for (QPointF& p : far)
        p.rx() += 2e9;
    QTest::newRow("every vertex beyond 1e9") << far << 0.0 << 1 << 1;
}

void TstCompute::unmeasurableVertices()
{
    QFETCH(Ring, ring);
    QFETCH(double, drawingHa);
    QFETCH(int, open);
    QFETCH(int, unmeasurable);
    Drawing d;
    // Spelled with its accent here and without it in the other cases; the default configuration is
    // expected to find the layer both ways.
    d.add(QStringLiteral("Perímetro"), ring);
    const LandTable::Result r = LandTable::compute(d.in, Config());
    QVERIFY(std::abs(r.drawingHa - drawingHa) < 1e-9);
    QCOMPARE(r.openPolylines, open);
    QCOMPARE(r.unmeasurablePolylines, unmeasurable);
    // A single infinite or undefined coordinate would spread through any sum it enters, so the
    // derived figures and each row are checked too, not just the perimeter area.
    QVERIFY(std::isfinite(r.residualHa) && std::isfinite(r.remainingHa) && std::isfinite(r.classifiedHa));
    for (const LandTable::Line& l : r.lines)
        QVERIFY2(std::isfinite(l.areaHa), qPrintable(l.label));
}

// The window computes the same drawing again after each rule edit; what was
// prepared for the first call must not make the second differ from a
// computation that starts from nothing.
void TstCompute::recomputeAfterRuleEdit_data()
{
    // Each row is an edit applied to a default configuration, so it states just the rule that
    // differs from the first computation.
    QTest::addColumn<ConfigEdit>("edit");
    QTest::newRow("percentage 35") << ConfigEdit([](Config& c) { c.rlPercent = 35; });
    // Without a reserve layer the reserve comes from the percentage rule, although the drawing
    // holds reserve polygons.
    QTest::newRow("no reserve: by rule") << ConfigEdit([](Config& c) { c.rlLayer.clear(); });
    QTest::newRow("reserve off") << ConfigEdit([](Config& c) { c.includeRl = false; });
    // The split of APP by the vegetation layer is replaced by two named layers, so unions and
    // differences that the first call did not need come into play.
    QTest::newRow("APP given by its parts") << ConfigEdit([](Config& c) {
        c.appAutoSplit = false;
        c.appLayers.clear();
        c.appVegLayers = QStringList{QStringLiteral("Vegetação Exótica")};
        c.appNoVegLayers = QStringList{QStringLiteral("Área Inutilizada")};
    });
    QTest::newRow("row removed, row merged") << ConfigEdit([](Config& c) {
        // Once the first row is gone, first() is the former second row, and that one gains the
        // extra layer.
        c.others.removeFirst();
        c.others.first().layers << QStringLiteral("Área Construída");
    });
    QTest::newRow("other perimeter") << ConfigEdit([](Config& c) { c.perimeterLayer = QStringLiteral("Edificações"); });
}

void TstCompute::recomputeAfterRuleEdit()
{
    QFETCH(ConfigEdit, edit);
    const Input in = realistic();
    Config before;
    Config after;
    edit(after);
    // One cache serves all three calls below; the computation without a cache is the reference.
    LandTable::Cache cache;
    const QString first = exactly(LandTable::compute(in, before, &cache));
    const QString again = exactly(LandTable::compute(in, after, &cache));
    QCOMPARE(again, exactly(LandTable::compute(in, after)));
    // Makes sure the edit matters in this drawing; otherwise a cache that simply returned the
    // first table would pass as well.
    QVERIFY(again != first);
    // And back: the first rules give the first table again.
    QCOMPARE(exactly(LandTable::compute(in, before, &cache)), first);
}

// A drawing edited between two computations is measured anew, even where the
// change keeps every ring's vertex count and a copy of the rest.
void TstCompute::changedDrawing_data()
{
    QTest::addColumn<DrawingEdit>("edit");
    QTest::addColumn<QString>("changedKey");  // a row whose value must move
    // Moves a single point of the fourth vegetation polygon. points[10] must exist and must not be
    // the closing copy, or the edit would open the ring instead of reshaping it.
    QTest::newRow("vegetation vertex moved 1 cm") << DrawingEdit([](Input& in) {
        in.polylines[polylineOn(in, QStringLiteral("Vegetação Nativa"), 3)].points[10] += QPointF(0.01, 0);
    }) << QStringLiteral("out.vn");
    QTest::newRow("pasture parcel gone") << DrawingEdit([](Input& in) {
        in.polylines.removeAt(polylineOn(in, QStringLiteral("Pasto"), 2));
    }) << QStringLiteral("out.pasto");
    // The rings stay as they are and just the list of visible layers changes, so vegetation the
    // reserve had claimed moves to the other features.
    QTest::newRow("reserve switched off") << DrawingEdit([](Input& in) {
        in.layersOn.removeAll(QStringLiteral("Reserva Legal"));
    }) << QStringLiteral("out.vn");
    // Every point moves alike, so the strip keeps its shape and size; the value changes through
    // what the strip covers, and a measure kept by shape alone would show up here.
    QTest::newRow("APP strip moved 1 m north") << DrawingEdit([](Input& in) {
        for (QPointF& p : in.polylines[polylineOn(in, QStringLiteral("APP"), 4)].points)
            p += QPointF(0, 1);
    }) << QStringLiteral("app.sem");
    // The same ring data on two layers: the measures kept for the first
    // layer's parcel serve the second, and the second's row takes its area.
    QTest::newRow("pasture parcel also drawn as built-up area") << DrawingEdit([](Input& in) {
        UsageTable::Polyline copy = in.polylines[polylineOn(in, QStringLiteral("Pasto"), 2)];
        copy.layer = QStringLiteral("Área Construída");
        in.polylines.append(copy);
    }) << QStringLiteral("out.") + UsageTable::normalize(QStringLiteral("Área Construída"));
}

void TstCompute::changedDrawing()
{
    QFETCH(DrawingEdit, edit);
    QFETCH(QString, changedKey);
    const Config config;
    const Input in = realistic();
    // The copy shares its point vectors with the original until the edit detaches the ones it
    // touches, so the second call meets both known and changed data.
    Input changed = in;
    edit(changed);
    LandTable::Cache cache;
    const LandTable::Result old = LandTable::compute(in, config, &cache);
    const LandTable::Result now = LandTable::compute(changed, config, &cache);
    QCOMPARE(exactly(now), exactly(LandTable::compute(changed, config)));
    auto value = [&changedKey](const LandTable::Result& r) {
        for (const LandTable::Line& l : r.lines) {
            if (l.key == changedKey)
                return l.areaHa;
        }
        return -100.0;
    };
    // The -100 of a missing row would fail here, so the comparison below is sure to be between two
    // real values of the row.
    QVERIFY(value(old) >= 0);
    QVERIFY2(value(now) != value(old), qPrintable(QString::number(value(now), 'g', 17)));
}

// A second computation of the same drawing, as the window makes after an edit
// that changes no figure, prepares no ring and measures nothing again: also
// when the drawing is read afresh into vectors of its own, as the window reads
// it for every computation.
void TstCompute::cacheKeepsWork_data()
{
    QTest::addColumn<Config>("config");
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<bool>("freshCopy");
    // The edits a second call is made with: one changes nothing, the other a percentage, which
    // needs new figures but no new geometry.
    const ConfigEdit none([](Config&) {});
    const ConfigEdit percent([](Config& c) { c.rlPercent = 35; });
    QTest::newRow("same drawing") << Config() << none << false;
    QTest::newRow("drawing read again") << Config() << none << true;
    QTest::newRow("drawing read again, percentage edited") << Config() << percent << true;
    // Covers the other branch of the rules, with APP given by two layers and the reserve taken by
    // percentage, where different combinations of layers are prepared.
    Config byParts;
    byParts.appAutoSplit = false;
    byParts.appVegLayers = QStringList{QStringLiteral("Vegetação Exótica")};
    byParts.appNoVegLayers = QStringList{QStringLiteral("Área Inutilizada")};
    byParts.rlLayer.clear();
    QTest::newRow("APP by its parts, reserve by rule") << byParts << none << true;
    // Rows of one to three layers, combinations repeating: many lists share clusters.
    const QStringList layers = RealisticProperty::layerNames();
    Config many;
    many.others.clear();
    for (int i = 0; i < 14; ++i) {
        QStringList mine;
        // Row i takes i % 3 + 1 layers from positions 4 to 9, wrapping around: i = 5 takes 9, 4
        // and 5. The pattern repeats after six rows, so rows 1, 7 and 13 name the same layers.
        // layerNames() must hold at least ten names.
        for (int k = 0; k <= i % 3; ++k)
            mine << layers.at(4 + (i + k) % 6);
        many.others.append(OtherRow{QStringLiteral("Feição %1").arg(i + 1), mine});
    }
    QTest::newRow("14 rows of shared layers") << many << percent << true;
}

void TstCompute::cacheKeepsWork()
{
    QFETCH(Config, config);
    QFETCH(ConfigEdit, edit);
    QFETCH(bool, freshCopy);
    const Input in = realistic();
    Input again = in;
    if (freshCopy) {
        // Building each ring from iterators forces a buffer of its own, where plain assignment
        // would share the old one. Recognizing a ring by its data address alone would then not be
        // enough.
        for (UsageTable::Polyline& p : again.polylines)
            p.points = Ring(p.points.cbegin(), p.points.cend());
        // Guards the case itself: with shared buffers it would only repeat the row without a fresh
        // copy.
        QVERIFY(again.polylines.first().points.constData() != in.polylines.first().points.constData());
    }
    Config edited = config;
    edit(edited);

    LandTable::Cache cache;
    const LandTable::Result first = LandTable::compute(in, config, &cache);
    // The drawing must have enough overlapping pairs for the first call to have real work worth
    // keeping.
    QVERIFY(first.overlaps.size() >= 5);
    const LandTable::Cache::Counts before = cache.counts();
    // Nonzero counters are needed first, as equal counts would prove nothing if the cache had
    // recorded no work.
    QVERIFY(before.sets > 0 && before.rings > 0 && before.measures > 0);
    const LandTable::Result second = LandTable::compute(again, edited, &cache);
    const LandTable::Cache::Counts after = cache.counts();
    // The counters must stand still over the second call; any increase means something was
    // prepared or measured again.
    QCOMPARE(after.lists, before.lists);
    QCOMPARE(after.sets, before.sets);
    QCOMPARE(after.rings, before.rings);
    QCOMPARE(after.measures, before.measures);
    // Saving work is worth nothing if the figures drift, so the table is compared to the last bit
    // with one computed without a cache.
    QCOMPARE(exactly(second), exactly(LandTable::compute(again, edited)));
}

// A row that gains a layer of one parcel far from every other feature: the
// parcel is the one ring prepared anew, and the figures are those of a
// computation from nothing.
void TstCompute::cacheTakesOnlyWhatChanged()
{
    Drawing d;
    // The two pasture parcels and the agriculture parcel share 1.5 ha and 1 ha, all outside APP,
    // and are reported as one overlap of the two rows. The 0.25 ha parcel of Sede touches none of
    // the others.
    d.add(QStringLiteral("Perimetro"), rect(0, 0, 1000, 1000)).add(VN, rect(0, 0, 500, 500))
        .add(APP, rect(300, 0, 400, 500)).add(PASTO, rect(0, 600, 1000, 100)).add(PASTO, rect(0, 750, 300, 100))
        .add(AGRI, rect(200, 650, 300, 300)).add(QStringLiteral("Sede"), rect(900, 900, 50, 50));
    const Config before = withOthers({PASTO, AGRI});
    Config after = before;
    // Index 1 is the agriculture row. The layer is in the drawing from the start but in no row, so
    // the first call has no cause to prepare its ring.
    after.others[1].layers << QStringLiteral("Sede");

    LandTable::Cache cache;
    const LandTable::Result first = LandTable::compute(d.in, before, &cache);
    QCOMPARE(first.overlaps.size(), 1);
    const LandTable::Cache::Counts was = cache.counts();
    const LandTable::Result second = LandTable::compute(d.in, after, &cache);
    const LandTable::Cache::Counts now = cache.counts();
    // One new set for the row's changed list of layers and one new ring for the added parcel; the
    // parcels known from the first call must not be prepared again.
    QCOMPARE(now.sets - was.sets, 1);
    QCOMPARE(now.rings - was.rings, 1);
    QCOMPARE(exactly(second), exactly(LandTable::compute(d.in, after)));
    // The row gains the 0.25 ha of the parcel, so equal tables would mean the change had been
    // missed.
    QVERIFY(exactly(second) != exactly(first));
}

// The tests need no application object, so the main function is made without one. The moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TstCompute)
#include "tst_compute.moc"
