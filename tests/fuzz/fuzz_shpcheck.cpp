// libFuzzer target for the polygon checks of the registry export, on any doubles at all: the
// input is read as records of one flag byte and two raw little-endian doubles (x, y), the
// flag's lowest bit starting a new object, so NaN, infinities, ±1e308 and subnormals reach the
// cleaning, the crossing sweep and the ring index as they are. It checks that the checks end,
// that counting alone gives the same number of polygons, and that the counters add up.
#include "formats/ShpExport.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Enough for long fingers and crossings, few enough to keep each run short.
constexpr size_t kMaxPoints = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<ShpExport::Ring> objects;
    const size_t record = 1 + 2 * sizeof(double);
    for (size_t at = 0; at + record <= size && at / record < kMaxPoints; at += record) {
        const double x = qFromLittleEndian<double>(data + at + 1);
        const double y = qFromLittleEndian<double>(data + at + 1 + sizeof(double));
        if (objects.isEmpty() || (data[at] & 1))
            objects.append(ShpExport::Ring());
        objects.last().append(QPointF(x, y));
    }
    const ShpExport::Result r = ShpExport::check(objects);
    check(r.polygons >= 0 && r.openLines >= 0 && r.degenerate >= 0);
    check(r.polygons + r.openLines + r.degenerate == objects.size());
    check(ShpExport::countPolygons(objects) == r.polygons);
    return 0;
}
