// Shapefile sets and their ZIPs, read back by GDAL and pyshp.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

#include <cmath>

#include "ZipRead.h"
#include "formats/ShpExport.h"
#include "TestTools.h"

using ShpExport::Ring;
using Rings = QList<Ring>;

// Ring lists travel from the _data slots to QFETCH through Qt's meta-type system, which is why the
// alias is declared to it here.
Q_DECLARE_METATYPE(Rings)

namespace {

// Added to local coordinates by at(). Near 7400000 neighbouring doubles lie about 9.3e-10 apart,
// so offsets such as 0.0000004 or 0.0000009 in the rows below still give distinct points.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

QPointF at(double x, double y) { return QPointF(E0 + x, N0 + y); }

// Counter-clockwise unless reversed.
Ring square(double x, double y, double side, bool clockwise = false)
{
    // The first corner is repeated at the end, so a square has five points. Reversing them keeps
    // the ring closed, because its first and last points are equal.
    Ring r{at(x, y), at(x + side, y), at(x + side, y + side), at(x, y + side), at(x, y)};
    if (clockwise)
        std::reverse(r.begin(), r.end());
    return r;
}

// The seconds are even on purpose: a ZIP time stamp counts in steps of two seconds, so 36 comes
// back as 36 while 37 would not.
QDateTime fixedClock() { return QDateTime(QDate(2024, 3, 9), QTime(14, 25, 36)); }

// Scope guard: initialising the member installs fixedClock and keeps the clock it replaced, and
// the destructor puts that one back. It therefore also restores the clock when a failed QCOMPARE
// returns early from a test.
struct FixedClock {
    ShpExport::detail::Clock previous = ShpExport::detail::setClock(fixedClock);
    ~FixedClock() { ShpExport::detail::setClock(previous); }
};

// Shapefile headers mix byte orders: file codes and lengths are big-endian, while shape types,
// counts and coordinates are little-endian. These helpers do no bounds check, so a test compares
// the buffer's size before reading at fixed offsets.
quint32 big32(const QByteArray& b, int at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint32 little32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
double littleDouble(const QByteArray& b, int at) { return qFromLittleEndian<double>(b.constData() + at); }

// What pyshp and GDAL read from a zipped shapefile, as one JSON object.
const char* kReader = R"(
import json, sys, zipfile, io
import shapefile
from osgeo import ogr, osr, gdal
gdal.UseExceptions()
path, base = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(path)
r = shapefile.Reader(shp=io.BytesIO(z.read(base + '.shp')), shx=io.BytesIO(z.read(base + '.shx')),
                     dbf=io.BytesIO(z.read(base + '.dbf')))
out = {'names': z.namelist(), 'shapeType': r.shapeType, 'bbox': list(r.bbox),
       'fields': [f[0] for f in r.fields[1:]], 'ids': [rec[0] for rec in r.records()],
       'shapes': [[list(p) for p in s.points] for s in r.shapes()],
       'parts': [list(s.parts) for s in r.shapes()],
       'clockwise': [shapefile.signed_area(s.points) < 0 for s in r.shapes()]}
ds = ogr.Open('/vsizip/' + path + '/' + base + '.shp')
lyr = ds.GetLayer(0)
out['ogrCount'] = lyr.GetFeatureCount()
out['ogrType'] = ogr.GeometryTypeToName(lyr.GetGeomType())
out['ogrIds'] = [f.GetField('ID') for f in lyr]
srs = lyr.GetSpatialRef()
srs.AutoIdentifyEPSG()
out['epsg'] = srs.GetAuthorityCode(None) or ''
srs2 = osr.SpatialReference()
srs2.SetFromUserInput('/vsizip/' + path + '/' + base + '.prj')
out['prjName'] = srs2.GetName()
print(json.dumps(out))
)";

// Runs kReader on the set named `base` inside the archive. When the script fails its error text is
// printed and the result is an empty object, so the comparisons in the caller then fail on missing
// keys.
QJsonObject readBack(const QString& zip, const QString& base)
{
    const TestTools::ToolRun run = TestTools::runPython(QString::fromLatin1(kReader), {zip, base});
    if (!run.ok())
        qWarning("%s", run.err.constData());
    return QJsonDocument::fromJson(run.out).object();
}

}  // namespace

