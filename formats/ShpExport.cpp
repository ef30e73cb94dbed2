// Shapefile writer and the UTM-south to geographic conversion.
#include "ShpExport.h"

#include <cmath>

namespace ShpExport {

namespace {

constexpr double kSamePoint = 1e-6;

detail::Clock clockFn = nullptr;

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

}  // namespace

namespace detail {

Clock setClock(Clock clock)
{
    const Clock previous = clockFn;
    clockFn = clock;
    return previous;
}

QDateTime now() { return clockFn ? clockFn() : QDateTime::currentDateTime(); }

}  // namespace detail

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

}  // namespace ShpExport
