/*
 * Holds the settings of the land-use table: their defaults, their JSON form and the checks made
 * when they are read back. The constructor supplies the defaults, toJson writes a Config out, and
 * fromJson starts from a fresh Config and overwrites what the object provides. readConfig is the
 * guarded way in: it counts the feature rows, lets fromJson do the parsing, then puts back the
 * caller's percentage if the one read is out of range. A new setting has to go into toJson,
 * fromJson and the key list of isConfigObject together.
 */
#include "LandTable.h"

#include "formats/Brasil.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace LandTable {

namespace {

QJsonArray arr(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

// Entries that are not strings keep their place as empty names, so a row's
// layer positions survive a hand-edited file.
QStringList list(const QJsonValue& value)
{
    QStringList out;
    // Missing values and values of another type both give an empty list, so a caller that wants to
    // keep a default must test for the key first, as readList does.
    if (!value.isArray())
        return out;
    const QJsonArray a = value.toArray();
    for (const QJsonValue& v : a)
        out.append(v.isString() ? v.toString() : QString());
    return out;
}

// Qt writes NaN and infinity as null, so only finite numbers can come back as
// what was stored; anything else is treated as absent.
bool finiteNumber(const QJsonValue& v)
{
    return v.isDouble() && std::isfinite(v.toDouble());
}

}  // namespace

Config::Config()
    : title(QStringLiteral("QUADRO DE USO E OCUPAÇÃO DO SOLO"))
    , perimeterLayer(QStringLiteral("Perimetro"))
    , rlLayer(QStringLiteral("Reserva Legal"))
    , vnLayer(QStringLiteral("Vegetação Nativa"))
    , appLayers{QStringLiteral("APP")}
    , appVegLayers{QStringLiteral("APP com Vegetação")}
    , appNoVegLayers{QStringLiteral("APP sem Vegetação")}
    , others(defaultOthers())
{
}

QVector<OtherRow> Config::defaultOthers()
{
    // Each name serves twice, as the row's label and as its single layer: "Pasto" becomes a row
    // called "Pasto" that reads the layer "Pasto".
    const QString names[] = {
        QStringLiteral("Área Agricultável"), QStringLiteral("Pasto"),
        QStringLiteral("Vegetação Exótica"), QStringLiteral("Área Construída"),
        QStringLiteral("Área Inutilizada"),
        QStringLiteral("Corpos D\u2019Água"),  // typographic apostrophe, as layers are usually named
    };
    QVector<OtherRow> rows;
    for (const QString& n : names)
        rows.append(OtherRow{n, QStringList{n}});
    return rows;
}

QJsonObject Config::toJson() const
{
    // fromJson looks these keys up by the same spelling, so a key renamed on one side only would
    // load as absent.
    QJsonObject o;
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("realHa"), realHa);
    o.insert(QStringLiteral("perimeterLayer"), perimeterLayer);
    o.insert(QStringLiteral("includeRl"), includeRl);
    o.insert(QStringLiteral("rlLayer"), rlLayer);
    o.insert(QStringLiteral("vnLayer"), vnLayer);
    o.insert(QStringLiteral("rlPercent"), rlPercent);
    o.insert(QStringLiteral("discountAppVeg"), discountAppVeg);
    o.insert(QStringLiteral("includeApp"), includeApp);
    o.insert(QStringLiteral("appLayers"), arr(appLayers));
    o.insert(QStringLiteral("appAutoSplit"), appAutoSplit);
    o.insert(QStringLiteral("appVegLayers"), arr(appVegLayers));
    o.insert(QStringLiteral("appNoVegLayers"), arr(appNoVegLayers));
    // An array keeps the row order, which groups() follows, and lets two rows share a name.
    QJsonArray rows;
    for (const OtherRow& r : others) {
        QJsonObject row;
        row.insert(QStringLiteral("name"), r.name);
        row.insert(QStringLiteral("layers"), arr(r.layers));
        rows.append(row);
    }
    o.insert(QStringLiteral("others"), rows);
    QJsonObject ov;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        ov.insert(it.key(), it.value());
    o.insert(QStringLiteral("overrides"), ov);
    o.insert(QStringLiteral("version"), 1);
    return o;
}