// Two kinds of check complement each other: squareLayout and dbfDateFollowsClock look at bytes
// from build() in memory, while the read-back tests write an archive to a temporary folder and ask
// pyshp and GDAL what it holds. The refusal and full-disk tests look at what a failed write leaves
// in the folder and in its output arguments.
class TstShpWrite : public QObject {
    Q_OBJECT
private slots:
    void squareLayout();
    void dbfDateFollowsClock();
    void zipHoldsTheBuiltEntries();
    void polygonZipReadBack_data();
    void polygonZipReadBack();
    void linesZipReadBack();
    void fullDisk_data();
    void fullDisk();
    void refusals_data();
    void refusals();
    void countLines_data();
    void countLines();
};

// Pins the byte layout for the smallest useful case, one closed ring of five points. The square is
// passed clockwise already, so no turning of the ring plays a part.
void TstShpWrite::squareLayout()
{
    FixedClock clock;
    ShpExport::Result result;
    // A leftover from an earlier call must not survive: build() has to clear the result it is
    // given.
    result.warnings << QStringLiteral("stale");
    const ZipContents e = ShpExport::build({square(0, 0, 10, true)}, QStringLiteral("perimetro"), false, 23, &result);
    QCOMPARE(result.polygons, 1);
    QCOMPARE(result.warnings, QStringList{});
    QCOMPARE(e.size(), 4);
    QCOMPARE(e[0].first, QStringLiteral("perimetro.shp"));
    QCOMPARE(e[1].first, QStringLiteral("perimetro.shx"));
    QCOMPARE(e[2].first, QStringLiteral("perimetro.dbf"));
    QCOMPARE(e[3].first, QStringLiteral("perimetro.prj"));

    const QByteArray& shp = e[0].second;
    // 100 bytes of file header, 8 of record header and 128 of content: type 4, box 32, two counts
    // 8, one part index 4 and five points of 16 bytes, 80.
    QCOMPARE(shp.size(), 236);
    QCOMPARE(big32(shp, 0), 9994u);
    // Lengths are counted in 16-bit words: 236 / 2 = 118. The record's 128 content bytes appear as
    // 64 in the same way.
    QCOMPARE(big32(shp, 24), 118u);
    QCOMPARE(little32(shp, 28), 1000u);
    QCOMPARE(little32(shp, 32), 5u);
    // The box starts at byte 36 as xmin, ymin, xmax, ymax, 8 bytes each, which puts xmax at 52 and
    // ymax at 60.
    QCOMPARE(littleDouble(shp, 36), E0);
    QCOMPARE(littleDouble(shp, 52), E0 + 10);
    QCOMPARE(littleDouble(shp, 60), N0 + 10);
    QCOMPARE(big32(shp, 100), 1u);
    QCOMPARE(big32(shp, 104), 64u);
    // 100 header + 8 record header + 4 type + 32 box = 144, where the two counts begin.
    QCOMPARE(little32(shp, 144), 1u);  // parts
    QCOMPARE(little32(shp, 148), 5u);  // points

    const QByteArray& shx = e[1].second;
    // The index is the same 100-byte header plus 8 bytes per record, and 108 / 2 gives the 54
    // words below.
    QCOMPARE(shx.size(), 108);
    QCOMPARE(big32(shx, 24), 54u);
    // The two headers may differ in the length field alone, bytes 24 to 27: the 24 bytes before it
    // and the 72 after it, up to byte 100, must match.
    QCOMPARE(shx.left(24), shp.left(24));
    QCOMPARE(shx.mid(28, 72), shp.mid(28, 72));
    // The record offset is in words too: byte 100 of the .shp is word 50. The next field repeats
    // the content length of 64 words.
    QCOMPARE(big32(shx, 100), 50u);
    QCOMPARE(big32(shx, 104), 64u);

    const QByteArray& dbf = e[2].second;
    // 32 bytes of header, 32 for the one field, 1 terminator, 11 for the record and 1 end mark.
    // The record starts at byte 65 with a blank deletion flag, followed by the number
    // right-aligned in 10 places.
    QCOMPARE(dbf.size(), 77);
    QCOMPARE(dbf.mid(65, 11), QByteArray("          1"));
    QCOMPARE(dbf.at(76), char(0x1A));

    QCOMPARE(e[3].second, ShpExport::prjText(false, 23).toLatin1());
}

