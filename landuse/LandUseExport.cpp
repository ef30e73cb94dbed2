#include "LandUseExport.h"

#include <QSet>
#include <cmath>

#include "formats/Geometria.h"
#include "formats/Zip.h"
#include "formats/ShpExport.h"

namespace LandUseExport {

namespace {

// A valid closed ring: repeated points dropped, ends within 0.01 joined exactly,
// at least three distinct vertices and a non-zero area.
bool clean(const Ring& in, Ring& out)
{
    for (const QPointF& p : in) {
        // A vertex that is not finite, or beyond any drawing in metres, cannot be measured
        // or written; the table drops it too.
        if (!Geometria::measurable(p))
            continue;
        if (out.isEmpty() || std::hypot(p.x() - out.last().x(), p.y() - out.last().y()) > 1e-6)
            out.append(p);
    }
    if (out.size() < 2)
        return false;
    // A lost first vertex took its closing copy with it, as in the table.
    if (!Geometria::measurable(in.first()) && !Geometria::measurable(in.last()))
        out.append(out.first());
    if (std::hypot(out.first().x() - out.last().x(), out.first().y() - out.last().y()) > 0.01)
        return false;
    out.last() = out.first();
    if (out.size() < 4)
        return false;
    return std::abs(Geometria::signedArea(out)) > 1e-6;
}

bool isReserved(const QString& table)
{
    const QString t = table.toLower();
    return t.startsWith(QLatin1String("gpkg_")) || t.startsWith(QLatin1String("sqlite_"))
        || t.startsWith(QLatin1String("rtree_")) || t == QLatin1String("layer_styles");
}

QByteArray attributeTable(const Layer& layer, double perimeterArea)
{
    static const QList<ShpExport::DbfField> fields{
        {"feicao", 'C', 60, 0}, {"area_m2", 'N', 18, 2}, {"area_ha", 'N', 16, 4}, {"perc_imov", 'N', 10, 2}};
    QList<QVariantList> rows;
    rows.reserve(layer.areas.size());
    for (double a : layer.areas)
        rows.append({layer.name, a, a / 10000.0, perimeterArea > 0 ? QVariant(a / perimeterArea * 100.0) : QVariant()});
    return ShpExport::dbfTable(fields, rows);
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

        for (const UsageTable::Polyline& pl : input.polylines) {
            if (!keys.contains(UsageTable::normalize(pl.layer)) || !input.layersOn.contains(pl.layer))
                continue;
            Ring ring;
            if (clean(pl.points, ring)) {
                layer.areas.append(std::abs(Geometria::signedArea(ring)));
                layer.rings.append(ring);
            } else {
                ++data.skipped;
            }
        }
        if (g == 0)
            for (double a : layer.areas)
                data.perimeterArea += a;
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
        ShpExport::Result result;
        ZipContents files = ShpExport::build(layer.rings, layer.table, geographic, zone, &result);
        if (result.polygons != layer.rings.size()) {
            if (error)
                *error = QStringLiteral("Polígono inválido em ") + layer.name;
            return false;
        }
        const QByteArray dbf = attributeTable(layer, data.perimeterArea);
        for (auto& entry : files)
            if (entry.first.endsWith(QLatin1String(".dbf")))
                entry.second = dbf;
        files.append({layer.table + QStringLiteral(".cpg"), QByteArrayLiteral("UTF-8")});
        entries += files;
    }
    return OdsWriter::writeZip(zipPath, entries, error);
}

}  // namespace LandUseExport
