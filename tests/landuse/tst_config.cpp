// The table configuration and its stored JSON form.
#include "landuse/LandTable.h"
#include "TestTools.h"

#include <QtTest>

#include <cmath>
#include <limits>

using LandTable::Config;
using LandTable::OtherRow;

// Checks that a land table configuration survives its JSON form: defaults, a filled-in stored
// file, malformed members, values that are not finite, limits on what may be read in, and random
// round trips. Two paths are tested: Config::fromJson, which reads leniently member by member, and
// LandTable::readConfig, which adds a row limit and a percentage range on top. Most checks end in
// differences(), which returns an empty text when two configurations agree. Declaring Config as a
// metatype lets whole configurations be a column of test data.
Q_DECLARE_METATYPE(LandTable::Config)

namespace {

// The quotes keep an empty list, shown as [], apart from a list holding one empty name, shown as
// [""]. Quotes inside a name are not escaped, as the text serves comparison and messages only.
QString show(const QStringList& l)
{
    QStringList q;
    for (const QString& s : l)
        q << QLatin1Char('"') + s + QLatin1Char('"');
    return QLatin1Char('[') + q.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Rows are shown in their own order, so two tables with the same rows in another order count as
// different. One row Soja with layers A and B shows as {"Soja":["A","B"]}.
QString show(const QVector<OtherRow>& rows)
{
    QStringList q;
    for (const OtherRow& r : rows)
        q << QLatin1Char('"') + r.name + QLatin1String("\":") + show(r.layers);
    return QLatin1Char('{') + q.join(QLatin1Char(',')) + QLatin1Char('}');
}

// QMap iterates in key order, so the order of insertion does not matter here. Seventeen
// significant digits are enough to tell any two different finite doubles apart, so comparing the
// texts loses nothing.
QString show(const QMap<QString, double>& m)
{
    QStringList q;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        q << it.key() + QLatin1Char('=') + QString::number(it.value(), 'g', 17);
    return QLatin1Char('{') + q.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Every field that differs, with both values, so a failing row says what broke.
QString differences(const Config& got, const Config& want)
{
    // The fields below are listed by hand: one added to Config but not here would never be
    // compared, and every test relying on this function would pass over it.
    QStringList d;
    // QString equality treats null and empty as the same, so a QString() in an expected value
    // matches a stored "". The three values go to arg() in one call, so a %1 inside a title is not
    // replaced in turn.
    auto text = [&d](const char* field, const QString& g, const QString& w) {
        if (g != w)
            d << QStringLiteral("%1: got %2, want %3").arg(QLatin1String(field), g, w);
    };
    // Exact equality without tolerance, since storing must not change a digit. A NaN on either
    // side is reported, even against another NaN.
    auto number = [&d](const char* field, double g, double w) {
        if (!(g == w))
            d << QStringLiteral("%1: got %2, want %3")
                     .arg(QLatin1String(field), QString::number(g, 'g', 17), QString::number(w, 'g', 17));
    };
    auto flag = [&d](const char* field, bool g, bool w) {
        if (g != w)
            d << QStringLiteral("%1: got %2, want %3").arg(QLatin1String(field)).arg(g).arg(w);
    };
    text("title", got.title, want.title);
    number("realHa", got.realHa, want.realHa);
    text("perimeterLayer", got.perimeterLayer, want.perimeterLayer);
    flag("includeRl", got.includeRl, want.includeRl);
    text("rlLayer", got.rlLayer, want.rlLayer);
    text("vnLayer", got.vnLayer, want.vnLayer);
    number("rlPercent", got.rlPercent, want.rlPercent);
    flag("discountAppVeg", got.discountAppVeg, want.discountAppVeg);
    flag("includeApp", got.includeApp, want.includeApp);
    text("appLayers", show(got.appLayers), show(want.appLayers));
    flag("appAutoSplit", got.appAutoSplit, want.appAutoSplit);
    text("appVegLayers", show(got.appVegLayers), show(want.appVegLayers));
    text("appNoVegLayers", show(got.appNoVegLayers), show(want.appNoVegLayers));
    text("others", show(got.others), show(want.others));
    text("overrides", show(got.overrides), show(want.overrides));
    return d.join(QLatin1String("; "));
}

QJsonObject readObject(const QString& path)
{
    // A file that cannot be opened, text that is not JSON and JSON that is not an object all give
    // an empty object, so callers check the size or emptiness before using it.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The stored form: the text a drawing or template file holds.
Config throughText(const Config& c)
{
    // Going through bytes matters: the writer has to escape characters and print numbers as text,
    // which handing the QJsonObject straight to fromJson would skip.
    const QByteArray text = QJsonDocument(c.toJson()).toJson(QJsonDocument::Compact);
    return Config::fromJson(QJsonDocument::fromJson(text).object());
}

// The alphabet mixes accents, quotes, backslash, slash, tab, newline, a control character and a
// character outside the 16-bit range, so that JSON escaping and UTF-8 are both exercised.
QString randomText(QRandomGenerator& rng)
{
    static const QString alphabet = QStringLiteral("aZ0 _-.çÃéÍõÜ’'\"\\/\t\n\u0001€森🌳");
    QString s;
    // The upper bound is exclusive: 0 to 11 draws. A draw that lands on a low surrogate adds
    // nothing, so the text may be shorter than n, or empty.
    const int n = rng.bounded(0, 12);
    for (int i = 0; i < n; ++i) {
        const int k = rng.bounded(alphabet.size());
        // Keep surrogate pairs whole: a lone surrogate is not text a user can type.
        if (alphabet.at(k).isHighSurrogate())
            s += alphabet.mid(k, 2);
        else if (!alphabet.at(k).isLowSurrogate())
            s += alphabet.at(k);
    }
    return s;
}

// Gives 0 to 3 entries, and an entry may itself be empty; both cases have to come back from JSON
// unchanged.
QStringList randomList(QRandomGenerator& rng)
{
    QStringList l;
    const int n = rng.bounded(0, 4);
    for (int i = 0; i < n; ++i)
        l << randomText(rng);
    return l;
}

double randomNumber(QRandomGenerator& rng)
{
    switch (rng.bounded(5)) {
    case 0: return 0.0;
    case 1: return -rng.generateDouble() * 1e3;
    case 2: return rng.generateDouble() * 1e7;  // large properties and values with many digits
    // The sum is 0.30000000000000004; a writer that kept only 15 digits would store 0.3 and the
    // round trip would fail.
    case 3: return 0.1 + 0.2;                   // not representable in short decimal form
    // Scaled by 2 to the power -40, so below about 9.1e-13: tiny values that a fixed number of
    // decimals would flatten to 0.
    default: return std::ldexp(rng.generateDouble(), -40);
    }
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the rows for
// the slot of the same name without that ending.
class TstConfig : public QObject {
    Q_OBJECT
private slots:
    void defaultsAsStored();
    void goldenProperty();
    void fromJson_data();
    void fromJson();
    void nonFinite_data();
    void nonFinite();
    void readConfig_data();
    void readConfig();
    void roundTripGenerated();
    void readByPython();
};

void TstConfig::defaultsAsStored()
{
    const QJsonObject golden = readObject(TestTools::dataPath(QStringLiteral("config-default.json")));
    // Fifteen settings and the version. The count also stops the test when the file could not be
    // read, because readObject then returns an empty object.
    QCOMPARE(golden.size(), 16);
    const QJsonObject written = Config().toJson();
    // Compared before the values so that a missing or extra member shows up as such; the loop then
    // names the member whose value differs.
    QCOMPARE(written.keys(), golden.keys());
    for (const QString& k : golden.keys())
        QVERIFY2(written.value(k) == golden.value(k), qPrintable(k));
    QVERIFY(written.value(QStringLiteral("version")).isDouble());
    QCOMPARE(written.value(QStringLiteral("version")).toInt(), 1);
    // The sixth default row carries the typographic apostrophe, not U+0027.
    QCOMPARE(Config::defaultOthers().at(5).name, QStringLiteral("Corpos D\u2019Água"));
    // The other direction: reading the stored defaults must give a default-constructed Config.
    const QString diff = differences(Config::fromJson(golden), Config());
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstConfig::goldenProperty()
{
    // Each field is checked against a literal instead of only being round-tripped, because a
    // member read and written under the same wrong name would still come back equal.
    const QJsonObject stored = readObject(TestTools::dataPath(QStringLiteral("config-property.json")));
    QVERIFY(!stored.isEmpty());
    const Config c = Config::fromJson(stored);
    QCOMPARE(c.title, QStringLiteral("QUADRO DE ÁREAS — FAZENDA SANTA LUZIA"));
    QCOMPARE(c.realHa, 1248.3517);
    QCOMPARE(c.perimeterLayer, QStringLiteral("PERÍMETRO_IMÓVEL"));
    QCOMPARE(c.includeRl, true);
    QCOMPARE(c.rlLayer, QStringLiteral("RL Averbada"));
    QCOMPARE(c.vnLayer, QStringLiteral("VN - Cerrado"));
    QCOMPARE(c.rlPercent, 35.0);
    QCOMPARE(c.discountAppVeg, false);
    QCOMPARE(c.includeApp, true);
    // The empty third entry is kept: reading does not drop blank names from a list.
    QCOMPARE(c.appLayers, (QStringList{QStringLiteral("APP Rio"), QStringLiteral("APP Nascente"), QString()}));
    QCOMPARE(c.appAutoSplit, false);
    QCOMPARE(c.appVegLayers, QStringList{QStringLiteral("APP c/ Veg")});
    QCOMPARE(c.appNoVegLayers, QStringList());
    QCOMPARE(c.others.size(), 4);
    QCOMPARE(c.others[0].name, QStringLiteral("Soja"));
    QCOMPARE(c.others[0].layers, (QStringList{QStringLiteral("Lavoura_Soja"), QStringLiteral("Lavoura Milho")}));
    QCOMPARE(c.others[1].name, QStringLiteral("Sede e Curral"));
    QCOMPARE(c.others[1].layers, QStringList{QStringLiteral("Sede")});
    // A plain U+0027 here, unlike the default row's U+2019: a stored name is taken as it is, not
    // matched up with the default spelling.
    QCOMPARE(c.others[2].name, QStringLiteral("Corpos D'Água"));
    QCOMPARE(c.others[2].layers, (QStringList{QStringLiteral("Represa"), QStringLiteral("Açude")}));
    // A row with neither name nor layers is still a row and keeps its place.
    QCOMPARE(c.others[3].name, QString());
    QCOMPARE(c.others[3].layers, QStringList());
    // Keys come sorted from the QMap, whatever their order in the file.
    QCOMPARE(c.overrides.keys(),
             (QStringList{QStringLiteral("app.total"), QStringLiteral("out.soja"), QStringLiteral("rl.desenhada")}));
    QCOMPARE(c.overrides.value(QStringLiteral("app.total")), 41.25);
    QCOMPARE(c.overrides.value(QStringLiteral("out.soja")), 512.0004);
    QCOMPARE(c.overrides.value(QStringLiteral("rl.desenhada")), 436.9231);

    // Written back, it is the stored object again, member for member.
    QCOMPARE(c.toJson(), stored);
}

void TstConfig::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Config>("want");

    const Config d;
    // Builds an expected value from the defaults plus one change, so each row below states only
    // what its JSON alters.
    auto with = [&d](auto change) {
        Config c = d;
        change(c);
        return c;
    };

    // A member that is absent keeps its default.
    QTest::newRow("empty object") << QByteArray("{}") << d;
    QTest::newRow("version only") << QByteArray(R"({"version": 1})") << d;
    // Member names are case sensitive, so "Title" does not set the title, and a higher version
    // number is not refused.
    QTest::newRow("unknown members") << QByteArray(R"({"version": 9, "cor": "verde", "Title": "x"})") << d;
    QTest::newRow("others empty array") << QByteArray(R"({"others": []})")
                                        << with([](Config& c) { c.others.clear(); });
    // Present but of the wrong type clears the rows, unlike an absent member, which leaves the
    // default ones.
    QTest::newRow("others not an array") << QByteArray(R"({"others": "Pasto"})")
                                         << with([](Config& c) { c.others.clear(); });
    // An element that is not an object becomes a blank row instead of being skipped, so the rows
    // after it keep their positions.
    QTest::newRow("others element a string") << QByteArray(R"({"others": ["Pasto"]})")
                                             << with([](Config& c) { c.others = {OtherRow{}}; });
    // A wrong type blanks only its own member, and a lone string is not taken as a list of one. A
    // row without layers gets an empty list.
    QTest::newRow("others wrong member types")
        << QByteArray(R"({"others": [{"name": 3, "layers": "Pasto"}, {"name": "Pasto"}]})")
        << with([](Config& c) { c.others = {OtherRow{}, OtherRow{QStringLiteral("Pasto"), {}}}; });
    QTest::newRow("others layers mixed")
        << QByteArray(R"({"others": [{"name": "Soja", "layers": ["Soja", null, 2, "", "Milho"]}]})")
        << with([](Config& c) {
               c.others = {OtherRow{QStringLiteral("Soja"),
                                    {QStringLiteral("Soja"), QString(), QString(), QString(), QStringLiteral("Milho")}}};
           });
    QTest::newRow("list a string") << QByteArray(R"({"appLayers": "APP"})")
                                   << with([](Config& c) { c.appLayers.clear(); });
    // Each of the five entries that are not strings turns into an empty name, so six entries in
    // give six out.
    QTest::newRow("list mixed entries") << QByteArray(R"({"appLayers": ["APP", 5, true, null, ["x"], {}]})")
                                        << with([](Config& c) {
                                               c.appLayers = QStringList{QStringLiteral("APP")} +
                                                             QStringList(5, QString());
                                           });
    // Null counts as present but not a list, so the result is empty, the same as for [].
    QTest::newRow("list null") << QByteArray(R"({"appVegLayers": null, "appNoVegLayers": []})")
                               << with([](Config& c) {
                                      c.appVegLayers.clear();
                                      c.appNoVegLayers.clear();
                                  });
    // Only a JSON true or false sets a flag; 0 and "false" leave the default.
    QTest::newRow("flags as numbers") << QByteArray(R"({"includeRl": 0, "includeApp": 0, "appAutoSplit": "false"})")
                                      << d;
    QTest::newRow("flags false")
        << QByteArray(R"({"includeRl": false, "discountAppVeg": false, "includeApp": false, "appAutoSplit": false})")
        << with([](Config& c) { c.includeRl = c.discountAppVeg = c.includeApp = c.appAutoSplit = false; });
    QTest::newRow("empty title") << QByteArray(R"({"title": ""})") << with([](Config& c) { c.title.clear(); });
    // Null is not a string, so the default title stays, whereas the empty string in the row above
    // is a value and replaces it.
    QTest::newRow("title null keeps default") << QByteArray(R"({"title": null})") << d;
    QTest::newRow("layer names wrong types")
        << QByteArray(R"({"title": 5, "perimeterLayer": ["P"], "rlLayer": {}, "vnLayer": false})") << d;
    QTest::newRow("layer names empty")
        << QByteArray(R"({"perimeterLayer": "", "rlLayer": "", "vnLayer": ""})")
        << with([](Config& c) { c.perimeterLayer = c.rlLayer = c.vnLayer = QString(); });
    QTest::newRow("numbers") << QByteArray(R"({"realHa": 12.5, "rlPercent": 80})")
                             << with([](Config& c) {
                                    c.realHa = 12.5;
                                    c.rlPercent = 80;
                                });
    // Text is not parsed into a number, with a comma or without.
    QTest::newRow("numbers as text") << QByteArray(R"({"realHa": "12,5", "rlPercent": "35"})") << d;
    QTest::newRow("numbers null") << QByteArray(R"({"realHa": null, "rlPercent": null})") << d;
    // Reading does not check the range of the area; a negative one passes through.
    QTest::newRow("negative real area kept") << QByteArray(R"({"realHa": -3})")
                                             << with([](Config& c) { c.realHa = -3; });
    QTest::newRow("override not a number skipped")
        << QByteArray(R"({"overrides": {"rl.regra": "x", "app.com": true, "app.sem": null, "out.vn": [1]}})") << d;
    // Entries are judged one by one: the text "4" is dropped, while a zero, a negative number and
    // even an empty key are kept.
    QTest::newRow("overrides kept beside bad ones")
        << QByteArray(R"({"overrides": {"rl.regra": 3.5, "app.com": "4", "": 0, "out.pasto": -1}})")
        << with([](Config& c) {
               c.overrides = {{QStringLiteral("rl.regra"), 3.5}, {QString(), 0.0}, {QStringLiteral("out.pasto"), -1.0}};
           });
    QTest::newRow("overrides not an object") << QByteArray(R"({"overrides": [["rl.regra", 1]]})") << d;
}

void TstConfig::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(Config, want);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // Without this check a typing error in a row's JSON would parse to an empty object, and every
    // row expecting the defaults would pass for the wrong reason.
    QCOMPARE(err.error, QJsonParseError::NoError);
    const QString diff = differences(Config::fromJson(doc.object()), want);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// A value that is not finite cannot be stored as a number; saved and read back
// it must not turn into a manual 0 or a real area that is nonsense.
void TstConfig::nonFinite_data()
{
    QTest::addColumn<double>("value");
    // True sends the configuration through JSON text; false hands fromJson an object still holding
    // the raw value.
    QTest::addColumn<bool>("throughText");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("nan saved") << nan << true;
    QTest::newRow("infinity saved") << inf << true;
    QTest::newRow("minus infinity saved") << -inf << true;
    QTest::newRow("nan in memory") << nan << false;
    QTest::newRow("infinity in memory") << inf << false;
}

void TstConfig::nonFinite()
{
    QFETCH(double, value);
    QFETCH(bool, throughText);

    Config c;
    c.realHa = value;
    c.rlPercent = value;
    c.overrides.insert(QStringLiteral("app.com"), value);
    // A finite neighbour, to show that only the bad entry is lost.
    c.overrides.insert(QStringLiteral("out.pasto"), 2.5);

    Config back;
    if (throughText) {
        // The leading :: is needed because the fetched bool of the same name hides the function.
        back = ::throughText(c);
    } else {
        // The raw value is put back over whatever toJson wrote for it, so fromJson itself has to
        // deal with a number that is not finite.
        QJsonObject o = c.toJson();
        QJsonObject ov;
        ov.insert(QStringLiteral("app.com"), value);
        ov.insert(QStringLiteral("out.pasto"), 2.5);
        o.insert(QStringLiteral("overrides"), ov);
        o.insert(QStringLiteral("realHa"), value);
        o.insert(QStringLiteral("rlPercent"), value);
        back = Config::fromJson(o);
    }
    // Both numbers fall back to their defaults, 0 and 20, and the override disappears altogether,
    // since a stored 0 would count as a value entered by hand.
    QCOMPARE(back.realHa, 0.0);
    QCOMPARE(back.rlPercent, 20.0);
    QCOMPARE(back.overrides.keys(), QStringList{QStringLiteral("out.pasto")});
    QCOMPARE(back.overrides.value(QStringLiteral("out.pasto")), 2.5);
}

// What a template or stored configuration may bring: the row limit refuses it
// whole, a percentage no law asks keeps the current one.
void TstConfig::readConfig_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isConfig");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<double>("rlPercent");  // with 35 as the current percentage
    QTest::addColumn<QString>("problem");

    // Repeats one row n times, with a comma before all but the first, to land exactly on either
    // side of the row limit.
    auto rows = [](int n) {
        QByteArray a = "{\"others\": [";
        for (int i = 0; i < n; ++i)
            a += (i ? "," : "") + QByteArray(R"({"name": "T", "layers": ["T"]})");
        return a + "]}";
    };
    // isConfigObject says no, yet readConfig still reads the object, giving the default 20 and not
    // the current 35. Telling a foreign file apart is therefore up to the caller.
    QTest::newRow("empty object") << QByteArray("{}") << false << false << 20.0 << QString();
    QTest::newRow("GeoJSON") << QByteArray(R"({"type": "FeatureCollection", "features": []})") << false << false
                             << 20.0 << QString();
    // One known member is enough to be recognised, here the version; further rows carry only
    // others or rlPercent.
    QTest::newRow("version only") << QByteArray(R"({"version": 1})") << true << false << 20.0 << QString();
    QTest::newRow("200 rows") << rows(200) << true << false << 20.0 << QString();
    // Refusal returns the current configuration untouched, hence 35 and not the default 20.
    QTest::newRow("201 rows") << rows(201) << true << true << 35.0
                              << QStringLiteral("tem 201 linhas de feições (o máximo é 200)");
    QTest::newRow("100 percent") << QByteArray(R"({"rlPercent": 100})") << true << false << 100.0 << QString();
    QTest::newRow("just above 0") << QByteArray(R"({"rlPercent": 0.5})") << true << false << 0.5 << QString();
    // Zero lies outside the accepted range, which excludes 0 and includes 100. The reading is not
    // refused: only the percentage stays at 35, and the problem text says so.
    QTest::newRow("0 percent") << QByteArray(R"({"rlPercent": 0})") << true << false << 35.0
                               << QStringLiteral("pede Reserva Legal de 0% (aceito: acima de 0 até 100); mantido 35%");
    QTest::newRow("just above 100")
        << QByteArray(R"({"rlPercent": 100.25})") << true << false << 35.0
        << QStringLiteral("pede Reserva Legal de 100,25% (aceito: acima de 0 até 100); mantido 35%");
    // Not a number: as fromJson reads it, the default.
    QTest::newRow("percentage as text") << QByteArray(R"({"rlPercent": "35"})") << true << false << 20.0 << QString();
}

void TstConfig::readConfig()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isConfig);
    QFETCH(bool, refused);
    QFETCH(double, rlPercent);
    QFETCH(QString, problem);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    Config current;
    // A title unlike the default shows which configuration came back: the current one on refusal,
    // otherwise the one read.
    current.title = QStringLiteral("Fazenda Ipê");
    current.rlPercent = 35;
    QCOMPARE(LandTable::isConfigObject(o), isConfig);
    const LandTable::ConfigReading r = LandTable::readConfig(o, current);
    QCOMPARE(r.refused, refused);
    QCOMPARE(r.problem, problem);
    QCOMPARE(r.config.rlPercent, rlPercent);
    // Apart from the percentage, an accepted reading must equal plain fromJson. For a stored 0,
    // fromJson gives 0 and the next line replaces it with the expected 35.
    Config want = refused ? current : Config::fromJson(o);
    want.rlPercent = rlPercent;
    const QString diff = differences(r.config, want);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TstConfig::roundTripGenerated()
{
    // The fixed seed produces the same configurations on every run, so the number in a failure
    // message leads back to the same case.
    QRandomGenerator rng(20261215);
    for (int i = 0; i < 300; ++i) {
        Config c;
        c.title = randomText(rng);
        c.realHa = randomNumber(rng);
        c.perimeterLayer = randomText(rng);
        c.includeRl = rng.bounded(2);
        c.rlLayer = randomText(rng);
        c.vnLayer = randomText(rng);
        // May be negative, zero or far above 100: fromJson keeps any finite percentage, and only
        // readConfig applies the range.
        c.rlPercent = randomNumber(rng);
        c.discountAppVeg = rng.bounded(2);
        c.includeApp = rng.bounded(2);
        c.appLayers = randomList(rng);
        c.appAutoSplit = rng.bounded(2);
        c.appVegLayers = randomList(rng);
        c.appNoVegLayers = randomList(rng);
        // Removes the default rows, so some configurations have none. toJson must then write an
        // empty array, because leaving the member out would bring the defaults back.
        c.others.clear();
        // The count, 0 to 7, is drawn once, before the loop. Braces evaluate left to right, so the
        // name is always drawn before the layers and the sequence stays repeatable.
        for (int r = rng.bounded(0, 8); r > 0; --r)
            c.others.append(OtherRow{randomText(rng), randomList(rng)});
        // A repeated key overwrites the earlier value, so there may be fewer overrides than draws.
        for (int r = rng.bounded(0, 6); r > 0; --r)
            c.overrides.insert(randomText(rng), randomNumber(rng));

        // Checked without text first: a failure here lies in toJson or fromJson, one only in the
        // next check lies in writing or parsing the text.
        const QString direct = differences(Config::fromJson(c.toJson()), c);
        QVERIFY2(direct.isEmpty(), qPrintable(QStringLiteral("config %1: %2").arg(i).arg(direct)));
        const QString stored = differences(throughText(c), c);
        QVERIFY2(stored.isEmpty(), qPrintable(QStringLiteral("config %1 via text: %2").arg(i).arg(stored)));
    }
}

// Templates are plain JSON files; another reader must see the same members and values.
void TstConfig::readByPython()
{
    Config c;
    c.realHa = 1248.3517;
    c.overrides.insert(QStringLiteral("app.total"), 41.25);
    // Appended after the six default rows, so the script finds it at index 6.
    c.others.append(OtherRow{QStringLiteral("Sede"), {QStringLiteral("Sede"), QStringLiteral("Curral")}});
    const QByteArray text = QJsonDocument(c.toJson()).toJson();
    // The script decodes standard input as UTF-8 itself, so the system's locale has no say. Asking
    // for type int makes sure the version is written as 1 and not 1.0, and comparing 1248.3517
    // exactly needs all its digits in the text.
    const TestTools::ToolRun run = TestTools::runPython(QStringLiteral(R"(
import json, sys
o = json.loads(sys.stdin.buffer.read().decode('utf-8'))
assert sorted(o) == sorted(['title','realHa','perimeterLayer','includeRl','rlLayer','vnLayer','rlPercent',
    'discountAppVeg','includeApp','appLayers','appAutoSplit','appVegLayers','appNoVegLayers','others',
    'overrides','version']), sorted(o)
assert o['version'] == 1 and type(o['version']) is int
assert o['realHa'] == 1248.3517 and o['rlPercent'] == 20
assert o['overrides'] == {'app.total': 41.25}
assert o['others'][5]['name'] == 'Corpos D\u2019\u00c1gua', o['others'][5]
assert o['others'][6] == {'name': 'Sede', 'layers': ['Sede', 'Curral']}
assert o['includeRl'] is True and o['appLayers'] == ['APP']
print('ok')
)"),
                                                          {}, text);
    QVERIFY2(run.ok(), run.err.constData());
    // Printed after the last assertion, so it proves that the script ran to its end; trimming
    // removes the line ending.
    QCOMPARE(run.out.trimmed(), QByteArray("ok"));
}

// No application object is created; nothing here needs a window or an event loop.
QTEST_APPLESS_MAIN(TstConfig)
#include "tst_config.moc"
