// Features a configuration defines, their colours, and the Brazilian number texts.
#include "landuse/LandTable.h"

#include <QtTest>

#include <functional>

using LandTable::Config;
using LandTable::OtherRow;

using ConfigChange = std::function<void(Config&)>;
// Makes the function type known to Qt's meta-type system, so a data row can carry a lambda and
// QFETCH can take it back under the same type.
Q_DECLARE_METATYPE(ConfigChange)

class TstGroups : public QObject {
    Q_OBJECT
private slots:
    void groups_data();
    void groups();
    void featureColor_data();
    void featureColor();
    void sectionColor_data();
    void sectionColor();
    void numbers_data();
    void numbers();
};

// Each row pairs an edit of a default Config with the whole list expected afterwards. The order of
// the list counts: perimeter, Reserva Legal, APP, the two APP parts when shown, native vegetation,
// then the other rows.
void TstGroups::groups_data()
{
    QTest::addColumn<ConfigChange>("change");
    QTest::addColumn<QStringList>("want");  // name|layers joined by ';'|colour

    // The rows a default Config brings along. Here the feature name is also its only layer, and
    // the water row uses the typographic apostrophe U+2019, so retyping it with a plain one would
    // break the exact comparison.
    const QStringList others = {
        QStringLiteral("Área Agricultável|Área Agricultável|#f9a825"),
        QStringLiteral("Pasto|Pasto|#c0a35a"),
        QStringLiteral("Vegetação Exótica|Vegetação Exótica|#ab47bc"),
        QStringLiteral("Área Construída|Área Construída|#90a4ae"),
        QStringLiteral("Área Inutilizada|Área Inutilizada|#8d6e63"),
        QStringLiteral("Corpos D\u2019Água|Corpos D\u2019Água|#1e88e5"),
    };
    const QString perimeter = QStringLiteral("Perimetro|Perimetro|#e53935");
    const QString rl = QStringLiteral("Reserva Legal|Reserva Legal|#7cb342");
    const QString app = QStringLiteral("APP|APP|#43a047");
    const QString vn = QStringLiteral("Vegetação Nativa|Vegetação Nativa|#1b5e20");

    QTest::newRow("defaults") << ConfigChange([](Config&) {})
                              << QStringList{perimeter, rl, app, vn} + others;
    // With automatic splitting off, the two parts of the APP become groups of their own, directly
    // after APP and before native vegetation. The default row shows that they are absent
    // otherwise.
    QTest::newRow("app split by layers")
        << ConfigChange([](Config& c) { c.appAutoSplit = false; })
        << QStringList{perimeter, rl, app, QStringLiteral("APP com Vegetação|APP com Vegetação|#00897b"),
                       QStringLiteral("APP sem Vegetação|APP sem Vegetação|#ef6c00"), vn} + others;
    // includeApp takes precedence: with it off, turning automatic splitting off does not bring the
    // two parts back.
    QTest::newRow("app off hides the split")
        << ConfigChange([](Config& c) {
               c.includeApp = false;
               c.appAutoSplit = false;
           })
        << QStringList{perimeter, rl, vn} + others;
    QTest::newRow("rl off") << ConfigChange([](Config& c) { c.includeRl = false; })
                            << QStringList{perimeter, app, vn} + others;
    // A cleared layer name removes Reserva Legal just as includeRl = false does.
    QTest::newRow("rl layer blank") << ConfigChange([](Config& c) { c.rlLayer.clear(); })
                                    << QStringList{perimeter, app, vn} + others;
    // Unlike Reserva Legal, the perimeter and native vegetation stay in the list when their layer
    // is blank, with an empty layer list between the two bars. Clearing others leaves nothing
    // after them.
    QTest::newRow("blank perimeter and vegetation kept")
        << ConfigChange([](Config& c) {
               c.perimeterLayer.clear();
               c.vnLayer.clear();
               c.others.clear();
           })
        << QStringList{QStringLiteral("Perimetro||#e53935"), rl, app, QStringLiteral("Vegetação Nativa||#1b5e20")};
    // The other rows take their colour from their first layer, not from their name: Hidrografia is
    // blue through its water layer, and the second Hidrografia, which has no layer, is grey.
    // Repeated names and repeated layers are both kept.
    QTest::newRow("own layers and colours by first layer")
        << ConfigChange([](Config& c) {
               c.perimeterLayer = QStringLiteral("PERÍMETRO");
               // APP keeps its own green although its first layer, APP Rio, would be grey by
               // featureColor; the first-layer rule is not applied to it.
               c.appLayers = QStringList{QStringLiteral("APP Rio"), QStringLiteral("APP Nascente")};
               c.others = {OtherRow{QStringLiteral("Hidrografia"), {QStringLiteral("Corpos D\u2019Água"), QStringLiteral("Rio")}},
                           OtherRow{QStringLiteral("Hidrografia"), {}},
                           OtherRow{QStringLiteral("Lavoura"), {QStringLiteral("area_agricultavel")}},
                           OtherRow{QStringLiteral("Pasto"), {QStringLiteral("Pasto"), QStringLiteral("Pasto")}}};
           })
        << QStringList{QStringLiteral("Perimetro|PERÍMETRO|#e53935"), rl, QStringLiteral("APP|APP Rio;APP Nascente|#43a047"),
                       vn, QStringLiteral("Hidrografia|Corpos D\u2019Água;Rio|#1e88e5"),
                       QStringLiteral("Hidrografia||#9e9e9e"), QStringLiteral("Lavoura|area_agricultavel|#f9a825"),
                       QStringLiteral("Pasto|Pasto;Pasto|#c0a35a")};
}