void TstShpWrite::dbfDateFollowsClock()
{
    {
        // The inner block ends the guard's life, so the second half of the test runs on the system
        // clock again.
        FixedClock clock;
        const QByteArray a = ShpExport::build({square(0, 0, 10)}, QStringLiteral("a"), false, 23, nullptr)[2].second;
        QCOMPARE(a.mid(1, 3), QByteArray("\x7c\x03\x09", 3));  // 2024-03-09
        // With the clock held still, two builds of the same input must agree in every byte of all
        // entries.
        QCOMPARE(ShpExport::build({square(0, 0, 10)}, QStringLiteral("a"), false, 23, nullptr), 
                 ShpExport::build({square(0, 0, 10)}, QStringLiteral("a"), false, 23, nullptr));
    }
    const QDate today = QDate::currentDate();
    const QByteArray b = ShpExport::build({square(0, 0, 10)}, QStringLiteral("a"), false, 23, nullptr)[2].second;
    // The header stores the year as an offset from 1900, in one byte. It goes through uchar
    // because a plain char may be signed and today's values are close to 127.
    QCOMPARE(int(uchar(b.at(1))) + 1900, today.year());
    QCOMPARE(int(uchar(b.at(2))), today.month());
}

void TstShpWrite::zipHoldsTheBuiltEntries()
{
    // Held for the whole test: the dates in the .dbf and in the ZIP entries would otherwise depend
    // on when each call runs.
    FixedClock clock;
    const Rings rings{square(0, 0, 10), square(20, 0, 10, true)};
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    QString error;
    QVERIFY2(ShpExport::writeZip(zip, rings, QStringLiteral("APP"), true, 23, nullptr, &error), qPrintable(error));
    QFile f(zip);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Compares names, order and contents at once, since both sides are lists of name and byte
    // pairs.
    QCOMPARE(ZipRead::all(bytes, &error), ShpExport::build(rings, QStringLiteral("APP"), true, 23, nullptr));

    // The ZIP time stamp comes from the same clock, so a second write is the same file to the byte.
    const TestTools::ToolRun dates = TestTools::runPython(
        QStringLiteral("import sys, zipfile\nprint(sorted({i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()}))"),
        {zip});
    // The script gathers the stamps of all entries in a set, so a single tuple in the output means
    // that they share one time.
    QCOMPARE(dates.out.trimmed(), QByteArray("[(2024, 3, 9, 14, 25, 36)]"));
    const QString again = dir.filePath(QStringLiteral("b.zip"));
    QVERIFY(ShpExport::writeZip(again, rings, QStringLiteral("APP"), true, 23, nullptr, &error));
    QFile g(again);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), bytes);
}

void TstShpWrite::polygonZipReadBack_data()
{
    QTest::addColumn<Rings>("rings");
    QTest::addColumn<bool>("geographic");
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("epsg");
    QTest::addColumn<int>("kept");

    // Fractional coordinates show that values reach the file unrounded, which the whole-number
    // squares could not.
    const Ring slanted{at(0, 0), at(100.3, 0), at(61.7, 100.9), at(0, 100.9), at(0, 0)};
    // Three of the five are kept. The open triangle lacks its closing point and counts as an open
    // line; the two-point ring counts as degenerate. The kept rings sit at indexes 0, 2 and 3,
    // which polygonZipReadBack relies on.
    const Rings layer{square(0, 0, 50), Ring{at(500, 0), at(600, 0), at(600, 80)}, square(300, 0, 40, true), slanted, Ring{at(1, 1), at(2, 2)}};
    // For the projected rows the EPSG code is 31960 plus the zone: 23 gives 31983 and 18 gives
    // 31978. The geographic row expects 4674 whatever the zone.
    QTest::newRow("projected zone 23") << layer << false << 23 << QStringLiteral("31983") << 3;
    QTest::newRow("projected zone 18") << layer << false << 18 << QStringLiteral("31978") << 3;
    QTest::newRow("geographic") << layer << true << 22 << QStringLiteral("4674") << 3;
}

