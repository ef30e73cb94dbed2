#include "LandUseExport.h"

#include <QSet>
#include <cmath>

#include "formats/Geometria.h"
#include "formats/Zip.h"
#include "formats/ShpExport.h"
#include "RingArea.h"

namespace LandUseExport {

namespace {

// A closed ring by the table's rule, its ends joined exactly, then repeated points dropped.
// Whether it fills any area is for its even-odd fill to say: a bow-tie's shoelace is 0 although
// both its lobes are land, and a ring left with fewer than three distinct vertices fills nothing.
bool clean(const Ring& in, Ring& out)
{
    // Vertices that cannot be measured or written go as the table drops them, and closure is
    // judged on what remains, before any merging: merged first, a closing vertex within a
    // micrometre of the one before it went with it and the join then moved that vertex onto
    // the first, cutting off a corner the table measures.
    Ring points = Geometria::measurablePoints(in);
    if (!Geometria::isClosed(points))
        return false;
    points.last() = points.first();
    for (const QPointF& p : points)
        if (out.isEmpty() || std::hypot(p.x() - out.last().x(), p.y() - out.last().y()) > Geometria::kSamePoint)
            out.append(p);
    out.last() = out.first();
    return true;
}

bool isReserved(const QString& table)
{
    const QString t = table.toLower();
    return t.startsWith(QLatin1String("gpkg_")) || t.startsWith(QLatin1String("sqlite_"))
        || t.startsWith(QLatin1String("rtree_")) || t == QLatin1String("layer_styles");
}

QByteArray attributeTable(const QString& name, const QVector<double>& areas, double perimeterArea)
{
    static const QList<ShpExport::DbfField> fields{
        {"feicao", 'C', 60, 0}, {"area_m2", 'N', 18, 2}, {"area_ha", 'N', 16, 4}, {"perc_imov", 'N', 10, 2}};
    QList<QVariantList> rows;
    rows.reserve(areas.size());
    for (double a : areas)
        rows.append({name, a, a / 10000.0, perimeterArea > 0 ? QVariant(a / perimeterArea * 100.0) : QVariant()});
    return ShpExport::dbfTable(fields, rows);
}

double netArea(const Geometria::Rings& pieces)
{
    double a = 0;
    for (const Ring& r : pieces)
        a += Geometria::signedArea(r);
    return a;
}

}  // namespace

QString tableName(const QString& name)
{
    const QString nfd = name.normalized(QString::NormalizationForm_D);
    QString out;
    for (const QChar c : nfd) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out += c;
        else if (u == '_' || u == '-' || c.isSpace())
            out += QLatin1Char('_');
    }
    while (out.contains(QLatin1String("__")))
        out.replace(QLatin1String("__"), QLatin1String("_"));
    if (out.isEmpty() || out[0].isDigit() || isReserved(out))
        out.prepend(QLatin1String("f_"));
    return out;
}

Data collect(const UsageTable::Input& input, const QVector<LandTable::Group>& groups)
{
    Data data;
    // SQLite table names and Windows file names ignore case, so uniqueness does too.
    QSet<QString> used;
    for (int g = 0; g < groups.size(); ++g) {
        const LandTable::Group& group = groups[g];
        Layer layer;
        layer.name = group.name;
        layer.table = tableName(group.name);
        layer.color = group.color;

        QStringList keys;
        for (const QString& entry : group.layers)
            if (!entry.trimmed().isEmpty())
                keys.append(UsageTable::normalize(entry));

        QVector<Ring> closed;
        for (const UsageTable::Polyline& pl : input.polylines) {
            if (!keys.contains(UsageTable::normalize(pl.layer)) || !input.layersOn.contains(pl.layer))
                continue;
            Ring ring;
            if (clean(pl.points, ring))
                closed.append(ring);
            else
                ++data.skipped;
        }
        QString failure;
        const QVector<Geometria::Rings> filled = Geometria::polygonsOf(closed, &failure);
        for (int r = 0; r < closed.size(); ++r) {
            if (!failure.isEmpty()) {
                // Kept with its outline's area only so that the summary lists it: the writers
                // work the polygons out again and refuse with the reason.
                layer.rings.append(closed[r]);
                layer.areas.append(Geometria::area(closed[r]));
            } else if (filled[r].isEmpty()) {
                ++data.unfilled;
            } else {
                layer.rings.append(closed[r]);
                layer.areas.append(netArea(filled[r]));
            }
        }
        if (g == 0)
            data.perimeterArea = UsageTable::uncoveredArea(closed, {});
        if (layer.rings.isEmpty())
            continue;
        // A group whose name reduces to an earlier table name is renamed, never left out.
        const QString base = layer.table;
        for (int n = 2; used.contains(layer.table.toLower()); ++n)
            layer.table = base + QLatin1Char('_') + QString::number(n);
        used.insert(layer.table.toLower());
        data.layers.append(layer);
    }
    return data;
}

bool writeShapefileZip(const QString& zipPath, const Data& data, bool geographic, int zone, QString* error)
{
    if (data.layers.isEmpty()) {
        if (error)
            *error = QStringLiteral("Nenhum polígono fechado nas feições ligadas.");
        return false;
    }
    ZipContents entries;
    for (const Layer& layer : data.layers) {
        QVector<Geometria::Rings> pieces;
        QVector<double> areas;
        if (!detail::polygons(layer, &pieces, &areas, error))
            return false;
        QString invalid;
        ZipContents files = ShpExport::writePolygons(pieces, layer.table, geographic, zone, &invalid);
        if (!invalid.isEmpty()) {
            if (error)
                *error = QStringLiteral("%1 (camada “%2”)").arg(invalid, layer.name);
            return false;
        }
        const QByteArray dbf = attributeTable(layer.name, areas, data.perimeterArea);
        for (auto& entry : files)
            if (entry.first.endsWith(QLatin1String(".dbf")))
                entry.second = dbf;
        files.append({layer.table + QStringLiteral(".cpg"), QByteArrayLiteral("UTF-8")});
        entries += files;
    }
    return OdsWriter::writeZip(zipPath, entries, error);
}

namespace detail {

bool polygons(const Layer& layer, QVector<Geometria::Rings>* pieces, QVector<double>* areas, QString* error)
{
    QString failure;
    *pieces = Geometria::polygonsOf(layer.rings, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 (camada “%2”)").arg(failure, layer.name);
        return false;
    }
    areas->clear();
    for (const Geometria::Rings& p : *pieces) {
        // collect keeps no such ring; a file must not hold a polygon GIS programs call invalid.
        if (p.isEmpty()) {
            if (error)
                *error = QStringLiteral("Polígono inválido em ") + layer.name;
            return false;
        }
        areas->append(netArea(p));
    }
    return true;
}

}  // namespace detail

}  // namespace LandUseExport