// Applies the row's edit to a fresh Config and flattens each group to one string, so a single
// comparison covers names, layers, colours and order.
void TstGroups::groups()
{
    QFETCH(ConfigChange, change);
    QFETCH(QStringList, want);
    Config c;
    change(c);
    QStringList got;
    for (const LandTable::Group& g : LandTable::groups(c)) {
        // QColor::name() leaves the alpha out, so opacity needs a check of its own.
        QCOMPARE(g.color.alpha(), 255);
        got << g.name + QLatin1Char('|') + g.layers.join(QLatin1Char(';')) + QLatin1Char('|') + g.color.name();
    }
    QCOMPARE(got, want);
}

void TstGroups::featureColor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("color");

    for (const UsageTable::Feature& f : UsageTable::features()) {
        QTest::addRow("catalogue %s", qPrintable(f.name)) << f.name << f.color.name();
        // Upper case, decomposed accents, underscores for blanks and two leading blanks must not
        // change the colour. Pasto, for instance, is looked up as "  PASTO".
        QTest::addRow("spelled %s", qPrintable(f.name))
            << QStringLiteral("  ") + f.name.toUpper().normalized(QString::NormalizationForm_D).replace(QLatin1Char(' '), QLatin1Char('_'))
            << f.color.name();
    }
    QTest::newRow("perimeter with accent") << QStringLiteral("Perímetro") << QStringLiteral("#e53935");
    QTest::newRow("APP") << QStringLiteral("APP") << QStringLiteral("#43a047");
    QTest::newRow("app lower, blanks") << QStringLiteral("  app ") << QStringLiteral("#43a047");
    // The whole name has to match: beginning with APP is not enough, and the answer is the grey
    // used for unknown names.
    QTest::newRow("APP of a river") << QStringLiteral("APP Rio") << QStringLiteral("#9e9e9e");
    QTest::newRow("APP with vegetation spelled") << QStringLiteral("app-com-vegetacao") << QStringLiteral("#00897b");
    QTest::newRow("water typographic") << QStringLiteral("Corpos D\u2019Água") << QStringLiteral("#1e88e5");
    QTest::newRow("water ascii apostrophe") << QStringLiteral("Corpos D'Água") << QStringLiteral("#1e88e5");
    QTest::newRow("water capitals no accent") << QStringLiteral("CORPOS D'AGUA") << QStringLiteral("#1e88e5");
    QTest::newRow("water hyphen") << QStringLiteral("Corpos-d\u2019água") << QStringLiteral("#1e88e5");
    // An apostrophe may be left out altogether, but the separator between words may not: the next
    // row, with the words fused, falls back to grey.
    QTest::newRow("water without apostrophe") << QStringLiteral("Corpos dagua") << QStringLiteral("#1e88e5");
    QTest::newRow("water fused words") << QStringLiteral("CorposD'Água") << QStringLiteral("#9e9e9e");
    QTest::newRow("road") << QStringLiteral("Estrada") << QStringLiteral("#9e9e9e");
    QTest::newRow("empty") << QString() << QStringLiteral("#9e9e9e");
}