Config Config::fromJson(const QJsonObject& o)
{
    Config c;
    if (o.isEmpty())
        return c;

    // A missing key or a value of another type leaves the constructor's default. An empty string
    // is accepted, and for rlLayer it makes groups() leave that group out.
    auto readString = [&o](const char* key, QString& field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString())
            field = v.toString();
    };
    readString("title", c.title);
    readString("perimeterLayer", c.perimeterLayer);
    readString("rlLayer", c.rlLayer);
    readString("vnLayer", c.vnLayer);

    const QJsonValue real = o.value(QLatin1String("realHa"));
    // Zero stands for no documented area: the output code shows the real area only when realHa is
    // above 0.
    c.realHa = finiteNumber(real) ? real.toDouble() : 0.0;
    const QJsonValue pct = o.value(QLatin1String("rlPercent"));
    // The range is not checked here, so 150 passes through unchanged; readConfig does that check.
    c.rlPercent = finiteNumber(pct) ? pct.toDouble() : 20.0;

    // An absent or non-boolean flag counts as switched on; only an explicit false turns an option
    // off.
    auto readFlag = [&o](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isBool() ? v.toBool() : true;
    };
    c.includeRl = readFlag("includeRl");
    c.discountAppVeg = readFlag("discountAppVeg");
    c.includeApp = readFlag("includeApp");
    c.appAutoSplit = readFlag("appAutoSplit");

    // A key that is present wins even if its value is unusable: an empty array and the number 5
    // both give an empty list, while an absent key keeps the default layers.
    auto readList = [&o](const char* key, QStringList& field) {
        if (o.contains(QLatin1String(key)))
            field = list(o.value(QLatin1String(key)));
    };
    readList("appLayers", c.appLayers);
    readList("appVegLayers", c.appVegLayers);
    readList("appNoVegLayers", c.appNoVegLayers);

    if (o.contains(QLatin1String("others"))) {
        // The default rows must go before the stored ones are added, or the table would come back
        // with both sets. An empty array therefore means no such rows.
        c.others.clear();
        const QJsonArray rows = o.value(QLatin1String("others")).toArray();
        for (const QJsonValue& v : rows) {
            // An entry that is not an object becomes a row with an empty name and no layers, so
            // the rows after it keep their positions.
            const QJsonObject row = v.toObject();
            const QJsonValue name = row.value(QLatin1String("name"));
            c.others.append(OtherRow{name.isString() ? name.toString() : QString(),
                                     list(row.value(QLatin1String("layers")))});
        }
    }

    const QJsonObject ov = o.value(QLatin1String("overrides")).toObject();
    for (auto it = ov.constBegin(); it != ov.constEnd(); ++it) {
        // A manual value that is not a finite number would silently become
        // a typed 0 in the table; leaving it out keeps the computed value.
        if (finiteNumber(it.value()))
            c.overrides.insert(it.key(), it.value().toDouble());
    }
    return c;
}

bool isConfigObject(const QJsonObject& o)
{
    // One known key is enough and its value is not looked at, so a partial configuration still
    // counts, while an empty object does not.
    static const char* const keys[] = {"title",        "realHa",        "perimeterLayer", "includeRl",
                                       "rlLayer",      "vnLayer",       "rlPercent",      "discountAppVeg",
                                       "includeApp",   "appLayers",     "appAutoSplit",   "appVegLayers",
                                       "appNoVegLayers", "others",      "overrides",      "version"};
    for (const char* key : keys)
        if (o.contains(QLatin1String(key)))
            return true;
    return false;
}

ConfigReading readConfig(const QJsonObject& o, const Config& current)
{
    ConfigReading reading;
    // Counted before anything is read, so a huge file costs no row copies.
    const QJsonValue rows = o.value(QLatin1String("others"));
    if (rows.isArray() && rows.toArray().size() > kMaxOtherRows) {
        // Refusal is all or nothing: the caller's own settings come back and nothing from the
        // object is used. A count equal to the maximum is still accepted.
        reading.config = current;
        reading.refused = true;
        reading.problem = QStringLiteral("tem %1 linhas de feições (o máximo é %2)")
                              .arg(rows.toArray().size())
                              .arg(kMaxOtherRows);
        return reading;
    }
    reading.config = Config::fromJson(o);
    // A share of the property that no law can ask: the table would show a
    // negative or impossible requirement.
    const QJsonValue pct = o.value(QLatin1String("rlPercent"));
    // The negated range also catches NaN. 0 and 120 are turned down, 0.5 and 100 pass. Only the
    // percentage is put back; the other settings read from the object stay. A value that is not a
    // number skips this test, having already become 20 in fromJson.
    if (pct.isDouble() && !(pct.toDouble() > 0 && pct.toDouble() <= 100)) {
        reading.config.rlPercent = current.rlPercent;
        reading.problem = QStringLiteral("pede Reserva Legal de %1% (aceito: acima de 0 até 100); mantido %2%")
                              .arg(br().toString(pct.toDouble(), 'g', 6), br().toString(current.rlPercent, 'g', 6));
    }
    return reading;
}

}  // namespace LandTable