void TstShpWrite::polygonZipReadBack()
{
    QFETCH(Rings, rings);
    QFETCH(bool, geographic);
    QFETCH(int, zone);
    QFETCH(QString, epsg);
    QFETCH(int, kept);

    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("car.zip"));
    ShpExport::Result result;
    QString error;
    QVERIFY2(ShpExport::writeZip(zip, rings, QStringLiteral("AREA_IMOVEL"), geographic, zone, &result, &error),
             qPrintable(error));
    QCOMPARE(result.polygons, kept);
    QCOMPARE(result.openLines, 1);
    QCOMPARE(result.degenerate, 1);

    const TestTools::ToolRun info = TestTools::runTool(
        QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("/vsizip/") + zip,
                                    QStringLiteral("AREA_IMOVEL")});
    QVERIFY2(info.ok(), info.err.constData());
    QVERIFY2(info.out.contains("Geometry: Polygon"), info.out.constData());
    QVERIFY2(info.out.contains("Feature Count: " + QByteArray::number(kept)), info.out.constData());
    // GDAL reports a doubtful file on the error stream while still exiting successfully, so the
    // exit status alone would not show it.
    QVERIFY2(info.err.isEmpty(), info.err.constData());  // no warning about the files either

    const QJsonObject o = readBack(zip, QStringLiteral("AREA_IMOVEL"));
    QCOMPARE(o.value("names").toVariant().toStringList(),
             (QStringList{"AREA_IMOVEL.shp", "AREA_IMOVEL.shx", "AREA_IMOVEL.dbf", "AREA_IMOVEL.prj"}));
    QCOMPARE(o.value("shapeType").toInt(), 5);
    QCOMPARE(o.value("ogrType").toString(), QStringLiteral("Polygon"));
    QCOMPARE(o.value("ogrCount").toInt(), kept);
    QCOMPARE(o.value("fields").toVariant().toStringList(), QStringList{"ID"});
    // IDs count the kept rings from 1 without gaps; the skipped open and degenerate ones use up no
    // number.
    QVariantList ids;
    for (int i = 1; i <= kept; ++i)
        ids << i;
    QCOMPARE(o.value("ids").toVariant().toList(), ids);
    QCOMPARE(o.value("ogrIds").toVariant().toList(), ids);
    QCOMPARE(o.value("epsg").toString(), epsg);
    QVERIFY2(o.value("prjName").toString().contains(QStringLiteral("SIRGAS 2000")), qPrintable(o.value("prjName").toString()));

    // Record i is the i-th kept ring, clockwise, with the same corners as drawn.
    const Rings keptRings{rings[0], rings[2], rings[3]};
    const QJsonArray shapes = o.value("shapes").toArray();
    QCOMPARE(shapes.size(), kept);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int i = 0; i < kept; ++i) {
        // Shapefile outer rings run clockwise, so the rings drawn counter-clockwise must have been
        // turned by the writer.
        QVERIFY(o.value("clockwise").toArray()[i].toBool());
        QCOMPARE(o.value("parts").toArray()[i].toArray(), QJsonArray{0});
        const QJsonArray pts = shapes[i].toArray();
        QCOMPARE(pts.size(), keptRings[i].size());
        QCOMPARE(pts.first(), pts.last());
        // Turning a ring changes the order of its points and may change where it starts, so
        // corners are compared as sets. The repeated closing point falls together with the first:
        // five points give a set of four. The comparison is exact, without a tolerance.
        QSet<QPair<double, double>> want, got;
        for (const QPointF& p : keptRings[i]) {
            // The expected degrees come from the exporter's own conversion, so this checks that
            // they are stored faithfully. The ranges at the end of the test check the conversion
            // itself roughly.
            const QPointF q = geographic ? ShpExport::utmSouthToLonLat(p, zone) : p;
            want.insert({q.x(), q.y()});
        }
        for (const QJsonValue& v : pts) {
            const double x = v.toArray()[0].toDouble(), y = v.toArray()[1].toDouble();
            got.insert({x, y});
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        QCOMPARE(got, want);
    }
    // The header's box must equal, to the last bit, the extremes of the points that were read, not
    // those of the drawing before conversion.
    QCOMPARE(o.value("bbox").toArray(), (QJsonArray{x0, y0, x1, y1}));
    if (geographic) {
        // Easting 500000 is the central meridian of its zone, 51° W in zone 22, and the rings lie
        // within a kilometre east of it. Northing 7400000 is 2600 km south of the equator, about
        // 23.5° S.
        QVERIFY(x0 > -54 && x1 < -50);  // zone 22
        QVERIFY(y0 > -24 && y1 < -22);
    }
}

