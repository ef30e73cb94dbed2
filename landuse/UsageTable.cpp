/*
 * Builds the keys that layer and feature names are compared by, and holds the built-in features
 * with their colours. The catalogue keeps its accented display spelling, so a comparison has to
 * pass both names through normalize.
 */
#include "UsageTable.h"

#include <algorithm>
#include <cmath>

namespace UsageTable {

QString normalize(const QString& name)
{
    // Decomposing splits an accented letter into its base letter and a combining mark, which the
    // loop can then drop: "Área_Construída" becomes "area construida".
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c == QLatin1Char('-') || c == QLatin1Char('_'))
            key.append(QLatin1Char(' '));
        else
            key.append(c.toLower());
    }
    // Trims the ends and joins runs of blanks; a name made only of separators gives an empty key.
    return key.simplified();
}

const QVector<Feature>& features()
{
    // Filled on the first call and then kept, so the returned reference stays valid.
    static const QVector<Feature> catalogue = [] {
        const struct {
            const char* name;
            const char* color;
        } rows[] = {
            {"Perimetro", "#e53935"},
            {"Vegetação Nativa", "#1b5e20"},
            {"Reserva Legal", "#7cb342"},
            {"Área Agricultável", "#f9a825"},
            {"Pasto", "#c0a35a"},
            {"Área Inutilizada", "#8d6e63"},
            {"Área Construída", "#90a4ae"},
            {"Área Consolidada", "#d84315"},
            {"APP com Vegetação", "#00897b"},
            {"APP sem Vegetação", "#ef6c00"},
            {"Vegetação Exótica", "#ab47bc"},
        };
        QVector<Feature> list;
        for (const auto& row : rows)
            list.append(Feature{QString::fromUtf8(row.name), QColor(QLatin1String(row.color)), true, true});
        return list;
    }();
    return catalogue;
}

}  // namespace UsageTable