void TstGroups::featureColor()
{
    QFETCH(QString, name);
    QFETCH(QString, color);
    const QColor c = LandTable::featureColor(name);
    QCOMPARE(c.name(), color);
    QCOMPARE(c.alpha(), 255);
}

// Section titles are compared exactly, unlike feature names. Lower case or one trailing blank is
// enough to get the grey.
void TstGroups::sectionColor_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("color");
    QTest::newRow("rl") << QStringLiteral("Reserva Legal") << QStringLiteral("#4d7a50");
    QTest::newRow("app") << QStringLiteral("APP") << QStringLiteral("#7a9a6a");
    QTest::newRow("others") << QStringLiteral("Outras Feições") << QStringLiteral("#9e9e9e");
    QTest::newRow("app lower case") << QStringLiteral("app") << QStringLiteral("#9e9e9e");
    QTest::newRow("rl with blank") << QStringLiteral("Reserva Legal ") << QStringLiteral("#9e9e9e");
    QTest::newRow("empty") << QString() << QStringLiteral("#9e9e9e");
}

void TstGroups::sectionColor()
{
    QFETCH(QString, section);
    QFETCH(QString, color);
    QCOMPARE(LandTable::sectionColor(section).name(), color);
}

// Hectares have four decimals and percentages two, with a comma before the decimals and dots
// between thousands.
void TstGroups::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("ha");
    QTest::addColumn<QString>("pct");

    QTest::newRow("zero") << 0.0 << QStringLiteral("0,0000") << QStringLiteral("0,00");
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("0,0000") << QStringLiteral("0,00");
    QTest::newRow("tiny negative residue") << -1e-9 << QStringLiteral("0,0000") << QStringLiteral("0,00");
    // The sign is settled after rounding: -0.004 is still -0,0040 with four decimals, but with two
    // it rounds to zero and loses its minus.
    QTest::newRow("small negative") << -0.004 << QStringLiteral("-0,0040") << QStringLiteral("0,00");
    QTest::newRow("negative") << -1234.5 << QStringLiteral("-1.234,5000") << QStringLiteral("-1.234,50");
    QTest::newRow("fraction") << 12.5 << QStringLiteral("12,5000") << QStringLiteral("12,50");
    QTest::newRow("thousands") << 1234.5 << QStringLiteral("1.234,5000") << QStringLiteral("1.234,50");
    QTest::newRow("grouping") << 12345.6789 << QStringLiteral("12.345,6789") << QStringLiteral("12.345,68");
    QTest::newRow("millions") << 1234567.0 << QStringLiteral("1.234.567,0000") << QStringLiteral("1.234.567,00");
    // Rounding comes before grouping, so the carry from 999.99996 to 1000 also brings in the
    // thousands dot.
    QTest::newRow("round up carries") << 999.99996 << QStringLiteral("1.000,0000") << QStringLiteral("1.000,00");
    // Rounds once, from the full value. Going through 0.12345 first would end in 0,1235.
    QTest::newRow("round down") << 0.123449 << QStringLiteral("0,1234") << QStringLiteral("0,12");
    QTest::newRow("hundred") << 100.0 << QStringLiteral("100,0000") << QStringLiteral("100,00");
    QTest::newRow("below grouping") << 999.0 << QStringLiteral("999,0000") << QStringLiteral("999,00");
}

void TstGroups::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, ha);
    QFETCH(QString, pct);
    QCOMPARE(LandTable::fmtHa(value), ha);
    QCOMPARE(LandTable::fmtPct(value), pct);
}

// No application object is created, so code tested here cannot rely on one.
QTEST_APPLESS_MAIN(TstGroups)
#include "tst_groups.moc"
