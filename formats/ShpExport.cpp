// Shapefile writer and the UTM-south to geographic conversion.
#include "ShpExport.h"

#include "Geometria.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace ShpExport {

namespace {

using Geometria::kSamePoint;

// Inverse transverse Mercator by the Krüger series to sixth order in n
// (Karney 2011, the method PROJ uses for UTM). The shorter footpoint series
// drifts past a millimetre a few hundred kilometres from the central meridian,
// where southern-Brazil properties drawn in a neighbouring zone lie; this one
// stays at a micrometre well beyond the zone.
struct Kruger {
    double radius;  // k0 times the rectifying radius
    double beta[7];
    double delta[7];

    Kruger()
    {
        const double a = 6378137.0;
        const double f = 1 / 298.257222101;  // GRS 1980
        const double n = f / (2 - f);
        const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
        radius = 0.9996 * a / (1 + n) * (1 + n2 / 4 + n4 / 64 + n6 / 256);
        beta[0] = delta[0] = 0;
        beta[1] = n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360 - 81 * n5 / 512 + 96199 * n6 / 604800;
        beta[2] = n2 / 48 + n3 / 15 - 437 * n4 / 1440 + 46 * n5 / 105 - 1118711 * n6 / 3870720;
        beta[3] = 17 * n3 / 480 - 37 * n4 / 840 - 209 * n5 / 4480 + 5569 * n6 / 90720;
        beta[4] = 4397 * n4 / 161280 - 11 * n5 / 504 - 830251 * n6 / 7257600;
        beta[5] = 4583 * n5 / 161280 - 108847 * n6 / 3991680;
        beta[6] = 20648693 * n6 / 638668800;
        // Conformal to geodetic latitude.
        delta[1] = 2 * n - 2 * n2 / 3 - 2 * n3 + 116 * n4 / 45 + 26 * n5 / 45 - 2854 * n6 / 675;
        delta[2] = 7 * n2 / 3 - 8 * n3 / 5 - 227 * n4 / 45 + 2704 * n5 / 315 + 2323 * n6 / 945;
        delta[3] = 56 * n3 / 15 - 136 * n4 / 35 - 1262 * n5 / 105 + 73814 * n6 / 2835;
        delta[4] = 4279 * n4 / 630 - 332 * n5 / 35 - 399572 * n6 / 14175;
        delta[5] = 4174 * n5 / 315 - 144838 * n6 / 6237;
        delta[6] = 601676 * n6 / 22275;
    }
};

void putBig32(QByteArray& out, qint32 v)
{
    char b[4];
    qToBigEndian<qint32>(v, b);
    out.append(b, 4);
}

template <typename T>
void putLittle(QByteArray& out, T v)
{
    char b[sizeof(T)];
    qToLittleEndian<T>(v, b);
    out.append(b, sizeof(T));
}

void putLittle32(QByteArray& out, qint32 v) { putLittle<qint32>(out, v); }
void putDouble(QByteArray& out, double v) { putLittle<double>(out, v); }

// An empty box (no point at all) is written as zeros.
void putBox(QByteArray& out, const Geometria::Box& box)
{
    const bool empty = box.isEmpty();
    for (double v : {box.x0, box.y0, box.x1, box.y1})
        putDouble(out, empty ? 0.0 : v);
}

QByteArray mainHeader(qint32 fileBytes, int shapeType, const Geometria::Box& box)
{
    QByteArray h;
    putBig32(h, 9994);
    for (int i = 0; i < 5; ++i)
        putBig32(h, 0);
    putBig32(h, fileBytes / 2);
    putLittle32(h, 1000);
    putLittle32(h, shapeType);
    putBox(h, box);
    for (int i = 0; i < 4; ++i)
        putDouble(h, 0.0);
    return h;
}

QByteArray dbfValue(const DbfField& field, const QVariant& value)
{
    if (field.type == 'C') {
        QByteArray t = value.toString().toUtf8();
        if (t.size() > field.length) {
            int cut = field.length;
            while (cut > 0 && (uchar(t[cut]) & 0xC0) == 0x80)
                --cut;
            t.truncate(cut);
        }
        return t + QByteArray(field.length - t.size(), ' ');
    }
    if (value.isNull())
        return QByteArray(field.length, ' ');
    const QByteArray t = QByteArray::number(value.toDouble(), 'f', field.decimals);
    if (t.size() > field.length)
        return QByteArray(field.length, ' ');
    return QByteArray(field.length - t.size(), ' ') + t;
}

// The polygons each ring fills, each piece's outer ring followed by its holes; a ring that fills
// nothing (or whose polygons could not be worked out, *error then set) is its own one part.
// holes[i][k] tells whether part k of record i is a hole. A ring that fills nothing (an outline
// run out and back, or traced twice) crosses nowhere, so the checks let it pass, yet GIS programs
// and the registry call it invalid: it is named in *warnings.
QList<Parts> polygonRecords(const QList<Ring>& rings, QList<QList<bool>>* holes, QStringList* warnings,
                            QString* error)
{
    QString failure;
    const QVector<Geometria::Rings> filled = Geometria::polygonsOf(rings, &failure);
    if (!failure.isEmpty() && error)
        *error = failure;
    QList<Parts> records;
    records.reserve(rings.size());
    for (int i = 0; i < rings.size(); ++i) {
        const bool own = i >= filled.size() || filled[i].isEmpty();
        if (own && failure.isEmpty())
            warnings->append(
                QStringLiteral("o polígono %1 não encerra área (contorno que volta sobre si) — o CAR pode recusar").arg(i + 1));
        records.append(own ? Parts{rings[i]} : filled[i]);
        QList<bool> role;
        for (const Ring& part : records.last())
            role.append(!own && Geometria::signedArea(part) < 0);
        holes->append(role);
    }
    return records;
}

// Shapefile outer rings run clockwise (x east, y north), holes counter-clockwise. Set after the
// conversion to degrees: a sliver hole's turn can come out of it reversed.
void turnRings(QList<Parts>& records, const QList<QList<bool>>& holes)
{
    for (int i = 0; i < records.size(); ++i)
        for (int k = 0; k < records[i].size(); ++k) {
            Ring& part = records[i][k];
            if ((Geometria::signedArea(part) > 0) != holes[i][k])
                std::reverse(part.begin(), part.end());
        }
}

// The polygon shapefile of records in drawing metres, holes[i][k] telling which parts are holes.
// Empty, with *error (when given), when a record is invalid once in degrees.
ZipContents polygonFiles(QList<Parts> records, const QList<QList<bool>>& holes, const QString& baseName,
                         bool geographic, int zone, QString* error)
{
    for (int i = 0; geographic && i < records.size(); ++i) {
        QVector<Geometria::Rings> pieces;
        for (int k = 0; k < records[i].size(); ++k) {
            if (pieces.isEmpty() || !holes[i][k])
                pieces.append(Geometria::Rings {});
            pieces.last().append(records[i][k]);
        }
        if (!piecesToLonLat(pieces, zone)) {
            if (error)
                *error = invalidInDegrees(i + 1);
            return {};
        }
        records[i].clear();
        for (const Geometria::Rings& piece : pieces)
            records[i] += piece;
    }
    turnRings(records, holes);
    return writeShapes(records, 5, baseName, geographic, zone);
}

ZipContents buildShapes(const QList<Ring>& rings, const QString& baseName, bool geographic, int zone, Result* result,
                        QString* error)
{
    Result local;
    Result& r = result ? *result : local;
    r = Result();
    const QList<Ring> kept = detail::collect(rings, &r);
    QList<QList<bool>> holes;
    const QList<Parts> records = polygonRecords(kept, &holes, &r.warnings, error);
    r.polygons = int(kept.size());
    return polygonFiles(records, holes, baseName, geographic, zone, error);
}

}  // namespace

