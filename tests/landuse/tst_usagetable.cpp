// The layer-name key.
#include "landuse/UsageTable.h"

#include <QtTest>

// Pins down how UsageTable::normalize turns a typed layer name into a lookup key, and which names
// end up sharing one. Qt Test runs each _data slot first to fill a table, then calls the slot of
// the same name once per row. The normalize table fixes exact key text, while the sameKey table
// only asks whether two names meet. Column names must match the QFETCH names, as they are looked
// up by string at run time.
class TstUsageTable : public QObject {
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
    void sameKey_data();
    void sameKey();
};

void TstUsageTable::normalize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");

    // QString's == treats null and empty as equal, so this row doesn't settle which of the two
    // comes back.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks only") << QStringLiteral("  \t \n ") << QString();
    QTest::newRow("hyphen and low line") << QStringLiteral("A-B_C") << QStringLiteral("a b c");
    // Hyphens have to become blanks before runs are collapsed: "a - b" turns into a, three blanks,
    // b, and then "a b". Collapsing first would leave three blanks in the key.
    QTest::newRow("blank hyphen blank collapse") << QStringLiteral("a - b") << QStringLiteral("a b");
    QTest::newRow("repeated separators") << QStringLiteral("APP__com--Vegetação") << QStringLiteral("app com vegetacao");
    QTest::newRow("accents and inner run") << QStringLiteral("Área  Agricultável") << QStringLiteral("area agricultavel");
    QTest::newRow("mixed separators") << QStringLiteral("APP_com-Vegetação") << QStringLiteral("app com vegetacao");
    QTest::newRow("surrounding blanks") << QStringLiteral("  Reserva   Legal ") << QStringLiteral("reserva legal");
    QTest::newRow("tab and line break") << QStringLiteral("\tReserva\r\nLegal\n") << QStringLiteral("reserva legal");
    QTest::newRow("no-break space") << QStringLiteral("Reserva\u00A0Legal") << QStringLiteral("reserva legal");
    // Trimming must also cover blanks that came from separators, or this key would start and end
    // with one.
    QTest::newRow("separators at the ends") << QStringLiteral("_-Pasto-_") << QStringLiteral("pasto");
    QTest::newRow("typographic apostrophe kept") << QStringLiteral("Corpos D\u2019Água") << QStringLiteral("corpos d\u2019agua");
    QTest::newRow("ascii apostrophe kept") << QStringLiteral("Corpos D'Água") << QStringLiteral("corpos d'agua");
    QTest::newRow("punctuation and digits kept") << QStringLiteral("Área (Gleba 2).A") << QStringLiteral("area (gleba 2).a");
    QTest::newRow("composed form") << QStringLiteral("Perímetro") << QStringLiteral("perimetro");
    QTest::newRow("decomposed form") << QStringLiteral("Peri\u0301metro") << QStringLiteral("perimetro");
    QTest::newRow("decomposed cedilla and tilde")
        << QStringLiteral("VEGETAC\u0327A\u0303O NATIVA") << QStringLiteral("vegetacao nativa");
    QTest::newRow("composed capitals") << QStringLiteral("VEGETAÇÃO-NATIVA") << QStringLiteral("vegetacao nativa");
    QTest::newRow("already a key") << QStringLiteral("vegetacao nativa") << QStringLiteral("vegetacao nativa");
    // The ừ decomposes to u plus two combining marks, a horn and a grave, and both must go.
    QTest::newRow("stacked marks") << QStringLiteral("Rừng") << QStringLiteral("rung");
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130ndice") << QStringLiteral("indice");
    // Ø has no canonical decomposition, so there is no mark to strip and only the case changes.
    QTest::newRow("o with stroke") << QStringLiteral("Ø") << QStringLiteral("ø");
    QTest::newRow("sharp s") << QStringLiteral("ß") << QStringLiteral("ß");
    // º decomposes to o only under compatibility forms (NFKC, NFKD). Switching to one of those
    // would change this key, and the fullwidth row below too.
    QTest::newRow("ordinal indicator") << QStringLiteral("Gleba nº 2") << QStringLiteral("gleba nº 2");
    // A capital Σ at the end of a word is expected as σ, but a ς already typed stays ς, so
    // lowercasing ignores word position.
    QTest::newRow("greek") << QStringLiteral("ΈΛΟΣ Δάσος") << QStringLiteral("ελοσ δασος");
    QTest::newRow("cyrillic") << QStringLiteral("ЁЛКА") << QStringLiteral("елка");
    QTest::newRow("arabic vowel marks") << QStringLiteral("غَابَة") << QStringLiteral("غابة");
    QTest::newRow("han unchanged") << QStringLiteral("森林_保护") << QStringLiteral("森林 保护");
    // The tree takes two QChars, a surrogate pair, which must stay together.
    QTest::newRow("outside the basic plane") << QStringLiteral("🌳 Mata") << QStringLiteral("🌳 mata");
    QTest::newRow("fullwidth letters") << QStringLiteral("ＡＰＰ") << QStringLiteral("ａｐｐ");
}

void TstUsageTable::normalize()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(UsageTable::normalize(name), key);
}

// Layer names a surveyor may type for the same layer, and names that must stay apart.
void TstUsageTable::sameKey_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("vn underscores") << QStringLiteral("Vegetação Nativa") << QStringLiteral("vegetacao_nativa") << true;
    QTest::newRow("vn capitals hyphen") << QStringLiteral("Vegetação Nativa") << QStringLiteral("VEGETAÇÃO-NATIVA") << true;
    // Both forms are built explicitly, so the row doesn't depend on how an editor saved the
    // accents.
    QTest::newRow("nfc against nfd")
        << QStringLiteral("Área Construída").normalized(QString::NormalizationForm_C)
        << QStringLiteral("Área Construída").normalized(QString::NormalizationForm_D) << true;
    QTest::newRow("perimeter accent") << QStringLiteral("Perímetro") << QStringLiteral("Perimetro") << true;
    QTest::newRow("apostrophes differ") << QStringLiteral("Corpos D\u2019Água") << QStringLiteral("Corpos D'Água") << false;
    QTest::newRow("plural differs") << QStringLiteral("APP") << QStringLiteral("APPs") << false;
    QTest::newRow("inner blank matters") << QStringLiteral("Reserva Legal") << QStringLiteral("ReservaLegal") << false;
    QTest::newRow("stroke is not an accent") << QStringLiteral("Ø") << QStringLiteral("O") << false;
}

void TstUsageTable::sameKey()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Compares two booleans, so a failure shows true or false but not the keys; the row name tells
    // which pair it was.
    QCOMPARE(UsageTable::normalize(a) == UsageTable::normalize(b), same);
}

// No application object is created, so the code under test can't rely on one.
QTEST_APPLESS_MAIN(TstUsageTable)
#include "tst_usagetable.moc"