void TstShpWrite::linesZipReadBack()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("rios.zip"));
    // Covers what cleaning does: points closer than the tolerance merge into the first one,
    // non-finite points vanish, and a line left with fewer than two points is dropped. The last
    // line keeps three of its four points.
    const Rings lines{
        Ring{at(0, 0), at(0, 0.0000004), at(120, 35)},            // two points after cleaning
        Ring{at(5, 5)},                                           // one point: dropped
        Ring{},                                                   // empty: dropped
        Ring{at(10, 10), QPointF(std::nan(""), N0), at(60, 90), at(200, 95)},
    };
    // Starts at a value no count can have, so a writer that leaves it untouched is noticed.
    int count = -1;
    QString error;
    QVERIFY2(ShpExport::writeLinesZip(zip, lines, QStringLiteral("HIDROGRAFIA"), false, 23, &count, &error),
             qPrintable(error));
    QCOMPARE(count, 2);
    const QJsonObject o = readBack(zip, QStringLiteral("HIDROGRAFIA"));
    QCOMPARE(o.value("shapeType").toInt(), 3);
    QCOMPARE(o.value("ogrType").toString(), QStringLiteral("Line String"));
    QCOMPARE(o.value("ids").toVariant().toList(), (QVariantList{1, 2}));
    QCOMPARE(o.value("epsg").toString(), QStringLiteral("31983"));
    const QJsonArray shapes = o.value("shapes").toArray();
    QCOMPARE(shapes.size(), 2);
    // The first point survives the merge, not the one 0.0000004 north of it.
    QCOMPARE(shapes[0].toArray(), (QJsonArray{QJsonArray{E0, N0}, QJsonArray{E0 + 120, N0 + 35}}));
    QCOMPARE(shapes[1].toArray().size(), 3);

    const QString geo = dir.filePath(QStringLiteral("rios-graus.zip"));
    // The count pointer may be null.
    QVERIFY(ShpExport::writeLinesZip(geo, lines, QStringLiteral("HIDROGRAFIA"), true, 23, nullptr, &error));
    const QJsonObject g = readBack(geo, QStringLiteral("HIDROGRAFIA"));
    QCOMPARE(g.value("epsg").toString(), QStringLiteral("4674"));
    const QPointF first = ShpExport::utmSouthToLonLat(at(0, 0), 23);
    QCOMPARE(g.value("shapes").toArray()[0].toArray()[0].toArray(), (QJsonArray{first.x(), first.y()}));
}

void TstShpWrite::refusals_data()
{
    QTest::addColumn<bool>("lines");
    QTest::addColumn<Rings>("objects");
    QTest::addColumn<QString>("where");  // relative to a fresh temporary folder
    QTest::addColumn<QString>("error");

    // A closed ring is missing here, yet the same points are a valid line. The last row reuses
    // them so that the folder is the sole reason for failure.
    const Rings openOnly{Ring{at(0, 0), at(10, 0), at(10, 10)}};
    QTest::newRow("only open lines as polygons") << false << openOnly << QStringLiteral("a.zip")
                                                 << QStringLiteral("Nenhum polígono fechado para exportar.");
    // Two equal points merge into one, so the third entry is no line either.
    QTest::newRow("no line of two points") << true << Rings{Ring{at(1, 1)}, Ring{}, Ring{at(2, 2), at(2, 2)}}
                                           << QStringLiteral("a.zip") << QStringLiteral("Nenhuma linha para exportar.");
    // The expected texts are beginnings; the writer may add the path and the reason after the
    // colon.
    QTest::newRow("polygons into a missing folder") << false << Rings{square(0, 0, 10)} << QStringLiteral("nada/a.zip")
                                                    << QStringLiteral("Não foi possível criar o arquivo: ");
    QTest::newRow("lines into a missing folder") << true << openOnly << QStringLiteral("nada/a.zip")
                                                 << QStringLiteral("Não foi possível criar o arquivo: ");
}