QByteArray dbfTable(const QList<DbfField>& fields, const QList<QVariantList>& rows)
{
    int recordLength = 1;
    for (const DbfField& f : fields)
        recordLength += f.length;
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    const QDate date = detail::now().date();
    QByteArray d;
    d.append(char(3));
    d.append(char((date.year() - 1900) & 0xff));
    d.append(char(date.month()));
    d.append(char(date.day()));
    putLittle32(d, qint32(rows.size()));
    putLittle<quint16>(d, quint16(headerLength));
    putLittle<quint16>(d, quint16(recordLength));
    d.append(20, '\0');
    for (const DbfField& f : fields) {
        const QByteArray name = f.name.left(10);
        d.append(name);
        d.append(11 - int(name.size()), '\0');
        d.append(f.type);
        d.append(4, '\0');
        d.append(char(f.length));
        d.append(char(f.decimals));
        d.append(14, '\0');
    }
    d.append(char(0x0D));
    for (const QVariantList& row : rows) {
        d.append(' ');
        for (int i = 0; i < fields.size(); ++i)
            d.append(dbfValue(fields[i], row.value(i)));
    }
    d.append(char(0x1A));
    return d;
}

QPointF utmSouthToLonLat(const QPointF& eastNorth, int zone)
{
    static const Kruger k;
    constexpr double degree = 180.0 / 3.141592653589793;
    // The false northing is always taken off: zones are southern, and a northing
    // above it is a point north of the equator.
    const double xi = (eastNorth.y() - 10000000.0) / k.radius;
    const double eta = (eastNorth.x() - 500000.0) / k.radius;
    double xip = xi, etap = eta;
    for (int j = 1; j <= 6; ++j) {
        xip -= k.beta[j] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
        etap -= k.beta[j] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
    }
    const double chi = std::asin(std::sin(xip) / std::cosh(etap));
    double phi = chi;
    for (int j = 1; j <= 6; ++j)
        phi += k.delta[j] * std::sin(2 * j * chi);
    const double lambda = std::atan2(std::sinh(etap), std::cos(xip));
    // The central meridian is added in degrees so that it comes out exact.
    return QPointF(lambda * degree + (6 * zone - 183), phi * degree);
}

