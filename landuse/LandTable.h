#pragma once
// The land-use table: its configuration (stored in drawings and templates as
// JSON), the features it defines, the computed rows and the number texts.
#include "UsageTable.h"

#include <QColor>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace LandTable {

struct OtherRow {
    QString name;
    QStringList layers;
};

struct Config {
    QString title;
    double realHa = 0;  // registry document area; not above 0: the drawn perimeter is the base
    QString perimeterLayer;
    bool includeRl = true;
    QString rlLayer;
    QString vnLayer;
    double rlPercent = 20.0;
    bool discountAppVeg = true;
    bool includeApp = true;
    QStringList appLayers;
    bool appAutoSplit = true;
    QStringList appVegLayers;
    QStringList appNoVegLayers;
    QVector<OtherRow> others;
    QMap<QString, double> overrides;  // line key -> hectares typed by the user

    Config();
    static QVector<OtherRow> defaultOthers();
    QJsonObject toJson() const;
    // Never fails: what cannot be read keeps or takes the default.
    static Config fromJson(const QJsonObject& object);
};

// More "Outras Feições" rows than any property has. The overlap step is
// quadratic in them, so a configuration beyond this would freeze the window.
constexpr int kMaxOtherRows = 200;

// A template or stored configuration as the table may use it.
struct ConfigReading {
    Config config;
    bool refused = false;  // config is the current one, untouched
    // Empty when everything was taken; else why it was refused or what was
    // kept, as the end of a sentence whose subject is the file or the drawing
    // ("tem 250 linhas de feições (o máximo é 200)").
    QString problem;
};

// True when the object holds at least one key of the configuration's JSON
// form: a GeoJSON file or an empty object is no template.
bool isConfigObject(const QJsonObject& object);

// fromJson of the object, refused (keeping `current`) when it has more than
// kMaxOtherRows rows; a Reserva Legal percentage not above 0 or above 100
// keeps current's. Pure function of its arguments; cannot fail.
ConfigReading readConfig(const QJsonObject& object, const Config& current);

struct Group {
    QString name;
    QStringList layers;
    QColor color;
};

QVector<Group> groups(const Config& config);
QColor featureColor(const QString& name);
QColor sectionColor(const QString& section);

// Brazilian forms: hectares with 4 decimals, percentages with 2.
QString fmtHa(double value);
QString fmtPct(double value);

struct Line {
    // 0 section header, 1 value, 2 note, 3 deficit, 4 surplus, 5 group total, 6 grand total
    int kind = 1;
    QString label;
    QString key;      // override key; empty for rows that take no manual value
    QString section;  // "Reserva Legal", "APP", "Outras Feições"; empty for the grand total
    double areaHa = -1;   // -1: no value (headers and notes)
    double percent = -1;  // -1: no value
    bool automatic = false;
    bool overridden = false;
    QStringList layers;
};

struct Overlap {
    QString nameA;
    QString nameB;
    QStringList layersA;
    QStringList layersB;
    double areaHa = 0;
};

struct Result {
    QVector<Line> lines;
    double drawingHa = 0;
    double realHa = 0;
    double baseHa = 0;
    double diffHa = 0;
    double classifiedHa = 0;
    double residualHa = 0;
    double remainingHa = -1;  // -1: no perimeter ring
    QVector<Overlap> overlaps;
    int openPolylines = 0;
    int unmeasurablePolylines = 0;  // with vertices dropped as not finite or beyond 1e9 m
    bool rlByRule = false;
};

namespace detail {
class CacheStore;
}

// What computations of one drawing prepared (its ring lists sorted into scan
// sets) and measured, kept for the next computation: the table window
// recomputes the same drawing after every edit, and an edit changes few
// measures. Lists are found again by their ring data alone, so a fresh reading
// of an unchanged drawing hits. What neither of the last two computations used
// is let go. Owned by its caller; one computation at a time uses it.
class Cache {
public:
    Cache();
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The work done since the cache was made.
    struct Counts {
        qint64 lists = 0;     // ring lists prepared
        qint64 sets = 0;      // scan sets built from rings
        qint64 rings = 0;     // rings in those sets
        qint64 measures = 0;  // scans taken, a band of a large measure counting as one
        qint64 scanned = 0;   // rings read by those scans, measured and subtracted
    };
    Counts counts() const;

private:
    std::unique_ptr<detail::CacheStore> m_store;

    friend Result compute(const UsageTable::Input& input, const Config& config, Cache* cache);
};

// The figures are a function of the input and the configuration alone, bit for
// bit the same with or without a cache, whatever it holds. Cannot fail.
Result compute(const UsageTable::Input& input, const Config& config, Cache* cache = nullptr);

}  // namespace LandTable