void TstShpWrite::refusals()
{
    QFETCH(bool, lines);
    QFETCH(Rings, objects);
    QFETCH(QString, where);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = dir.filePath(where);
    QString text;
    ShpExport::Result result;
    int count = -1;
    const bool ok = lines ? ShpExport::writeLinesZip(path, objects, QStringLiteral("x"), false, 23, &count, &text)
                          : ShpExport::writeZip(path, objects, QStringLiteral("x"), false, 23, &result, &text);
    QVERIFY(!ok);
    QVERIFY2(text.startsWith(error), qPrintable(text));
    QVERIFY(!QFileInfo::exists(path));
    // Catches temporary files under other names as well, not just a partial target.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // The count is filled in even though the write fails: 0 for the row without lines and 1 for
    // the missing folder.
    if (lines)
        QCOMPARE(count, int(ShpExport::countLines(objects)));
    else if (error.startsWith(QStringLiteral("Nenhum")))
        QCOMPARE(result.openLines, 1);
}

void TstShpWrite::countLines_data()
{
    QTest::addColumn<Rings>("lines");
    QTest::addColumn<int>("count");
    QTest::newRow("one point and empty") << Rings{Ring{at(1, 1)}, Ring{}} << 0;
    // Brackets the merge distance from both sides: 0.0000009 apart is one point, 0.000002 apart is
    // two and so a line.
    QTest::newRow("points within 1e-6") << Rings{Ring{at(1, 1), at(1, 1.0000009)}} << 0;
    QTest::newRow("points just apart") << Rings{Ring{at(1, 1), at(1, 1.000002)}} << 1;
    QTest::newRow("non-finite points do not count") << Rings{Ring{at(1, 1), QPointF(INFINITY, N0)}} << 0;
    QTest::newRow("closed rings are lines too") << Rings{square(0, 0, 10), Ring{at(0, 0), at(5, 5)}} << 2;
}

void TstShpWrite::countLines()
{
    QFETCH(Rings, lines);
    QFETCH(int, count);
    QCOMPARE(ShpExport::countLines(lines), count);
}

// A disk that fills up while either ZIP is written: false with the writer's text, and
// the previous file byte for byte, nothing left beside it.
void TstShpWrite::fullDisk_data()
{
    QTest::addColumn<bool>("lines");
    QTest::newRow("polygons") << false;
    QTest::newRow("lines") << true;
}

void TstShpWrite::fullDisk()
{
    QFETCH(bool, lines);
    Rings rings;
    // Squares 10 wide every 30 stay clear of each other. At 136 bytes per record the twenty make a
    // .shp of 2820 bytes, well over the limit set below.
    for (int i = 0; i < 20; ++i)
        rings << square(30 * i, 0, 10);
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("APP.zip"));
    const QByteArray previous("o arquivo de antes");
    {
        // The block closes the file before the writer replaces it.
        QFile f(zip);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(previous);
    }
    auto write = [&](QString* error) {
        return lines ? ShpExport::writeLinesZip(zip, rings, QStringLiteral("APP"), false, 23, nullptr, error)
                     : ShpExport::writeZip(zip, rings, QStringLiteral("APP"), false, 23, nullptr, error);
    };
    const qint64 limit = 1024;
    QString error;
    // Starts as true, so the check below passes only if the writer really returned false.
    bool written = true;
    {
        // The limit lasts for this block alone; the retry further down needs it lifted.
        TestTools::FileSizeLimit full(limit);
        QVERIFY(full.active());
        written = write(&error);
    }
    QVERIFY(!written);
    QCOMPARE(error, "Falha ao gravar o conteúdo do arquivo: " + QDir::toNativeSeparators(zip) +
                        " — o arquivo passa do tamanho máximo que o disco ou o sistema permite.");
    QFile f(zip);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), previous);
    f.close();
    // Hidden files are listed too, because a temporary file beside the target could have a name
    // starting with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("APP.zip")});
    // The same call succeeds once the limit is gone, so the failure came from the limit and left
    // nothing behind that blocks a later write. The size check confirms that the archive could not
    // have fitted.
    QVERIFY2(write(&error), qPrintable(error));
    QVERIFY(QFileInfo(zip).size() > limit);
}

QTEST_GUILESS_MAIN(TstShpWrite)
#include "tst_shpwrite.moc"
