// Shapefile writer and the UTM-south to geographic conversion.
#include "ShpExport.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace ShpExport {

namespace {

constexpr double kSamePoint = 1e-6;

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

struct Bounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    void add(const QPointF& p)
    {
        if (!any) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
            any = true;
            return;
        }
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    void write(QByteArray& out) const
    {
        putDouble(out, x0);
        putDouble(out, y0);
        putDouble(out, x1);
        putDouble(out, y1);
    }
};

QByteArray mainHeader(qint32 fileBytes, int shapeType, const Bounds& box)
{
    QByteArray h;
    putBig32(h, 9994);
    for (int i = 0; i < 5; ++i)
        putBig32(h, 0);
    putBig32(h, fileBytes / 2);
    putLittle32(h, 1000);
    putLittle32(h, shapeType);
    box.write(h);
    for (int i = 0; i < 4; ++i)
        putDouble(h, 0.0);
    return h;
}

QByteArray dbfTable(int records)
{
    const QDate date = detail::now().date();
    QByteArray d;
    d.append(char(3));
    d.append(char(date.year() - 1900));
    d.append(char(date.month()));
    d.append(char(date.day()));
    putLittle32(d, records);
    putLittle<quint16>(d, 65);
    putLittle<quint16>(d, 11);
    d.append(20, '\0');
    d.append("ID", 2);
    d.append(9, '\0');
    d.append('N');
    d.append(4, '\0');
    d.append(char(10));
    d.append(char(0));
    d.append(14, '\0');
    d.append(char(0x0D));
    for (int i = 1; i <= records; ++i) {
        d.append(' ');
        d.append(QByteArray::number(i).rightJustified(10, ' '));
    }
    d.append(char(0x1A));
    return d;
}

}  // namespace

double detail::signedArea(const Ring& r)
{
    // Relative to the first point: at UTM magnitudes the plain products lose the sign of small rings.
    double sum = 0;
    for (int i = 1; i + 1 < r.size(); ++i)
        sum += (r[i].x() - r[0].x()) * (r[i + 1].y() - r[0].y()) - (r[i + 1].x() - r[0].x()) * (r[i].y() - r[0].y());
    return sum / 2;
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

ZipContents writeShapes(const QList<Ring>& shapes, int shapeType, const QString& baseName, bool geographic, int zone)
{
    Bounds fileBox;
    for (const Ring& s : shapes)
        for (const QPointF& p : s)
            fileBox.add(p);

    QByteArray records, index;
    qint32 offset = 50;  // words: the 100-byte header
    for (int i = 0; i < shapes.size(); ++i) {
        const Ring& s = shapes[i];
        Bounds box;
        for (const QPointF& p : s)
            box.add(p);
        const qint32 contentWords = 24 + 8 * qint32(s.size());
        putBig32(records, i + 1);
        putBig32(records, contentWords);
        putLittle32(records, shapeType);
        box.write(records);
        putLittle32(records, 1);
        putLittle32(records, qint32(s.size()));
        putLittle32(records, 0);
        for (const QPointF& p : s) {
            putDouble(records, p.x());
            putDouble(records, p.y());
        }
        putBig32(index, offset);
        putBig32(index, contentWords);
        offset += contentWords + 4;
    }
    const QByteArray shp = mainHeader(100 + qint32(records.size()), shapeType, fileBox) + records;
    const QByteArray shx = mainHeader(100 + qint32(index.size()), shapeType, fileBox) + index;
    return {
        {baseName + QStringLiteral(".shp"), shp},
        {baseName + QStringLiteral(".shx"), shx},
        {baseName + QStringLiteral(".dbf"), dbfTable(int(shapes.size()))},
        {baseName + QStringLiteral(".prj"), prjText(geographic, zone).toLatin1()},
    };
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

ZipContents build(const QList<Ring>& rings, const QString& baseName, bool geographic, int zone, Result* result)
{
    Result local;
    Result& r = result ? *result : local;
    r = Result();
    QList<Ring> kept = detail::collect(rings, &r);
    for (Ring& ring : kept) {
        if (geographic)
            for (QPointF& p : ring)
                p = utmSouthToLonLat(p, zone);
        // Shapefile outer rings run clockwise (x east, y north).
        if (detail::signedArea(ring) > 0)
            std::reverse(ring.begin(), ring.end());
    }
    r.polygons = int(kept.size());
    return writeShapes(kept, 5, baseName, geographic, zone);
}

bool writeZip(const QString& zipPath, const QList<Ring>& rings, const QString& baseName, bool geographic, int zone,
              Result* result, QString* error)
{
    Result local;
    Result& r = result ? *result : local;
    const ZipContents entries = build(rings, baseName, geographic, zone, &r);
    if (r.polygons == 0) {
        if (error)
            *error = QStringLiteral("Nenhum polígono fechado para exportar.");
        return false;
    }
    return OdsWriter::writeZip(zipPath, entries, error);
}

}  // namespace ShpExport
