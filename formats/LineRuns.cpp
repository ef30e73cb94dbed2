// The cut is judged from running sums (segments, turning, headings, path, box), so the line is
// read once.
#include "LineRuns.h"

#include <algorithm>
#include <cmath>

namespace Geometria {

namespace {

constexpr qsizetype kRunSegments = 256;
constexpr double kFold = 8;

double norm(const QPointF& d) { return std::hypot(d.x(), d.y()); }

bool apart(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x(), dy = a.y() - b.y();
    return std::abs(dx) > kSamePoint || std::abs(dy) > kSamePoint || std::hypot(dx, dy) > kSamePoint;
}

}  // namespace

Rings runsOf(const Ring& drawn, double reach, Cap ends)
{
    Ring line;
    line.reserve(drawn.size());
    for (const QPointF& p : drawn)
        if (std::isfinite(p.x()) && std::isfinite(p.y()) && (line.isEmpty() || apart(p, line.last())))
            line.append(p);
    const qsizetype m = line.size() - 1;  // segments
    if (m < 2)
        return line.isEmpty() ? Rings{} : Rings{line};
    Rings out;
    // The run being built holds points first .. k.
    qsizetype first = 0;
    double turning = 0, path = norm(line[1] - line[0]);
    // The heading of the run's segments relative to its first one, the span it has swept, and
    // the turns past a right angle, summed (round ends only).
    double heading = 0, lowest = 0, highest = 0, sharp = 0;
    Box box;
    box.add(line[0]);
    box.add(line[1]);
    const auto restart = [&](qsizetype from, qsizetype to) {
        out.append(line.mid(first, to - first + 1));
        first = from;
        turning = 0;
        heading = lowest = highest = sharp = 0;
        path = norm(line[first + 1] - line[first]);
        box = Box();
        box.add(line[first]);
        box.add(line[first + 1]);
    };
    for (qsizetype k = first + 1; k < m; ++k) {
        const QPointF d1 = line[k] - line[k - 1], d2 = line[k + 1] - line[k];
        const double signedTurn = std::atan2(d1.x() * d2.y() - d1.y() * d2.x(), d1.x() * d2.x() + d1.y() * d2.y());
        const double turn = std::abs(signedTurn);
        // A turn past a right angle counts whole, and leaves the heading the span is taken on.
        const double back = turn > kPi / 2 ? turn : 0;
        const double next = back > 0 ? heading : heading + signedTurn;
        const double swept = ends == Cap::Round ? std::max(highest, next) - std::min(lowest, next) + sharp + back
                                                : turning + turn;
        Box grown = box;
        grown.add(line[k + 1]);
        const double diagonal = std::hypot(grown.x1 - grown.x0, grown.y1 - grown.y0);
        const double longer = path + norm(d2);
        // Going on to point k + 1 would make the run of at least 4 points end where it starts.
        const bool closes = k - first >= 2 && !apart(line[k + 1], line[first]);
        const bool cut = k - first >= kRunSegments || swept > 2 * kPi * (1 + path / (2 * reach))
                         || longer > kFold * (diagonal + 2 * reach) || closes;
        // Round ends cover the join at a shared end point; flat ones need the next run to start
        // with this one's last segment, so a run of one segment is then never cut (the next
        // would start where it did).
        if (cut && ends == Cap::Round) {
            restart(k, k);  // the new run holds points k and k + 1; the turn at k + 1 is next
            continue;
        }
        if (cut && k - first >= 2) {
            restart(k - 1, k);
            --k;  // the turn at k is judged again, now in the new run
            continue;
        }
        turning += turn;
        heading = next;
        sharp += back;
        lowest = std::min(lowest, next);
        highest = std::max(highest, next);
        path = longer;
        box = grown;
    }
    out.append(line.mid(first));
    return out;
}

}  // namespace Geometria
