// The GeoPackage of the land-use layers, written through Qt Sql's SQLite driver.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtEndian>
#include <cmath>

#include "LandUseExport.h"
#include "formats/Geometria.h"
#include "formats/ShpExport.h"
#include "formats/SafeWrite.h"

namespace LandUseExport {

namespace {

// Definition text of the WGS 84 row, which the GeoPackage standard requires in every file,
// whichever system the layers use.
const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";
// Used twice: as the definition of the geographic system and nested as the base system inside the
// UTM definition. It must stay one complete GEOGCS node with nothing after its closing bracket.
const char* const kSirgas =
    "GEOGCS[\"SIRGAS 2000\",DATUM[\"Sistema_de_Referencia_Geocentrico_para_las_AmericaS_2000\",SPHEROID[\"GRS 1980\","
    "6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6674\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AUTHORITY[\"EPSG\",\"4674\"]]";

// Builds the QGIS symbol of one layer. The perimeter is drawn as a bare, thicker outline in the
// group's own colour so that it hides nothing beneath it; other layers get a translucent fill and
// a darker outline. A colour of 200,100,50 on an ordinary layer gives the fill "200,100,50,150"
// and an outline near 143,71,36, as darker(140) divides the brightness by 1.4.
QString qml(const QColor& c, bool perimeter)
{
    const QColor outline = perimeter ? c : c.darker(140);
    const QString fill = QStringLiteral("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(perimeter ? 0 : 150);
    const QString line = QStringLiteral("%1,%2,%3,255").arg(outline.red()).arg(outline.green()).arg(outline.blue());
    return QStringLiteral(
               "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>"
               "<qgis version=\"3.28\" styleCategories=\"Symbology\"><renderer-v2 type=\"singleSymbol\" "
               "symbollevels=\"0\" enableorderby=\"0\" forceraster=\"0\"><symbols><symbol type=\"fill\" name=\"0\" "
               "alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\"><layer class=\"SimpleFill\" enabled=\"1\" "
               "locked=\"0\" pass=\"0\"><Option type=\"Map\"><Option type=\"QString\" name=\"color\" value=\"%1\"/>"
               "<Option type=\"QString\" name=\"outline_color\" value=\"%2\"/><Option type=\"QString\" "
               "name=\"outline_width\" value=\"%3\"/><Option type=\"QString\" name=\"style\" value=\"%4\"/>"
               "<Option type=\"QString\" name=\"outline_style\" value=\"solid\"/></Option></layer></symbol>"
               "</symbols><rotation/><sizescale/></renderer-v2></qgis>")
        .arg(fill, line, perimeter ? QStringLiteral("0.8") : QStringLiteral("0.4"),
             perimeter ? QStringLiteral("no") : QStringLiteral("solid"));
}

// Writes a number in little-endian order on any machine, as the flags and byte-order marks in the
// geometry promise. Callers name T explicitly because its size is the field's width in the file: a
// container's size passed as it is could take 8 bytes where WKB wants 4.
template <typename T>
void append(QByteArray& b, T v)
{
    char raw[sizeof(T)];
    qToLittleEndian(v, raw);
    b.append(raw, sizeof(T));
}

// Writes a complete WKB polygon with its own byte order and type, so the same bytes serve alone or
// as a member of a multipolygon. One ring of 5 points takes 9 bytes of head, 4 for the point count
// and 80 of coordinates, 93 in all. The closing point is counted and written like the others.
void appendPolygon(QByteArray& b, const Geometria::Rings& rings)
{
    b.append(char(1));
    append<quint32>(b, 3);
    append<quint32>(b, quint32(rings.size()));
    for (const Ring& ring : rings) {
        append<quint32>(b, quint32(ring.size()));
        for (const QPointF& p : ring) {
            append<double>(b, p.x());
            append<double>(b, p.y());
        }
    }
}

// GeoPackage binary header with the envelope, then a little-endian WKB polygon of the pieces'
// rings (one piece: its outer ring and holes) or, with `multi`, a multipolygon of the pieces.
QByteArray geometryBlob(const QVector<Geometria::Rings>& pieces, bool multi, int srs)
{
    // The envelope spans all pieces, so a reader can test a feature against a view without
    // decoding its polygons.
    Geometria::Box box;
    for (const Geometria::Rings& piece : pieces)
        box.add(Geometria::boxOf(piece));
    QByteArray b;
    b.append("GP", 2);
    b.append(char(0));
    // The flags announce little-endian numbers and an envelope of x and y only. The head is then
    // 40 bytes: 4 up to here, 4 for the system's id and 32 for the envelope. A change to the
    // envelope must change this byte too, or readers look for the WKB at the wrong place.
    b.append(char(0x03));
    append<qint32>(b, srs);
    // The standard orders this envelope min x, max x, min y, max y, unlike the columns of
    // gpkg_contents, which take both minima first.
    for (double v : {box.x0, box.x1, box.y0, box.y1})
        append<double>(b, v);
    // Only the first piece is written here, so the caller must pass multi whenever any record of
    // the table has more than one.
    if (!multi) {
        appendPolygon(b, pieces.value(0));
        return b;
    }
    b.append(char(1));
    append<quint32>(b, 6);
    append<quint32>(b, quint32(pieces.size()));
    for (const Geometria::Rings& piece : pieces)
        appendPolygon(b, piece);
    return b;
}

// The pieces of one filled ring: each outer ring counter-clockwise with its clockwise holes.
QVector<Geometria::Rings> piecesOf(const Geometria::Rings& filled)
{
    // Relies on each outer ring being followed directly by its holes. Signed areas of +, -, -, +
    // give two pieces, the first of three rings and the second of one. The isEmpty test makes the
    // first ring open a piece whatever its sign, so last() has something to return.
    QVector<Geometria::Rings> pieces;
    for (const Ring& r : filled) {
        if (pieces.isEmpty() || Geometria::signedArea(r) > 0)
            pieces.append(Geometria::Rings{});
        pieces.last().append(r);
    }
    return pieces;
}

// The scale is ten to the number of decimals kept: 1234.567 with scale 100 becomes 123456.7, then
// 123457, then 1234.57. Halves go away from zero.
double roundTo(double v, double scale) { return std::round(v * scale) / scale; }

// SQLite's failure in the user's words, its own text kept after it as a detail (never the
// statement, which says nothing to the user).
QString motivo(const QSqlError& e)
{
    // The database's own text is preferred because text() joins the driver's wording to it.
    const QString detalhe = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    QString causa;
    // SQLite's extended codes keep the primary code in the low byte: 778, a failed write, is 3 *
    // 256 + 10 and so is reported as a disk error. A code that is missing or no number becomes 0
    // and takes the default.
    switch (e.nativeErrorCode().toInt() & 0xff) {
    case 13: causa = QStringLiteral("sem espaço em disco"); break;                          // SQLITE_FULL
    case 3:                                                                                  // SQLITE_PERM
    case 8:                                                                                  // SQLITE_READONLY
    case 23: causa = QStringLiteral("sem permissão para gravar nesse local"); break;        // SQLITE_AUTH
    case 5:                                                                                  // SQLITE_BUSY
    case 6: causa = QStringLiteral("o arquivo está em uso por outro programa"); break;      // SQLITE_LOCKED
    case 14: causa = QStringLiteral("não foi possível abrir o arquivo na pasta"); break;     // SQLITE_CANTOPEN
    case 10: causa = QStringLiteral("erro do disco ao gravar"); break;                      // SQLITE_IOERR
    case 18: causa = QStringLiteral("dados grandes demais para o GeoPackage"); break;       // SQLITE_TOOBIG
    default: causa = QStringLiteral("erro do banco de dados");
    }
    return detalhe.trimmed().isEmpty() ? causa : QStringLiteral("%1 (SQLite: %2)").arg(causa, detalhe.trimmed());
}

// Runs every statement of one export through one query and keeps the first failure.
struct Writer {
    // Once ok is false, exec and run do nothing, so a long series of statements can be written
    // without a test after each. The query is borrowed and must outlive the writer.
    explicit Writer(QSqlQuery& query) : q(query) {}

    QSqlQuery& q;
    bool ok = true;
    QString firstError;

    // Replaces any earlier text without looking at ok, so it is to be called only while ok is
    // still true; otherwise the cause would be lost under a consequence.
    void fail(const QString& text)
    {
        ok = false;
        firstError = text;
    }
    void exec(const QString& sql)
    {
        if (!ok)
            return;
        if (!q.exec(sql))
            fail(motivo(q.lastError()));
    }
    // For statements with values: they are bound by position from 0, in the order of the question
    // marks, so names with quotes need no escaping and an empty QVariant arrives as NULL.
    void run(const QString& sql, const QVariantList& values)
    {
        if (!ok)
            return;
        if (!q.prepare(sql)) {
            fail(motivo(q.lastError()));
            return;
        }
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            fail(motivo(q.lastError()));
    }
};

// Table names reach SQL as quoted identifiers; only this alphabet may ever get there.
bool safeIdentifier(const QString& table)
{
    // An empty name fails as well, since at least one character is required.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(table).hasMatch();
}

bool writeDatabase(QSqlDatabase& db, const Data& data, bool geographic, int zone, QString* firstError)
{
    // Gives the EPSG code for the southern UTM zones: zone 22 becomes 31982. The same number goes
    // into the reference system row, the table registrations and every geometry, which must agree.
    const int srs = geographic ? 4674 : 31960 + zone;
    QSqlQuery q(db);
    Writer w{q};
    w.exec(QStringLiteral("PRAGMA application_id = 1196444487"));
    w.exec(QStringLiteral("PRAGMA user_version = 10300"));
    if (!w.ok) {
        *firstError = w.firstError;
        return false;
    }
    // One transaction holds all tables and rows, so the result is complete or nothing, and SQLite
    // need not sync the disk after every insert.
    db.transaction();
    w.exec(QStringLiteral(
        "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT "
        "NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT)"));
    w.exec(QStringLiteral(
        "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT "
        "UNIQUE, description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT "
        "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id "
        "INTEGER, CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))"));
    w.exec(QStringLiteral(
        "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name "
        "TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, CONSTRAINT pk_geom_cols "
        "PRIMARY KEY (table_name, column_name), CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES "
        "gpkg_contents(table_name), CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys "
        "(srs_id))"));

    const QString srsInsert = QStringLiteral("INSERT INTO gpkg_spatial_ref_sys VALUES (?,?,?,?,?,?)");
    // A default QVariant is bound as NULL; it stands for missing descriptions here and for a
    // missing percentage below.
    const QVariant null;
    // The standard asks for this row and the next two in every GeoPackage, even when no layer
    // refers to them.
    w.run(srsInsert, {QStringLiteral("Undefined cartesian SRS"), -1, QStringLiteral("NONE"), -1,
                      QStringLiteral("undefined"), QStringLiteral("undefined cartesian coordinate reference system")});
    w.run(srsInsert, {QStringLiteral("Undefined geographic SRS"), 0, QStringLiteral("NONE"), 0,
                      QStringLiteral("undefined"), QStringLiteral("undefined geographic coordinate reference system")});
    w.run(srsInsert, {QStringLiteral("WGS 84 geodetic"), 4326, QStringLiteral("EPSG"), 4326, QString::fromLatin1(kWgs84),
                      QStringLiteral("longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid")});
    // Only the system the layers use is added. Its row comes before the layers because their
    // registrations refer to its id.
    if (geographic) {
        w.run(srsInsert, {QStringLiteral("SIRGAS 2000"), 4674, QStringLiteral("EPSG"), 4674,
                          QString::fromLatin1(kSirgas), null});
    } else {
        // Zone 22 gives the central meridian 6 * 22 - 183 = -51. The numbers are turned into
        // strings because this form of arg, which fills all places in one pass, takes only
        // strings.
        const QString utm =
            QStringLiteral(
                "PROJCS[\"SIRGAS 2000 / UTM zone %1S\",%2,PROJECTION[\"Transverse_Mercator\"],"
                "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",%3],PARAMETER[\"scale_factor\","
                "0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",10000000],UNIT[\"metre\",1,"
                "AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\","
                "\"%4\"]]")
                .arg(QString::number(zone), QString::fromLatin1(kSirgas), QString::number(6 * zone - 183),
                     QString::number(srs));
        w.run(srsInsert, {QStringLiteral("SIRGAS 2000 / UTM zone %1S").arg(zone), srs, QStringLiteral("EPSG"), srs, utm,
                          null});
    }
    // A GeoPackage DATETIME holds ISO 8601 in UTC; CURRENT_TIMESTAMP's "YYYY-MM-DD HH:MM:SS"
    // makes GDAL warn about every style row, so the default takes the form gpkg_contents uses.
    w.exec(QStringLiteral(
        "CREATE TABLE layer_styles (id INTEGER PRIMARY KEY AUTOINCREMENT, f_table_catalog TEXT(256), f_table_schema "
        "TEXT(256), f_table_name TEXT(256), f_geometry_column TEXT(256), styleName TEXT(30), styleQML TEXT, styleSLD "
        "TEXT, useAsDefault BOOLEAN, description TEXT, owner TEXT(30), ui TEXT(30), update_time DATETIME DEFAULT "
        "(strftime('%Y-%m-%dT%H:%M:%fZ','now')))"));

    // Each layer is prepared completely before its table is created, as the column type depends on
    // all of its rings.
    for (int li = 0; li < data.layers.size() && w.ok; ++li) {
        const Layer& layer = data.layers[li];
        // Checked before any SQL is built from the name: identifiers cannot be bound as values and
        // are spliced into the statements.
        if (!safeIdentifier(layer.table)) {
            w.fail(QStringLiteral("nome de tabela inválido: ") + layer.table);
            break;
        }
        // What each ring fills goes into the file, holes as inner rings: a keyhole ring as the
        // drawing holds it is no valid polygon for GIS programs.
        QVector<Geometria::Rings> filled;
        QVector<double> areas;
        QString failure;
        // The areas are measured here in drawing metres, before any conversion to degrees, so the
        // area columns are the same in both kinds of export.
        if (!detail::polygons(layer, &filled, &areas, &failure)) {
            w.fail(failure);
            break;
        }
        // One entry per ring. They are collected first because a single ring of two or more pieces
        // makes the whole table MULTIPOLYGON, and then even a ring of one piece is written as a
        // multipolygon with one member.
        QVector<QVector<Geometria::Rings>> records;
        Geometria::Box box;
        bool multi = false;
        for (int r = 0; r < layer.rings.size(); ++r) {
            // Split in metres: a sliver hole's turn can come out of the conversion reversed.
            QVector<Geometria::Rings> pieces = piecesOf(filled[r]);
            if (geographic && !ShpExport::piecesToLonLat(pieces, zone)) {
                w.fail(QStringLiteral("%1 (camada “%2”)").arg(ShpExport::invalidInDegrees(r + 1), layer.name));
                // Leaves only the loop over rings. The writer has failed by then, so the
                // statements that follow do nothing.
                break;
            }
            for (const Geometria::Rings& piece : pieces)
                box.add(Geometria::boxOf(piece));
            records.append(pieces);
            multi = multi || pieces.size() > 1;
        }
        const QString type = multi ? QStringLiteral("MULTIPOLYGON") : QStringLiteral("POLYGON");
        w.exec(QStringLiteral("CREATE TABLE \"%1\" (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom %2, "
                              "feicao TEXT, area_m2 REAL, area_ha REAL, perc_imovel REAL)")
                   .arg(layer.table, type));
        const QString insert =
            QStringLiteral("INSERT INTO \"%1\" (geom, feicao, area_m2, area_ha, perc_imovel) VALUES (?,?,?,?,?)")
                .arg(layer.table);
        // The test of ok also guards the index: after a failed conversion, records holds fewer
        // entries than there are rings.
        for (int r = 0; r < layer.rings.size() && w.ok; ++r) {
            const double a = areas[r];
            // Taken from the unrounded area: 1234.5 m² of 50000 m² is 2.469, stored as 2.47.
            // Without a measured perimeter the share is NULL, not 0, as it is unknown.
            const QVariant perc = data.perimeterArea > 0 ? QVariant(roundTo(a / data.perimeterArea * 100, 100)) : null;
            // Square metres keep two decimals and hectares four: 12345.678 m² is stored as
            // 12345.68 and 1.2346 ha.
            w.run(insert, {geometryBlob(records[r], multi, srs), layer.name, roundTo(a, 100), roundTo(a / 10000, 10000),
                           perc});
        }
        // Registers the table so that readers list it. The bounds are in the units of srs, degrees
        // or metres, as the box was filled after the conversion.
        w.run(QStringLiteral("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, min_x, min_y, "
                             "max_x, max_y, srs_id) VALUES (?,?,?,?,?,?,?,?,?)"),
              {layer.table, QStringLiteral("features"), layer.name, QStringLiteral("Zavrida — %1").arg(layer.name),
               box.x0, box.y0, box.x1, box.y1, srs});
        // Comes after the gpkg_contents row that it refers to. The two zeros declare that the
        // geometries carry no z and no m values.
        w.run(QStringLiteral("INSERT INTO gpkg_geometry_columns VALUES (?,?,?,?,0,0)"),
              {layer.table, QStringLiteral("geom"), type, srs});
        // Both tests are needed: groups without rings are absent from the layers, so the first
        // layer may be another group, and a later one of that name is not the perimeter of the
        // measure.
        const bool perimeter = li == 0 && UsageTable::normalize(layer.name) == QLatin1String("perimetro");
        // QGIS looks for this table by name and applies the style marked as default when the layer
        // is loaded.
        w.run(QStringLiteral("INSERT INTO layer_styles (f_table_catalog, f_table_schema, f_table_name, "
                             "f_geometry_column, styleName, styleQML, styleSLD, useAsDefault, description, owner, ui) "
                             "VALUES ('','',?,?,?,?,'',1,'Zavrida','','')"),
              {layer.table, QStringLiteral("geom"), layer.name, qml(layer.color, perimeter)});
    }
    // Releases the last statement, so that it is no longer active when the transaction is
    // committed.
    q.finish();
    // A failed commit (disk full, locked file) must not pass for a written file.
    if (w.ok && !db.commit())
        w.fail(motivo(db.lastError()));
    if (!w.ok) {
        // Reached after a failed statement and after a failed commit alike, so no transaction
        // stays open when the caller closes the database.
        db.rollback();
        *firstError = w.firstError;
    }
    return w.ok;
}

}  // namespace

bool writeGeoPackage(const QString& path, const Data& data, bool geographic, int zone, QString* error)
{
    auto setError = [error](const QString& text) {
        if (error)
            *error = text;
    };
    // Returns before any file is touched, so an export with nothing to write leaves an existing
    // target as it is.
    if (data.layers.isEmpty()) {
        setError(QStringLiteral("Nenhum polígono fechado nas feições ligadas."));
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        setError(QStringLiteral("O componente SQLite do Qt não está instalado (necessário pro GeoPackage)."));
        return false;
    }
    // The database is built beside the target and only then put in its place, so a
    // failure never costs the user the file that was there before.
    // Its name is derived from the target, so what an export killed midway left
    // behind (the database and its journal) is removed here, at the next one.
    const QString temp = SafeWrite::temporaryPath(path);
    // The name SQLite gives its rollback journal. A stale one must go before the open, or SQLite
    // could try to replay it into the new database.
    const QString journal = temp + QStringLiteral("-journal");
    QFile::remove(temp);
    QFile::remove(journal);
    const QString uuid = QUuid::createUuid().toString(QUuid::Id128);

    // Qt keeps connections in one register for the whole process, so a unique name keeps this
    // export from displacing another connection.
    const QString connection = QStringLiteral("gpkg_") + uuid;
    bool ok = false;
    QString firstError;
    bool opened = false;
    {
        // The inner block ends the life of this handle before removeDatabase, which warns of a
        // connection still in use while a handle or query exists. The query has already gone with
        // writeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp);
        opened = db.open();
        if (!opened)
            firstError = motivo(db.lastError());
        else
            ok = writeDatabase(db, data, geographic, zone, &firstError);
        // Closed before the file is moved into place, as Windows does not normally let an open
        // database be renamed.
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);

    QFile::remove(journal);
    if (!opened) {
        QFile::remove(temp);
        // A missing folder is told apart here because SQLite reports it only as a file that cannot
        // be opened.
        const bool pasta = QFileInfo(QFileInfo(path).absolutePath()).isDir();
        setError(QStringLiteral("Não foi possível criar o arquivo: %1 — %2.")
                     .arg(QDir::toNativeSeparators(path), pasta ? firstError : QStringLiteral("a pasta não existe")));
        return false;
    }
    QString reason;
    // Runs only after a successful commit and with the connection gone, so the target is never
    // exchanged for a partial database.
    if (ok && !SafeWrite::replace(temp, path, &reason)) {
        QFile::remove(temp);
        setError(reason);  // names the file and the cause
        return false;
    }
    if (!ok) {
        QFile::remove(temp);
        setError(QStringLiteral("Erro ao gravar o GeoPackage: %1 — %2.").arg(QDir::toNativeSeparators(path), firstError));
        return false;
    }
    return true;
}

}  // namespace LandUseExport
