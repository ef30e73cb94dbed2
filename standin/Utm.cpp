/*
 * Projects a longitude and latitude to southern UTM metres by way of the conformal latitude and a
 * six-term series correction.
 */
#include "Utm.h"

#include <cmath>

namespace Standin {

QPointF lonLatToUtmSouth(const QPointF& lonLat, int zone)
{
    constexpr double a = 6378137.0;
    constexpr double f = 1.0 / 298.257222101;
    constexpr double k0 = 0.9996;
    constexpr double pi = 3.14159265358979323846;
    const double n = f / (2.0 - f);
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
    const double e = std::sqrt(f * (2.0 - f));
    const double bigA = a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0 + n6 / 256.0);
    const double alpha[6] = {
        n / 2.0 - 2.0 * n2 / 3.0 + 5.0 * n3 / 16.0 + 41.0 * n4 / 180.0 - 127.0 * n5 / 288.0 + 7891.0 * n6 / 37800.0,
        13.0 * n2 / 48.0 - 3.0 * n3 / 5.0 + 557.0 * n4 / 1440.0 + 281.0 * n5 / 630.0 - 1983433.0 * n6 / 1935360.0,
        61.0 * n3 / 240.0 - 103.0 * n4 / 140.0 + 15061.0 * n5 / 26880.0 + 167603.0 * n6 / 181440.0,
        49561.0 * n4 / 161280.0 - 179.0 * n5 / 168.0 + 6601661.0 * n6 / 7257600.0,
        34729.0 * n5 / 80640.0 - 3418889.0 * n6 / 1995840.0,
        212378941.0 * n6 / 319334400.0,
    };

    // Central meridian of the zone in degrees: zone 23 gives 23 * 6 - 183 = -45. The zone is not
    // range-checked.
    const double lon0 = zone * 6.0 - 183.0;
    const double phi = lonLat.y() * pi / 180.0;
    const double lambda = (lonLat.x() - lon0) * pi / 180.0;
    const double s = std::sin(phi);
    // Tangent of the conformal latitude, which lets the next two lines treat the ellipsoid as a
    // sphere.
    const double t = std::sinh(std::atanh(s) - e * std::atanh(e * s));
    const double xiP = std::atan2(t, std::cos(lambda));
    const double etaP = std::atanh(std::sin(lambda) / std::sqrt(1.0 + t * t));

    double xi = xiP, eta = etaP;
    // Each term uses the uncorrected xiP and etaP; feeding the running sums back in would change
    // the series.
    for (int j = 1; j <= 6; ++j) {
        xi += alpha[j - 1] * std::sin(2.0 * j * xiP) * std::cosh(2.0 * j * etaP);
        eta += alpha[j - 1] * std::cos(2.0 * j * xiP) * std::sinh(2.0 * j * etaP);
    }
    // The equator on the central meridian maps to (500000, 10000000), and points south of it get
    // smaller northings.
    return QPointF(500000.0 + k0 * bigA * eta, 10000000.0 + k0 * bigA * xi);
}

}  // namespace Standin
