/*
 * Turns a Config into the ordered list of layer groups, picks the colours for features and
 * sections, and formats areas and percentages as text. groups() gives each group its colour
 * through featureColor, which compares normalized names, while sectionColor compares exact ones.
 * The number formatters share one helper, so they treat rounding and sign alike.
 */
#include "LandTable.h"

#include "formats/Brasil.h"

namespace LandTable {

QVector<Group> groups(const Config& config)
{
    QVector<Group> out;
    const QString perimeter = QStringLiteral("Perimetro");
    // The land-use export takes the first group as the perimeter.
    out.append(Group{perimeter, QStringList{config.perimeterLayer}, featureColor(perimeter)});
    // Both conditions count: an empty layer name drops the group even when the option is on.
    if (config.includeRl && !config.rlLayer.isEmpty()) {
        const QString rl = QStringLiteral("Reserva Legal");
        out.append(Group{rl, QStringList{config.rlLayer}, featureColor(rl)});
    }
    if (config.includeApp) {
        const QString app = QStringLiteral("APP");
        out.append(Group{app, config.appLayers, featureColor(app)});
        // The two vegetation groups are listed only when the split is not automatic, because only
        // then are their layers taken from the settings.
        if (!config.appAutoSplit) {
            const QString veg = QStringLiteral("APP com Vegetação");
            const QString noVeg = QStringLiteral("APP sem Vegetação");
            out.append(Group{veg, config.appVegLayers, featureColor(veg)});
            out.append(Group{noVeg, config.appNoVegLayers, featureColor(noVeg)});
        }
    }
    const QString vn = QStringLiteral("Vegetação Nativa");
    out.append(Group{vn, QStringList{config.vnLayer}, featureColor(vn)});
    for (const OtherRow& row : config.others)
        out.append(Group{row.name, row.layers,
                         featureColor(row.layers.isEmpty() ? row.name : row.layers.first())});
    return out;
}

QColor featureColor(const QString& name)
{
    const QString key = UsageTable::normalize(name);
    // The feature list is searched first, so a colour defined there wins over the fallbacks below.
    for (const UsageTable::Feature& f : UsageTable::features()) {
        if (UsageTable::normalize(f.name) == key)
            return f.color;
    }
    if (key == QLatin1String("app"))
        return QColor(0x43, 0xa0, 0x47);
    // Water bodies are spelled in many ways ("Corpos D'Água", "Corpos d’agua", ...).
    if (key.startsWith(QLatin1String("corpos d")))
        return QColor(0x1e, 0x88, 0xe5);
    return QColor(0x9e, 0x9e, 0x9e);
}

QColor sectionColor(const QString& section)
{
    if (section == QLatin1String("Reserva Legal"))
        return QColor(0x4d, 0x7a, 0x50);
    if (section == QLatin1String("APP"))
        return QColor(0x7a, 0x9a, 0x6a);
    return QColor(0x9e, 0x9e, 0x9e);
}

namespace {

QString fixed(double value, int decimals)
{
    QString text = br().toString(value, 'f', decimals);
    // A tiny negative residue would read "-0,0000"; it is zero to the user.
    if (text.startsWith(br().negativeSign()) && br().toDouble(text) == 0.0)
        text.remove(0, br().negativeSign().size());
    return text;
}

}  // namespace

QString fmtHa(double value)
{
    return fixed(value, 4);
}

QString fmtPct(double value)
{
    return fixed(value, 2);
}

}  // namespace LandTable