bool piecesToLonLat(QVector<Geometria::Rings>& pieces, int zone)
{
    const QVector<Geometria::Rings> inMetres = pieces;
    Geometria::Rings all;
    for (const Geometria::Rings& piece : pieces)
        all += piece;
    all = Geometria::withNearPointsShared(all, [zone](const QPointF& p) { return utmSouthToLonLat(p, zone); });
    int next = 0;
    for (Geometria::Rings& piece : pieces)
        for (Geometria::Ring& ring : piece) {
            ring = all[next++];
            for (QPointF& p : ring)
                p = utmSouthToLonLat(p, zone);
        }
    // What is no polygon in metres already (a ring that fills nothing, written as drawn) goes out
    // as it would in metres; only what the conversion breaks is refused. Metres are asked only
    // then: every polygon that comes through valid costs one check, not two.
    return Geometria::isValidPolygon(pieces) || !Geometria::isValidPolygon(inMetres);
}

QString invalidInDegrees(int number)
{
    return QStringLiteral("O polígono %1 fica inválido em coordenadas geográficas: seus anéis passam tão perto um "
                          "do outro que se cruzam na conversão para graus. Afaste os anéis ou exporte em UTM.")
        .arg(number);
}

QString prjText(bool geographic, int zone)
{
    const QString geo = QStringLiteral(
        "GEOGCS[\"GCS_SIRGAS_2000\",DATUM[\"D_SIRGAS_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
    if (geographic)
        return geo;
    return QStringLiteral(
               "PROJCS[\"SIRGAS_2000_UTM_Zone_%1S\",%2,PROJECTION[\"Transverse_Mercator\"],"
               "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",10000000.0],"
               "PARAMETER[\"Central_Meridian\",%3],PARAMETER[\"Scale_Factor\",0.9996],"
               "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]")
        .arg(QString::number(zone), geo, QString::number(double(6 * zone - 183), 'f', 1));
}

QList<Ring> linhasLimpas(const QList<Ring>& lines)
{
    QList<Ring> out;
    for (const Ring& line : lines) {
        Ring copy;
        for (const QPointF& p : line) {
            // A NaN or infinite vertex would corrupt the file's boxes; it carries no position anyway.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            if (copy.isEmpty() || std::hypot(p.x() - copy.last().x(), p.y() - copy.last().y()) > kSamePoint)
                copy.append(p);
        }
        if (copy.size() >= 2)
            out.append(copy);
    }
    return out;
}

