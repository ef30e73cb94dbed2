/*
 * Checks how drawn polylines become layers of closed rings with areas, and how those layers are
 * written as zipped shapefiles or as a GeoPackage. Polylines and feature groups go through
 * collect(), which yields a Data; the writers receive either that or a Data built by hand. The
 * files written are then read back by separate programs, among them GDAL, pyshp and sqlite3, so
 * the writers are not judged by their own code. The export clock is shared state and is set before
 * the first test, while each test that writes files works in its own temporary folder.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "ZipRead.h"
#include "landuse/LandUseExport.h"
#include "formats/Zip.h"
#include "formats/ShpExport.h"
#include "TestTools.h"

using namespace LandUseExport;

namespace {

// A realistic UTM origin in metres. Easting 500000 lies on the zone's central meridian, and the
// large values expose rounding losses that coordinates near zero would hide.
const double E0 = 500000, N0 = 7400000;

// Gives five points, the last repeating the first, counter-clockwise with y pointing north when w
// and h are positive. Reversing the list changes the direction and leaves the ring closed.
Ring rect(double x, double y, double w, double h, bool clockwise = false)
{
    Ring r{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
    if (clockwise)
        std::reverse(r.begin(), r.end());
    return r;
}

UsageTable::Polyline pl(const Ring& r, const QString& layer) { return {r, layer}; }

LandTable::Group group(const QString& name, const QStringList& layers, const QColor& c = QColor("#2e7d32"))
{
    return {name, layers, c};
}

QDateTime fixedClock() { return QDateTime(QDate(2026, 3, 9), QTime(10, 0)); }

// Runs a Python check that prints JSON; the suite fails with Python's own words when it breaks.
QJsonObject pyJson(const QString& code, const QStringList& args)
{
    const TestTools::ToolRun r = TestTools::runPython(code, args);
    if (!r.ok())
        qWarning().noquote() << r.err;
    // Output that is not a JSON object gives an empty object here, so a script that broke shows up
    // as failed comparisons in the calling test, after the warning above.
    const QJsonDocument d = QJsonDocument::fromJson(r.out);
    return d.object();
}

}  // namespace

class TestLandUseExport : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots. The dBASE header stores the date of writing, so
    // with the real clock the year byte checked in shapefileZip would depend on the day of the
    // run.
    void initTestCase() { ShpExport::detail::setClock(fixedClock); }

    // Expected table names: accents are stripped, a run of blanks and hyphens becomes one
    // underscore, and other signs disappear. A result that is empty, starts with a digit or is
    // reserved gets the prefix f_.
    void tableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("table");
        QTest::newRow("accents") << QStringLiteral("Vegetação Nativa") << "Vegetacao_Nativa";
        // The same words with combining marks instead of precomposed letters must give the same
        // table as the row above.
        QTest::newRow("decomposed accents") << QStringLiteral("Vegetac\u0327a\u0303o Nativa") << "Vegetacao_Nativa";
        QTest::newRow("APP com vegetação") << QStringLiteral("APP com Vegetação") << "APP_com_Vegetacao";
        QTest::newRow("typographic apostrophe") << QStringLiteral("Corpos D\u2019Água") << "Corpos_DAgua";
        QTest::newRow("surrounding blanks kept") << " Pasto " << "_Pasto_";
        QTest::newRow("space hyphen space") << "Reserva - Legal" << "Reserva_Legal";
        QTest::newRow("no-break space and tab") << QStringLiteral("Área\u00a0de\tUso") << "Area_de_Uso";
        // The ordinal sign is dropped, not turned into a letter a, which leaves 2_gleba; the
        // leading digit then calls for the prefix.
        QTest::newRow("leading digit") << QStringLiteral("2ª gleba") << "f_2_gleba";
        QTest::newRow("empty") << "" << "f_";
        QTest::newRow("only dropped characters") << QStringLiteral("«»!") << "f_";
        // The quote and semicolons vanish and each run of blanks and hyphens shrinks to one
        // underscore, including the final blank and two hyphens.
        QTest::newRow("quote and semicolon dropped") << "a\"; DROP TABLE x; --" << "a_DROP_TABLE_x_";
        // Names SQLite or the GeoPackage keep for themselves are renamed, in any case.
        QTest::newRow("gpkg table") << "gpkg_contents" << "f_gpkg_contents";
        // The reserved check sees the cleaned name: the blank has already become an underscore
        // when GPKG_Contents is recognised. The letters keep their case in the result.
        QTest::newRow("gpkg upper case") << "GPKG Contents" << "f_GPKG_Contents";
        QTest::newRow("sqlite table") << "sqlite_master" << "f_sqlite_master";
        QTest::newRow("rtree") << "rtree_x" << "f_rtree_x";
        QTest::newRow("styles") << "Layer Styles" << "f_Layer_Styles";
        // layer_styles is reserved only as a whole name, whereas gpkg_, sqlite_ and rtree_ are
        // refused as beginnings.
        QTest::newRow("styles prefix only") << "layer_styles2" << "layer_styles2";
    }
    void tableNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, table);
        QCOMPARE(tableName(name), table);
    }

    // One drawing exercises the selection rules together: which spellings of a layer are on, which
    // rings a group takes, how table names are kept apart and what is counted as skipped.
    void collectRules()
    {
        UsageTable::Input in;
        // Being on goes by exact spelling, while a group finds its layers by a looser key. Reserva
        // Legal therefore matches both spellings in the drawing but takes only reserva_legal, the
        // one that is on.
        in.layersOn = {"Perimetro", "reserva_legal", "Pasto", "Pasto!", "PASTO", "Aberta"};
        in.layers = in.layersOn + QStringList{"Desligada", "RESERVA LEGAL"};
        in.polylines = {
            pl(rect(E0, N0, 300, 300), "Perimetro"),
            pl(rect(E0 + 10, N0 + 10, 30, 20), "reserva_legal"),
            pl(rect(E0 + 50, N0 + 10, 30, 20), "RESERVA LEGAL"),          // switched off as spelled
            pl(rect(E0 + 10, N0 + 100, 10, 10), "Desligada"),            // off: neither kept nor skipped
            pl(Ring{{E0, N0}, {E0 + 50, N0}, {E0 + 50, N0 + 50}}, "Pasto"),  // open: skipped
            pl(rect(E0 + 100, N0 + 100, 20, 20), "Pasto"),
            pl(rect(E0 + 150, N0 + 100, 20, 20), "Pasto!"),
            pl(rect(E0 + 200, N0 + 100, 20, 20), "PASTO"),
            pl(Ring{{E0, N0}, {E0 + 1, N0}, {E0, N0}}, "Aberta"),        // A, B, A: no area
        };
        // Blank layer names inside a group are ignored. Vazia has nothing else, Desligada is off
        // and Aberta has no usable ring, so these three produce no layer at all.
        const QVector<LandTable::Group> groups = {
            group("Perimetro", {"Perimetro"}),
            group("Reserva Legal", {"Reserva Legal", "  "}),
            group("Desligada", {"Desligada"}),
            group("Pasto", {"Pasto"}),
            group("Pasto!", {"Pasto!"}),
            group("PASTO", {"PASTO"}),
            group("Vazia", {" ", ""}),
            group("Aberta", {"Aberta"}),
        };
        const Data d = collect(in, groups);
        QStringList tables, names;
        for (const Layer& l : d.layers) {
            tables << l.table;
            names << l.name;
            // Rings and areas run in parallel: areas[i] belongs to rings[i]. A kept ring has at
            // least three corners plus the closing copy of the first.
            QCOMPARE(l.rings.size(), l.areas.size());
            for (const Ring& r : l.rings) {
                QVERIFY(r.size() >= 4);
                QCOMPARE(r.first(), r.last());
            }
        }
        // Groups that reduce to one table name are renamed, never dropped, ignoring case.
        QCOMPARE(names, (QStringList{"Perimetro", "Reserva Legal", "Pasto", "Pasto!", "PASTO"}));
        // Pasto! loses its sign and collides with Pasto, so it becomes Pasto_2. PASTO equals Pasto
        // when case is ignored, PASTO_2 would equal Pasto_2, and so the number goes on to 3.
        // SQLite table names do not differ by case.
        QCOMPARE(tables, (QStringList{"Perimetro", "Reserva_Legal", "Pasto", "Pasto_2", "PASTO_3"}));
        QCOMPARE(d.layers[1].rings.size(), 1);  // only the spelling that is switched on
        // PASTO has Pasto's key, so it belongs to both groups; the open Pasto line is not a ring.
        QCOMPARE(d.layers[2].rings.size(), 2);
        // The open Pasto line counts once per group that takes it (Pasto and PASTO), plus A, B, A.
        QCOMPARE(d.skipped, 3);
        // 300 m by 300 m is 90000 m², and the one Reserva Legal ring is 30 m by 20 m, or 600 m².
        QCOMPARE(d.perimeterArea, 90000.0);
        QCOMPARE(d.layers[1].areas[0], 600.0);
    }

    // perc_imov is a share of the property as the table measures it: what the perimeter's rings
    // fill, united, whatever the drawing adds to it.
    void perimeterAsTheTableMeasuresIt_data()
    {
        QTest::addColumn<QVector<Ring>>("perimeter");
        QTest::addColumn<double>("area");
        QTest::newRow("one ring") << QVector<Ring>{rect(E0, N0, 300, 300)} << 90000.0;
        // Each square has 90000 m² and they share 200 by 300, so the union is 180000 - 60000 =
        // 120000. The second runs clockwise, which must not make it subtract.
        QTest::newRow("two overlapping rings")
            << QVector<Ring>{rect(E0, N0, 300, 300), rect(E0 + 100, N0, 300, 300, true)} << 120000.0;
        QTest::newRow("a ring inside another") << QVector<Ring>{rect(E0, N0, 300, 300), rect(E0 + 10, N0 + 10, 50, 50)}
                                               << 90000.0;
        // The sides cross at the middle and leave two triangles of 300 × 150 / 2 = 22500 m² each.
        // The signed sum over the ring would be 0, so the crossing has to be resolved first.
        const Ring bowTie{{E0, N0}, {E0 + 300, N0 + 300}, {E0 + 300, N0}, {E0, N0 + 300}, {E0, N0}};
        QTest::newRow("bow-tie") << QVector<Ring>{bowTie} << 45000.0;
        // Drops the closing point, doubles the four corners and closes again, which gives one ring
        // that goes round the square twice.
        Ring twice = rect(E0, N0, 300, 300);
        twice.removeLast();
        twice += twice;
        twice.append(twice.first());
        // A ring traced twice fills nothing, so only the 10 by 10 ring beside it counts.
        QTest::newRow("traced twice, beside a ring") << QVector<Ring>{twice, rect(E0 + 400, N0, 10, 10)} << 100.0;
    }
    void perimeterAsTheTableMeasuresIt()
    {
        QFETCH(QVector<Ring>, perimeter);
        QFETCH(double, area);
        UsageTable::Input in;
        in.layers = in.layersOn = QStringList{"Perimetro"};
        for (const Ring& r : perimeter)
            in.polylines.append(pl(r, "Perimetro"));
        const LandTable::Config config;
        const Data d = collect(in, LandTable::groups(config));
        QVERIFY2(qAbs(d.perimeterArea - area) < 1e-6, qPrintable(QString::number(d.perimeterArea, 'f', 6)));
        // Ties the export to the table: drawingHa is in hectares, hence the factor 10000. If the
        // two ever measured the perimeter differently, perc_imov would disagree with the
        // percentages shown there.
        QCOMPARE(d.perimeterArea, LandTable::compute(in, config).drawingHa * 10000);
    }

    // Rows give one ring and its fate: kept with an area, closed but filling nothing, or open.
    // Area counts by crossings, not by direction: a square traced twice comes to 0, and the
    // keyhole with a 3 by 3 hole in a 10 by 10 square to 100 - 9 = 91.
    void collectCleansRings_data()
    {
        QTest::addColumn<Ring>("ring");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<double>("area");
        QTest::addColumn<bool>("unfilled");  // closed, filling nothing: not among the open lines
        QTest::newRow("closed square") << rect(E0, N0, 10, 10) << true << 100.0 << false;
        // Offsets of 3 mm and 4 mm put the ends 5 mm apart, close enough to count as closed. The
        // end is snapped to the start, so the area is exactly that of the square.
        Ring nearly = rect(E0, N0, 10, 10);
        nearly.last() = QPointF(E0 + 0.003, N0 + 0.004);
        QTest::newRow("ends 0.005 apart") << nearly << true << 100.0 << false;
        // At 2 cm the line counts as open, so the ring is dropped and reported as skipped.
        Ring far = rect(E0, N0, 10, 10);
        far.last() = QPointF(E0 + 0.02, N0);
        QTest::newRow("ends 0.02 apart") << far << false << 0.0 << false;
        QTest::newRow("triangle") << Ring{{E0, N0}, {E0 + 4, N0}, {E0, N0 + 3}, {E0, N0}} << true << 6.0 << false;
        // Centimetre corners at UTM magnitudes: plain shoelace products lose 6e-5 m² here.
        QTest::newRow("fractional corners") << rect(E0 + 123.456, N0 + 789.012, 10.7, 3.3) << true << 35.31 << false;
        // The first point occurs twice and the second has a copy half a micrometre away. Merging
        // both leaves the triangle of 4 × 3 / 2 = 6 m².
        QTest::newRow("repeated vertices")
            << Ring{{E0, N0}, {E0, N0}, {E0 + 4, N0}, {E0 + 4, N0 + 5e-7}, {E0, N0 + 3}, {E0, N0}} << true << 6.0 << false;
        // Closed as the table closes it, before repeated points merge: a double click on a last
        // vertex 6 mm short of the first keeps that vertex and the corner it makes.
        QTest::newRow("last vertex clicked twice short of the first")
            << Ring{{E0, N0}, {E0 + 100, N0}, {E0 + 100, N0 + 100}, {E0, N0 + 100}, {E0 - 0.006, N0 + 0.006},
                    {E0 - 0.006, N0 + 0.006 + 5e-7}}
            << true << 10000.3 << false;
        // Four points are enough to be judged as a closed ring, and only merging shows that
        // nothing is left to fill. In collectRules the bare A, B, A has three points and counts as
        // skipped instead.
        QTest::newRow("a point repeated, three left") << Ring{{E0, N0}, {E0, N0}, {E0 + 4, N0}, {E0, N0}} << false << 0.0
                                                      << true;
        QTest::newRow("collinear") << Ring{{E0, N0}, {E0 + 1, N0}, {E0 + 2, N0}, {E0, N0}} << false << 0.0 << true;
        const Ring square{{E0, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}};
        QTest::newRow("square traced twice") << square + square + Ring{square.first()} << false << 0.0 << true;
        // Its shoelace is 0, yet both lobes are land.
        QTest::newRow("symmetric bow-tie")
            << Ring{{E0, N0}, {E0 + 10, N0 + 10}, {E0 + 10, N0}, {E0, N0 + 10}, {E0, N0}} << true << 50.0 << false;
        // A hole run round like the outer ring is still a hole.
        QTest::newRow("keyhole, hole in the outer direction")
            << Ring{{E0, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}, {E0, N0 + 5}, {E0 + 3, N0 + 5},
                    {E0 + 3, N0 + 3}, {E0 + 6, N0 + 3}, {E0 + 6, N0 + 6}, {E0 + 3, N0 + 6}, {E0 + 3, N0 + 5},
                    {E0, N0 + 5}, {E0, N0}}
            << true << 91.0 << false;
        // Vertices with a NaN or infinite coordinate are taken out one by one; the rest still
        // forms the 4 by 3 triangle.
        QTest::newRow("non-finite vertex dropped")
            << Ring{{E0, N0}, {qQNaN(), N0}, {E0 + 4, N0}, {qInf(), 1}, {E0, N0 + 3}, {E0, N0}} << true << 6.0 << false;
        // As in the table: no drawing in metres reaches 1e9, and a lost first vertex
        // takes its closing copy with it.
        QTest::newRow("vertex beyond 1e9 dropped")
            << Ring{{E0, N0}, {E0 + 2, 1e154}, {E0 + 4, N0}, {E0, N0 + 3}, {E0, N0}} << true << 6.0 << false;
        // The points that remain start and end 3 m apart. Judged by them alone the line would be
        // open, so the fact that it was drawn closed must outlive the loss of its first vertex.
        QTest::newRow("first vertex and its copy lost")
            << Ring{{qQNaN(), N0}, {E0, N0}, {E0 + 4, N0}, {E0, N0 + 3}, {qQNaN(), N0}} << true << 6.0 << false;
    }
    void collectCleansRings()
    {
        QFETCH(Ring, ring);
        QFETCH(bool, kept);
        QFETCH(double, area);
        QFETCH(bool, unfilled);
        UsageTable::Input in;
        in.layersOn = {"Uso"};
        in.polylines = {pl(ring, "Uso")};
        const Data d = collect(in, {group("Uso", {"Uso"})});
        QCOMPARE(d.layers.size(), kept ? 1 : 0);
        // A ring has exactly one outcome: it is kept, counted as unfilled or counted as skipped.
        QCOMPARE(d.skipped, kept || unfilled ? 0 : 1);
        QCOMPARE(d.unfilled, unfilled ? 1 : 0);
        if (kept) {
            // Closure has to be exact in the output, even where the drawn ends were a few
            // millimetres apart.
            QCOMPARE(d.layers[0].rings[0].last(), d.layers[0].rings[0].first());
            // The tolerance is tight enough to show one lost corner: the vertex 6 mm outside the
            // 100 m square adds a triangle of 100 × 0.006 / 2 = 0.3 m², which gives the 10000.3 of
            // its row.
            QVERIFY(qAbs(d.layers[0].areas[0] - area) < 1e-6);
        }
    }

    void shapefileZip()
    {
        QTemporaryDir dir;
        Data d;
        d.perimeterArea = 900;
        const QString longName = QString(59, QLatin1Char('x')) + QStringLiteral("ção");  // 'ç' straddles byte 60
        // The first ring is 24.5 m wide and as high as needed for 612.75 m². The two Pasto rings
        // run in opposite directions, so the direction check further down covers both cases. The
        // areas are given by hand and must match the rings.
        d.layers = {Layer{"Pasto", "Pasto", Qt::yellow, {rect(E0, N0, 24.5, 25.010204081632654), rect(E0 + 100, N0, 10, 10, true)},
                          {612.75, 100}},
                    Layer{longName, "Longo", Qt::red, {rect(E0 + 200, N0, 10, 10)}, {100}}};
        const QString zip = dir.filePath("uso.zip");
        QString err;
        QVERIFY2(writeShapefileZip(zip, d, false, 23, &err), qPrintable(err));

        QFile f(zip);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const ZipContents entries = ZipRead::all(f.readAll(), &err);
        QStringList names;
        for (const auto& e : entries)
            names << e.first;
        // Entries follow the order of the layers, five files for each. The indexes 2 and 4 used
        // below, for the .dbf and the .cpg, rely on this order.
        QCOMPARE(names, (QStringList{"Pasto.shp", "Pasto.shx", "Pasto.dbf", "Pasto.prj", "Pasto.cpg", "Longo.shp",
                                     "Longo.shx", "Longo.dbf", "Longo.prj", "Longo.cpg"}));
        // The header takes 32 bytes, 32 for each of four fields and a terminator: 161. A record is
        // a deletion flag plus widths 60, 18, 16 and 10, so 105 bytes, and one end mark closes the
        // file.
        QCOMPARE(entries[2].second.size(), 161 + 2 * 105 + 1);
        QCOMPARE(entries[4].second, QByteArray("UTF-8"));
        QCOMPARE(int(entries[2].second[1]), 126);  // 2026 - 1900 from the writer's clock
        const QByteArray rec = entries[2].second.mid(161, 105);
        // Numbers are right-aligned in their fields. Offsets follow from the widths: 1 + 60 = 61,
        // then 79, then 95. The values are 612.75 m², 0.061275 ha rounded to 0.0613, and 612.75 of
        // 900 m², or 68.08 percent.
        QCOMPARE(rec.mid(61, 18), QByteArray(18 - 6, ' ') + "612.75");
        QCOMPARE(rec.mid(79, 16), QByteArray(16 - 6, ' ') + "0.0613");
        QCOMPARE(rec.mid(95, 10), QByteArray(10 - 5, ' ') + "68.08");

        // pyshp and GDAL are the judges of what GIS programs will read.
        const QJsonObject py = pyJson(QStringLiteral(R"(
import sys, json, zipfile, io, shapefile
z = zipfile.ZipFile(sys.argv[1])
out = {}
for base in ("Pasto", "Longo"):
    r = shapefile.Reader(shp=io.BytesIO(z.read(base + ".shp")), shx=io.BytesIO(z.read(base + ".shx")),
                         dbf=io.BytesIO(z.read(base + ".dbf")), encoding="utf-8")
    out[base] = {"type": r.shapeType, "fields": [f[0] for f in r.fields[1:]],
                 "records": [list(rec) for rec in r.records()],
                 "clockwise": [shapefile.signed_area(s.points) < 0 for s in r.shapes()]}
print(json.dumps(out))
)"),
                                           {zip});
        const QJsonObject pasto = py["Pasto"].toObject();
        QCOMPARE(pasto["type"].toInt(), 5);
        // dBASE field names hold ten characters at most, so the share is perc_imov here and
        // perc_imovel only in the GeoPackage.
        QCOMPARE(pasto["fields"].toArray(), (QJsonArray{"feicao", "area_m2", "area_ha", "perc_imov"}));
        QCOMPARE(pasto["records"].toArray()[0].toArray(), (QJsonArray{"Pasto", 612.75, 0.0613, 68.08}));
        QCOMPARE(pasto["records"].toArray()[1].toArray(), (QJsonArray{"Pasto", 100.0, 0.01, 11.11}));
        // Shapefiles want outer rings clockwise, so the writer has to turn the first ring round
        // and leave the second as it is.
        QCOMPARE(pasto["clockwise"].toArray(), (QJsonArray{true, true}));
        // The name is cut at a whole character, so the UTF-8 text stays readable.
        QCOMPARE(py["Longo"].toObject()["records"].toArray()[0].toArray()[0].toString(),
                 QString(59, QLatin1Char('x')));

        // GDAL opens the layer inside the zip without unpacking it. The zone name it reports comes
        // from the .prj, which shows that the coordinate system is understood too.
        const TestTools::ToolRun info =
            TestTools::runTool("ogrinfo", {"-ro", "-al", "-so", "/vsizip/" + zip + "/Pasto.shp"});
        QVERIFY2(info.ok(), info.err.constData());
        QVERIFY(info.out.contains("Feature Count: 2"));
        QVERIFY(info.out.contains("UTM zone 23S"));
        QVERIFY(info.out.contains("perc_imov: Real (10.2)"));
    }

    // Both failures must fill err and leave no zip behind: a Data without layers, and one whose
    // ring cannot be a polygon.
    void shapefileZipErrors()
    {
        QTemporaryDir dir;
        const QString zip = dir.filePath("uso.zip");
        QString err = "untouched";
        QVERIFY(!writeShapefileZip(zip, Data{}, false, 23, &err));
        QCOMPARE(err, QStringLiteral("Nenhum polígono fechado nas feições ligadas."));
        Data bad;
        // Two points never come out of collect(), but a Data can be built by hand, so the writer
        // has to check its rings itself and name the layer at fault.
        bad.layers = {Layer{"Pasto", "Pasto", Qt::yellow, {Ring{{E0, N0}, {E0 + 1, N0}}}, {1}}};
        QVERIFY(!writeShapefileZip(zip, bad, false, 23, &err));
        QCOMPARE(err, QStringLiteral("Polígono inválido em Pasto"));
        QVERIFY(!QFile::exists(zip));
    }

    // Two UTM zones show that the reference system follows the zone; the third row converts to
    // degrees.
    void geoPackage_data()
    {
        QTest::addColumn<bool>("geographic");
        QTest::addColumn<int>("zone");
        QTest::newRow("UTM 23S") << false << 23;
        QTest::newRow("UTM 22S") << false << 22;
        QTest::newRow("degrees") << true << 23;
    }
    void geoPackage()
    {
        QFETCH(bool, geographic);
        QFETCH(int, zone);
        QTemporaryDir dir;
        Data d;
        d.perimeterArea = 90000;
        d.layers = {Layer{"Perímetro", "Perimetro", QColor("#e53935"), {rect(E0, N0, 300, 300, true)}, {90000}},
                    Layer{"Vegetação Nativa", "Vegetacao_Nativa", QColor("#2e7d32"),
                          {rect(E0 + 10, N0 + 10, 24.5, 25.010204081632654), rect(E0 + 100, N0 + 100, 50, 20)},
                          {612.75, 1000}}};
        const QString path = dir.filePath("uso.gpkg");
        // An older file already sits at the target path. Writing must replace it, and the folder
        // listing afterwards, hidden files included, proves that no temporary file stays behind.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier file");
        old.close();
        QString err;
        QVERIFY2(writeGeoPackage(path, d, geographic, zone, &err), qPrintable(err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"uso.gpkg"});

        const TestTools::ToolRun v = TestTools::runTool(TestTools::python(), {"-m", "osgeo_utils.samples.validate_gpkg", path});
        QVERIFY2(v.ok(), (v.out + v.err).constData());
        // GDAL reads every table, layer_styles included, without a warning.
        const TestTools::ToolRun info = TestTools::runTool("ogrinfo", {"-ro", "-al", path});
        QVERIFY2(info.ok() && info.err.trimmed().isEmpty(), info.err.constData());

        // SIRGAS 2000 is EPSG 4674 in degrees. In its southern UTM zones the code is 31960 plus
        // the zone, so 31982 for zone 22 and 31983 for zone 23.
        const int srs = geographic ? 4674 : 31960 + zone;
        // The script reads the raw tables through sqlite3 and the layers through GDAL. In the
        // geometry blob the point count is at byte 49: an 8-byte header, a 32-byte envelope, then
        // byte order, type and ring count in 1 + 4 + 4 bytes. The points start at 53.
        const QJsonObject py = pyJson(QStringLiteral(R"(
import sys, json, sqlite3, struct
from osgeo import ogr, osr
c = sqlite3.connect(sys.argv[1])
q = lambda s: c.execute(s).fetchall()
out = {"app": q("PRAGMA application_id")[0][0], "ver": q("PRAGMA user_version")[0][0],
       "integrity": q("PRAGMA integrity_check")[0][0],
       "srs": [r[0] for r in q("SELECT srs_id FROM gpkg_spatial_ref_sys ORDER BY rowid")],
       "contents": q("SELECT table_name, identifier, description, srs_id FROM gpkg_contents ORDER BY rowid"),
       "styles": q("SELECT f_table_name, styleName, styleQML FROM layer_styles ORDER BY id"),
       "rows": q("SELECT fid, feicao, area_m2, area_ha, perc_imovel, length(geom) FROM Vegetacao_Nativa ORDER BY fid")}
blob = q("SELECT geom FROM Perimetro")[0][0]
n = struct.unpack_from("<I", blob, 49)[0]
pts = [struct.unpack_from("<dd", blob, 53 + 16 * i) for i in range(n)]
out["ccw"] = sum(pts[i][0] * pts[i + 1][1] - pts[i + 1][0] * pts[i][1] for i in range(n - 1)) > 0
out["first"] = pts[0]
ds = ogr.Open(sys.argv[1])
out["layers"] = {}
for i in range(ds.GetLayerCount()):
    l = ds.GetLayer(i)
    if l.GetGeomType() == ogr.wkbNone:
        out.setdefault("plain", []).append(l.GetName())
        continue
    sr = l.GetSpatialRef()
    out["layers"][l.GetName()] = {"count": l.GetFeatureCount(), "epsg": sr.GetAuthorityCode(None),
        "fields": [l.GetLayerDefn().GetFieldDefn(k).GetName() for k in range(l.GetLayerDefn().GetFieldCount())],
        "extent": l.GetExtent()}
print(json.dumps(out))
)"),
                                           {path});
        QCOMPARE(py["app"].toInt(), 1196444487);
        QCOMPARE(py["ver"].toInt(), 10300);
        QCOMPARE(py["integrity"].toString(), QStringLiteral("ok"));
        QCOMPARE(py["srs"].toArray(), (QJsonArray{-1, 0, 4326, srs}));
        const QJsonArray contents = py["contents"].toArray();
        QCOMPARE(contents.size(), 2);
        QCOMPARE(contents[1].toArray(), (QJsonArray{"Vegetacao_Nativa", QStringLiteral("Vegetação Nativa"),
                                                   QStringLiteral("Zavrida — Vegetação Nativa"), srs}));
        const QJsonArray rows = py["rows"].toArray();
        // The last number is the blob length: 53 bytes before the points plus five points of 16
        // bytes make 133. The share is 612.75 of 90000 m², or 0.68 percent.
        QCOMPARE(rows[0].toArray(), (QJsonArray{1, QStringLiteral("Vegetação Nativa"), 612.75, 0.0613, 0.68, 133}));
        QCOMPARE(rows[1].toArray()[0].toInt(), 2);
        QVERIFY(py["ccw"].toBool());  // drawn clockwise, stored counter-clockwise

        const QJsonObject layers = py["layers"].toObject();
        // QJsonObject returns its keys sorted, so this compares the set of layers, not the order
        // in which they were written.
        QCOMPARE(layers.keys(), (QStringList{"Perimetro", "Vegetacao_Nativa"}));
        QCOMPARE(py["plain"].toArray(), QJsonArray{"layer_styles"});
        const QJsonObject veg = layers["Vegetacao_Nativa"].toObject();
        QCOMPARE(veg["count"].toInt(), 2);
        QCOMPARE(veg["epsg"].toString(), QString::number(srs));
        QCOMPARE(veg["fields"].toArray(), (QJsonArray{"feicao", "area_m2", "area_ha", "perc_imovel"}));
        // GDAL gives the extent as lowest x, highest x, lowest y, highest y, so indexes 0 and 1
        // are eastings or longitudes.
        const QJsonArray extent = layers["Perimetro"].toObject()["extent"].toArray();
        if (geographic) {
            const QPointF sw = ShpExport::utmSouthToLonLat({E0, N0}, zone);
            QVERIFY(qAbs(extent[0].toDouble() - sw.x()) < 1e-3);  // longitude first
            QVERIFY(extent[0].toDouble() > -46 && extent[1].toDouble() < -44);
            QVERIFY(extent[2].toDouble() > -24 && extent[3].toDouble() < -23);
        } else {
            QCOMPARE(extent[0].toDouble(), E0);
            QCOMPARE(extent[3].toDouble(), N0 + 300);
        }

        // QGIS reads the colours from these documents: the perimeter outline only, the rest filled.
        const QJsonArray styles = py["styles"].toArray();
        // Styles come back in id order, so the perimeter is first. In each row index 1 is the
        // style name and index 2 the QML text.
        const QString perim = styles[0].toArray()[2].toString();
        const QString vegQml = styles[1].toArray()[2].toString();
        QVERIFY(perim.startsWith("<!DOCTYPE qgis PUBLIC 'http://"));
        QVERIFY(perim.contains("/qgis.dtd' 'SYSTEM'><qgis version=\"3.28\""));
        QVERIFY(perim.contains("name=\"color\" value=\"229,57,53,0\""));
        QVERIFY(perim.contains("name=\"outline_color\" value=\"229,57,53,255\""));
        QVERIFY(perim.contains("name=\"outline_width\" value=\"0.8\""));
        QVERIFY(perim.contains("name=\"style\" value=\"no\""));
        // The outline is the fill colour darkened by a factor of 1.4. Qt computes the expected
        // value, so its own rounding applies on both sides.
        const QColor dark = QColor("#2e7d32").darker(140);
        QVERIFY(vegQml.contains("name=\"color\" value=\"46,125,50,150\""));
        QVERIFY(vegQml.contains(QStringLiteral("name=\"outline_color\" value=\"%1,%2,%3,255\"")
                                    .arg(dark.red()).arg(dark.green()).arg(dark.blue())));
        QVERIFY(vegQml.contains("name=\"style\" value=\"solid\""));
        QVERIFY(!vegQml.contains('\n'));
        QCOMPARE(styles[1].toArray()[1].toString(), QStringLiteral("Vegetação Nativa"));

        if (!geographic) {
            // The central meridian is 6 × zone - 183: -45 for zone 23 and -51 for zone 22. A
            // definition copied from another zone would fail here even if its code were right.
            const TestTools::ToolRun def = TestTools::runTool(
                "sqlite3", {path, QStringLiteral("SELECT definition FROM gpkg_spatial_ref_sys WHERE srs_id=%1").arg(srs)});
            QVERIFY(def.out.contains(QStringLiteral("PARAMETER[\"central_meridian\",%1]").arg(6 * zone - 183).toUtf8()));
            QVERIFY(def.out.contains(QStringLiteral("SIRGAS 2000 / UTM zone %1S").arg(zone).toUtf8()));
        }
    }

    // A keyhole ring of the drawing (one ring round the outside and its hole) and one whose region
    // falls into two parts leave in both files as polygons with inner rings, valid for GDAL, each
    // still one record with the area the table shows.
    void keyholeRingsLeaveAsPolygonsWithHoles_data()
    {
        QTest::addColumn<bool>("geoPackage");
        QTest::addColumn<bool>("geographic");
        QTest::newRow("GeoPackage, UTM") << true << false;
        QTest::newRow("GeoPackage, degrees") << true << true;
        QTest::newRow("shapefiles, UTM") << false << false;
        QTest::newRow("shapefiles, degrees") << false << true;
    }

    void keyholeRingsLeaveAsPolygonsWithHoles()
    {
        QFETCH(bool, geoPackage);
        QFETCH(bool, geographic);
        // Takes corners relative to the origin and adds the closing point, so the lists below give
        // each ring without its last vertex.
        auto at = [](std::initializer_list<QPointF> local) {
            Ring r;
            for (const QPointF& p : local)
                r << QPointF(E0 + p.x(), N0 + p.y());
            r << r.first();
            return r;
        };
        // A 100 by 100 square with a 40 by 40 hole, joined by a cut from (0, 50) to (30, 50) that
        // is walked in and back out: 10000 - 1600 = 8400 m².
        const Ring keyhole = at({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {30, 50}, {30, 70}, {70, 70},
                                 {70, 30}, {30, 30}, {30, 50}, {0, 50}});
        // Two 10 by 10 squares joined by a line at height 5 that is walked both ways. The line
        // encloses nothing, so the region falls into two parts of 100 m² each.
        const Ring twoParts = at({{200, 0}, {210, 0}, {210, 5}, {220, 5}, {220, 0}, {230, 0}, {230, 10}, {220, 10},
                                  {220, 5}, {210, 5}, {210, 10}, {200, 10}});
        UsageTable::Input input;
        input.polylines = {pl(keyhole, "Mata"), pl(twoParts, "Mata")};
        input.layers = input.layersOn = QStringList{"Mata"};
        const Data d = collect(input, {group("Mata", {"Mata"})});
        QCOMPARE(d.layers.size(), 1);
        QCOMPARE(d.layers[0].areas, (QVector<double>{8400, 200}));

        QTemporaryDir dir;
        const QString path = dir.filePath(geoPackage ? "uso.gpkg" : "uso.zip");
        QString err;
        QVERIFY2(geoPackage ? writeGeoPackage(path, d, geographic, 23, &err)
                            : writeShapefileZip(path, d, geographic, 23, &err),
                 qPrintable(err));
        // A single polygon is wrapped in a list so that both geometry types are counted alike.
        // Holes are the rings beyond the first of each polygon.
        const QJsonObject o = pyJson(QStringLiteral(R"(
import sys, json
from osgeo import ogr
ds = ogr.Open(sys.argv[1] if sys.argv[1].endswith('.gpkg') else '/vsizip/' + sys.argv[1] + '/Mata.shp')
l = ds.GetLayer(0)
out = {'valid': [], 'polygons': [], 'holes': [], 'area': []}
for f in l:
    g = f.GetGeometryRef()
    polys = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())] if g.GetGeometryType() == ogr.wkbMultiPolygon else [g]
    out['valid'].append(g.IsValid())
    out['polygons'].append(len(polys))
    out['holes'].append(sum(p.GetGeometryCount() - 1 for p in polys))
    out['area'].append(f.GetField('area_m2'))
print(json.dumps(out))
)"),
                                     {path});
        QCOMPARE(o["valid"].toArray(), (QJsonArray{true, true}));
        // Two features with one and two polygons: the ring that falls apart stays a single record
        // and keeps its whole area of 200 m².
        QCOMPARE(o["polygons"].toArray(), (QJsonArray{1, 2}));
        QCOMPARE(o["holes"].toArray(), (QJsonArray{1, 0}));
        QCOMPARE(o["area"].toArray(), (QJsonArray{8400.0, 200.0}));
    }

    // A keyhole ring whose hole's corner lies just above the south side of the square, drawn in
    // metres. The side, converted to degrees, bows away from its straight line there by a tenth of
    // a millimetre on 100 m, 5 mm on 800 m: the corner, a nanometre or a millimetre off, becomes a
    // vertex of the side too and both files hold a valid polygon. A notch of the ring itself
    // reaching as near its own side cannot share the point: no file is written.
    void nearlyTouchingHoleInDegrees_data()
    {
        QTest::addColumn<bool>("geoPackage");
        QTest::addColumn<Ring>("ring");
        QTest::addColumn<bool>("written");
        // Builds a square with a triangular hole whose lowest corner is gap metres above the south
        // side, 0.3 m past its middle. For a side of 100 the corner is at x = 50.3, where the side
        // has no vertex of its own.
        const auto holed = [](double side, double gap) {
            const Ring hole{{E0 + side / 2 + 0.3, N0 + gap}, {E0 + side / 4, N0 + side / 2},
                            {E0 + side * 3 / 4, N0 + side / 2}, {E0 + side / 2 + 0.3, N0 + gap}};
            // Joins the square and its hole into one ring, as a drawing would hold it. Should
            // nothing come back, value(0) gives an empty ring, and the test stops at the check for
            // one layer.
            return Geometria::keyholed({rect(E0, N0, side, side), hole}).value(0);
        };
        // No hole here: the north side of the square dips to a point two micrometres above the
        // south side, so the ring comes close to itself.
        const Ring notched{{E0, N0}, {E0 + 800, N0}, {E0 + 800, N0 + 800}, {E0 + 400.3, N0 + 2e-6}, {E0, N0 + 800}, {E0, N0}};
        for (const bool gpkg : {true, false}) {
            const QString file = gpkg ? QStringLiteral("GeoPackage") : QStringLiteral("shapefiles");
            QTest::newRow(qPrintable(file + ", a nanometre")) << gpkg << holed(100, 1e-9) << true;
            QTest::newRow(qPrintable(file + ", a millimetre")) << gpkg << holed(800, 1e-3) << true;
            QTest::newRow(qPrintable(file + ", the ring's own notch, refused")) << gpkg << notched << false;
        }
    }

    void nearlyTouchingHoleInDegrees()
    {
        QFETCH(bool, geoPackage);
        QFETCH(Ring, ring);
        QFETCH(bool, written);
        UsageTable::Input input;
        input.polylines = {pl(ring, "Mata")};
        input.layers = input.layersOn = QStringList{"Mata"};
        const Data d = collect(input, {group("Mata", {"Mata"})});
        // In metres all these rings are acceptable and collect() keeps them. A refusal in the
        // notched rows can therefore only come from the writer's conversion to degrees.
        QCOMPARE(d.layers.size(), 1);

        QTemporaryDir dir;
        const QString path = dir.filePath(geoPackage ? "uso.gpkg" : "uso.zip");
        QString err;
        const bool ok = geoPackage ? writeGeoPackage(path, d, true, 23, &err) : writeShapefileZip(path, d, true, 23, &err);
        // A refusal leaves no file, and the message names the polygon, counted from 1, together
        // with its layer, so the user can find it in the drawing.
        if (!written) {
            QVERIFY(!ok);
            QVERIFY(!QFile::exists(path));
            QVERIFY2(err.contains(QStringLiteral("O polígono 1 fica inválido em coordenadas geográficas: seus anéis "
                                                 "passam tão perto um do outro que se cruzam na conversão para graus. "
                                                 "Afaste os anéis ou exporte em UTM. (camada “Mata”)")),
                     qPrintable(err));
            return;
        }
        QVERIFY2(ok, qPrintable(err));
        const QJsonObject o = pyJson(QStringLiteral(R"(
import sys, json
from osgeo import ogr
ds = ogr.Open(sys.argv[1] if sys.argv[1].endswith('.gpkg') else '/vsizip/' + sys.argv[1] + '/Mata.shp')
out = {'valid': [], 'holes': []}
for f in ds.GetLayer(0):
    g = f.GetGeometryRef()
    out['valid'].append(g.IsValid())
    out['holes'].append(g.GetGeometryCount() - 1)
print(json.dumps(out))
)"),
                                     {path});
        // One feature, valid and with exactly one inner ring: the hole must neither vanish nor
        // merge with the outside when the corner becomes a vertex of the side.
        QCOMPARE(o["valid"].toArray(), (QJsonArray{true}));
        QCOMPARE(o["holes"].toArray(), (QJsonArray{1}));
    }

    void geoPackageWithoutPerimeterAndArea()
    {
        QTemporaryDir dir;
        Data d;
        // perimeterArea is left at its default, so there is nothing to divide by. The share has to
        // be stored as NULL, neither as 0 nor as the result of a division by zero.
        d.layers = {Layer{"Perímetro", "Perimetro", QColor("#e53935"), {rect(E0, N0, 10, 10)}, {100}}};
        const QString path = dir.filePath("a.gpkg");
        QString err;
        QVERIFY2(writeGeoPackage(path, d, false, 23, &err), qPrintable(err));
        const TestTools::ToolRun r =
            TestTools::runTool("sqlite3", {path, "SELECT perc_imovel IS NULL FROM Perimetro; SELECT styleQML FROM layer_styles"});
        // sqlite3 prints one row per line, so the leading 1 answers the first query and the style
        // text follows it.
        QVERIFY(r.out.startsWith("1\n"));
        // The first layer is outline-only only when it is the perimeter; perimeterArea 0 says it has no ring.
        QVERIFY(r.out.contains("value=\"no\""));
    }

    void geoPackageFailures()
    {
        QTemporaryDir dir;
        QString err = "untouched";
        QVERIFY(!writeGeoPackage(dir.filePath("x.gpkg"), Data{}, false, 23, &err));
        QCOMPARE(err, QStringLiteral("Nenhum polígono fechado nas feições ligadas."));

        Data d;
        d.layers = {Layer{"Pasto", "Pasto", Qt::yellow, {rect(E0, N0, 10, 10)}, {100}}};
        // The folder does not exist and is not created on the way; the write fails with the
        // message about creating the file.
        QVERIFY(!writeGeoPackage(dir.filePath("no/such/folder/x.gpkg"), d, false, 23, &err));
        QVERIFY2(err.startsWith(QStringLiteral("Não foi possível criar o arquivo: ")), qPrintable(err));

        // A table name that could change the SQL never reaches it, and the earlier file stays.
        const QString path = dir.filePath("keep.gpkg");
        QVERIFY(writeGeoPackage(path, d, false, 23, &err));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Keeps every byte of the good file. Comparing contents later shows that a failed write
        // did not touch it, which a mere check for its existence would not.
        const QByteArray before = f.readAll();
        f.close();
        // The name is set directly on a copy, because tableName() would have dropped the quote and
        // the semicolons.
        Data hostile = d;
        hostile.layers[0].table = "x\" (a); DROP TABLE gpkg_contents; --";
        QVERIFY(!writeGeoPackage(path, hostile, false, 23, &err));
        QVERIFY2(err.startsWith(QStringLiteral("Erro ao gravar o GeoPackage: ")), qPrintable(err));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();
        // Only the first file is listed, so the failed write left neither a temporary database nor
        // a journal.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.gpkg"});

        // A path that cannot be replaced (a folder) is an error, and nothing is left beside it.
        const QString folder = dir.filePath("folder.gpkg");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!writeGeoPackage(folder, d, false, 23, &err));
        QCOMPARE(err, "Não foi possível criar o arquivo: " + QDir::toNativeSeparators(folder) +
                          " — já existe uma pasta com esse nome.");
        QVERIFY(QFileInfo(folder).isDir());
        // The listing covers plain files only, so the folder itself does not appear and keep.gpkg
        // is still all there is.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.gpkg"});
    }
};

// Provides a QCoreApplication but no window system, so the tests also run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestLandUseExport)
#include "tst_landuseexport.moc"