int countLines(const QList<Ring>& lines) { return int(linhasLimpas(lines).size()); }

ZipContents writeShapes(const QList<Parts>& records, int shapeType, const QString& baseName, bool geographic,
                        int zone)
{
    Geometria::Box fileBox;
    for (const Parts& parts : records)
        fileBox.add(Geometria::boxOf(parts));

    QByteArray shp, index;
    QList<QVariantList> ids;
    qint32 offset = 50;  // words: the 100-byte header
    for (int i = 0; i < records.size(); ++i) {
        const Parts& parts = records[i];
        qint32 points = 0;
        for (const Ring& part : parts)
            points += qint32(part.size());
        const qint32 contentWords = 22 + 2 * qint32(parts.size()) + 8 * points;
        putBig32(shp, i + 1);
        putBig32(shp, contentWords);
        putLittle32(shp, shapeType);
        putBox(shp, Geometria::boxOf(parts));
        putLittle32(shp, qint32(parts.size()));
        putLittle32(shp, points);
        qint32 first = 0;
        for (const Ring& part : parts) {
            putLittle32(shp, first);
            first += qint32(part.size());
        }
        for (const Ring& part : parts)
            for (const QPointF& p : part) {
                putDouble(shp, p.x());
                putDouble(shp, p.y());
            }
        putBig32(index, offset);
        putBig32(index, contentWords);
        offset += contentWords + 4;
        ids.append(QVariantList{i + 1});
    }
    return {
        {baseName + QStringLiteral(".shp"), mainHeader(100 + qint32(shp.size()), shapeType, fileBox) + shp},
        {baseName + QStringLiteral(".shx"), mainHeader(100 + qint32(index.size()), shapeType, fileBox) + index},
        {baseName + QStringLiteral(".dbf"), dbfTable({DbfField{"ID", 'N', 10, 0}}, ids)},
        {baseName + QStringLiteral(".prj"), prjText(geographic, zone).toLatin1()},
    };
}

ZipContents writeShapes(const QList<Ring>& shapes, int shapeType, const QString& baseName, bool geographic, int zone)
{
    QList<Parts> records;
    records.reserve(shapes.size());
    for (const Ring& s : shapes)
        records.append(Parts{s});
    return writeShapes(records, shapeType, baseName, geographic, zone);
}

bool writeLinesZip(const QString& zipPath, const QList<Ring>& lines, const QString& baseName, bool geographic,
                   int zone, int* count, QString* error)
{
    QList<Ring> clean = linhasLimpas(lines);
    if (count)
        *count = int(clean.size());
    if (clean.isEmpty()) {
        if (error)
            *error = QStringLiteral("Nenhuma linha para exportar.");
        return false;
    }
    if (geographic)
        for (Ring& line : clean)
            for (QPointF& p : line)
                p = utmSouthToLonLat(p, zone);
    return OdsWriter::writeZip(zipPath, writeShapes(clean, 3, baseName, geographic, zone), error);
}

ZipContents writePolygons(const QList<Parts>& records, const QString& baseName, bool geographic, int zone,
                          QString* error)
{
    QList<QList<bool>> holes;
    holes.reserve(records.size());
    for (const Parts& parts : records) {
        QList<bool> role;
        for (const Ring& part : parts)
            role.append(Geometria::signedArea(part) < 0);
        holes.append(role);
    }
    return polygonFiles(records, holes, baseName, geographic, zone, error);
}

ZipContents build(const QList<Ring>& rings, const QString& baseName, bool geographic, int zone, Result* result)
{
    return buildShapes(rings, baseName, geographic, zone, result, nullptr);
}

bool writeZip(const QString& zipPath, const QList<Ring>& rings, const QString& baseName, bool geographic, int zone,
              Result* result, QString* error)
{
    Result local;
    Result& r = result ? *result : local;
    QString failure;
    const ZipContents entries = buildShapes(rings, baseName, geographic, zone, &r, &failure);
    if (r.polygons == 0) {
        if (error)
            *error = QStringLiteral("Nenhum polígono fechado para exportar.");
        return false;
    }
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    return OdsWriter::writeZip(zipPath, entries, error);
}

}  // namespace ShpExport
