// The table workbook and the sum of workbooks, read back by openpyxl and Python's
// zipfile and XML parser.
#include "ZipRead.h"
#include "landuse/LandTableOutput.h"
#include "formats/Zip.h"
#include "TestTools.h"
#include "data/xlsx/TableFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace LandTable;

namespace {

// Every part parsed as XML, then the sheet as openpyxl reads it (data/xlsx/dump.py).
QJsonObject dump(const QString& path)
{
    // The script parses each part and reads the sheet, then prints JSON on standard output. A
    // failed run only warns here: the output is still parsed, and text that is not JSON gives an
    // empty object for the callers' checks to catch.
    const TestTools::ToolRun run =
        TestTools::runTool(TestTools::python(), {TestTools::dataPath(QStringLiteral("xlsx/dump.py")), path});
    if (!run.ok())
        qWarning("%s", run.err.constData());
    return QJsonDocument::fromJson(run.out).object();
}

// A reference the sheet does not hold gives an empty object, whose fields then read as an empty
// string, 0 or false. A test that expects such a value has to check that the cell exists first, as
// fixtureCells does.
QJsonObject cell(const QJsonObject& d, const QString& ref)
{
    return d.value(QStringLiteral("cells")).toObject().value(ref).toObject();
}

// Numbers become whole-number text, so the row numbers 1, 3 and 4 compare as "1", "3" and "4" with
// plain string lists.
QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray())
        out << (e.isDouble() ? QString::number(e.toInt()) : e.toString());
    return out;
}

// The package must be sound whatever the table holds.
void verifyPackage(const QJsonObject& d)
{
    // A key that is absent reads as undefined, not null, so the empty object of a failed dump
    // already stops here. QVERIFY returns from this function only; the calling test goes on,
    // though it is marked as failed.
    QVERIFY(d.value(QStringLiteral("testzip")).isNull());
    QStringList names;
    for (const QJsonValue& p : d.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = p.toObject();
        const QString name = part.value(QStringLiteral("name")).toString();
        names << name;
        // The field is the boolean true for a part that parsed; otherwise its text is added to the
        // failure message. Comparing with true, instead of calling toBool, keeps the two cases
        // apart.
        QVERIFY2(part.value(QStringLiteral("xml")) == QJsonValue(true),
                 qPrintable(name + QLatin1Char(' ') + part.value(QStringLiteral("xml")).toString()));
        QVERIFY2(part.value(QStringLiteral("stored")).toBool(), qPrintable(name));
        QVERIFY2(part.value(QStringLiteral("oneLine")).toBool(), qPrintable(name));
        QVERIFY2(part.value(QStringLiteral("decl")).toBool(), qPrintable(name));
    }
    // Names and order are both fixed: six parts, with the content types first and no shared-string
    // part, so our own workbooks carry their texts in the sheet itself. Sum workbooks pass through
    // here too and need the same parts and the same sheet name.
    QCOMPARE(names, (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                 "xl/worksheets/sheet1.xml", "xl/styles.xml"}));
    QCOMPARE(strings(d.value(QStringLiteral("sheets"))), QStringList{QStringLiteral("Tabela")});
}

// Gives the raw bytes of the sheet, for checks on how something is spelled in the XML, which a
// parsed dump no longer shows. An unreadable file or a missing entry gives empty bytes, so a
// contains() check on the result fails.
QByteArray sheetXml(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const auto& e : ZipRead::all(f.readAll(), nullptr))
        if (e.first == QLatin1String("xl/worksheets/sheet1.xml"))
            return e.second;
    return {};
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the smallest table with a section, two values and their total. The -1 marks a line
// without an area. Lines are written from row 6 on, so the section lands in A6, Pasto in A7, Café
// in A8 and the total in A9. The total is computed here, once: lines a test appends later do not
// change it.
Result smallResult(double pasto, double cafe)
{
    Result r;
    r.drawingHa = 80.0;
    r.baseHa = 80.0;
    const QString other = QStringLiteral("Outras Feições");
    r.lines = {TableFixture::line(0, other, other, -1, 80),
               TableFixture::line(1, other, QStringLiteral("Pasto"), pasto, 80),
               TableFixture::line(1, other, QStringLiteral("Café"), cafe, 80),
               TableFixture::line(5, other, QStringLiteral("Total Outras Feições"), pasto + cafe, 80)};
    return r;
}

}  // namespace

// Qt Test runs initTestCase first, then the other slots in the order they are declared, calling
// each one once for every row its _data partner adds. The slots share one temporary folder, and
// several of them read the fixture workbook written at the start, so no test may overwrite or
// remove that file.
class TestXlsx : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fixtureCells_data();
    void fixtureCells();
    void fixtureLayout();
    void rowsAndMerges_data();
    void rowsAndMerges();
    void textsAreCleanAndEscaped_data();
    void textsAreCleanAndEscaped();
    void writeFailure();
    void sumTwo();
    void sumColumns_data();
    void sumColumns();
    void sumReadsOtherWriters_data();
    void sumReadsOtherWriters();
    void sumErrors_data();
    void sumErrors();

private:
    QTemporaryDir dir_;
    // The dump of the fixture workbook, taken once in initTestCase so that the many rows of
    // fixtureCells do not each start Python.
    QJsonObject fixture_;
    QString path(const QString& name) const { return dir_.filePath(name); }
};

// When a check fails here Qt Test skips the test functions, so they can rely on the folder, the
// fixture workbook and its dump being there.
void TestXlsx::initTestCase()
{
    QVERIFY(dir_.isValid());
    QString err;
    QVERIFY2(writeXlsx(path(QStringLiteral("Fazenda Boa Vista.xlsx")), TableFixture::result(), Config(), &err),
             qPrintable(err));
    fixture_ = dump(path(QStringLiteral("Fazenda Boa Vista.xlsx")));
    QVERIFY(!fixture_.isEmpty());
}

void TestXlsx::fixtureCells_data()
{
    QTest::addColumn<QString>("ref");
    // The type held in the variant picks the comparison in fixtureCells: a double is compared as a
    // number, anything else as text. A numeric value must therefore be written as a double, such
    // as 0.0; the int 0 would be compared as text and fail.
    QTest::addColumn<QVariant>("value");  // text, number or formula
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("color");  // font colour, empty for none
    QTest::addColumn<QString>("fill");   // solid fill, empty for none

    const double base = 1523.4567;
    // The reference doubles as the name of the test row, so a failure names its cell. References,
    // formats and colours go through fromLatin1 and have to stay plain ASCII; texts with accents
    // come in through the variant.
    auto row = [](const char* ref, const QVariant& v, const char* fmt, bool bold, const char* color, const char* fill) {
        QTest::newRow(ref) << QString::fromLatin1(ref) << v << QString::fromLatin1(fmt) << bold << QString::fromLatin1(color)
                           << QString::fromLatin1(fill);
    };
    row("A1", QStringLiteral("QUADRO DE USO E OCUPAÇÃO DO SOLO"), "General", true, "", "");
    row("A2", QStringLiteral("Área do imóvel — desenho (ha)"), "General", true, "FFFFFFFF", "FF757575");
    row("B2", base, "#,##0.0000", false, "", "");
    row("A3", QStringLiteral("Área do desenho (ha)"), "General", true, "FFFFFFFF", "FF757575");
    row("B3", base, "#,##0.0000", false, "", "");
    row("A5", QStringLiteral("Descrição"), "General", true, "FFFFFFFF", "FF757575");
    row("C5", QStringLiteral("%"), "General", true, "FFFFFFFF", "FF757575");
    row("A6", QStringLiteral("Reserva Legal"), "General", true, "FFFFFFFF", "FF4D7A50");
    row("A7", QStringLiteral("Reserva Legal (20% — Lei nº 12.651/2012)"), "General", false, "", "");
    row("B7", 290.1234, "#,##0.0000", false, "", "FFFFFDE7");
    // The share is a formula over B2, so it follows a change to the area, and the test on B2 keeps
    // a zero area from dividing. For this row it is 290.1234 / 1523.4567, about 19.04%.
    row("C7", QStringLiteral("=IF($B$2>0,B7/$B$2,0)"), "0.00%", false, "", "");
    row("A8", QStringLiteral("⚠ VN em APP excluída da RL: 45,6789 ha | VN efetiva usada: 290,1234 ha"), "General", false,
        "FFE65100", "FFFFF3E0");
    row("A9", QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), "General", true, "FFC62828", "");
    // The figures of the fixture hang together: 20% of 1523.4567 is 304.6913, and taking away the
    // 290.1234 of B7 leaves 14.5679.
    row("B9", 14.5679, "#,##0.0000", true, "FFC62828", "");
    // The share of a deficit row stays plain although its label and area are bold and red. In a
    // total row, such as C19, the share takes the style of the whole row.
    row("C9", QStringLiteral("=IF($B$2>0,B9/$B$2,0)"), "0.00%", false, "", "");
    row("A10", QStringLiteral("APP"), "General", true, "FFFFFFFF", "FF7A9A6A");
    row("A12", QStringLiteral("APP sem Vegetação (a recompor) (✎ informado)"), "General", false, "", "");
    row("B12", 12.5, "#,##0.0000", false, "", "FFFFFDE7");
    row("A14", QStringLiteral("Outras Feições"), "General", true, "FFFFFFFF", "FF9E9E9E");
    row("B16", 1012.3457, "#,##0.0000", false, "", "FFFFFDE7");
    row("A18", QStringLiteral("Total Outras Feições"), "General", true, "FF1B5E20", "FFE8F5E9");
    // The sum of the three groups: 290.1234 + 58.1789 + 1162.5957 = 1510.898. The deficit of row 9
    // is not part of it.
    row("B19", 1510.898, "#,##0.0000", true, "FF1B5E20", "FFE8F5E9");
    row("C19", QStringLiteral("=IF($B$2>0,B19/$B$2,0)"), "0.00%", true, "FF1B5E20", "FFE8F5E9");
    row("A21", QStringLiteral("Conferência"), "General", true, "FFFFFFFF", "FF757575");
    row("B21", QStringLiteral("ha"), "General", true, "FFFFFFFF", "FF757575");
    row("A22", QStringLiteral("Diferença desenho × Real"), "General", false, "", "");
    row("B22", 0.0, "#,##0.0000", false, "", "FFFFFDE7");
    row("A23", QStringLiteral("Resíduo (Real − classificado)"), "General", false, "", "");
    // The subtraction gives 12.5587 with some rounding noise in the last digits. QCOMPARE allows
    // for that, since it compares doubles by relative difference.
    row("B23", base - 1510.898, "#,##0.0000", false, "", "FFFFFDE7");
    row("A24", QStringLiteral("Área Restante (sem feição, no desenho)"), "General", false, "", "");
    row("B24", 12.5587, "#,##0.0000", false, "", "FFFFFDE7");
    row("A25", QStringLiteral("Sobreposição Área Agricultável × Pasto"), "General", true, "FFC62828", "");
    row("B25", 2.3456, "#,##0.0000", true, "FFC62828", "");
}

void TestXlsx::fixtureCells()
{
    QFETCH(QString, ref);
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(bool, bold);
    QFETCH(QString, color);
    QFETCH(QString, fill);
    const QJsonObject c = cell(fixture_, ref);
    // Without this check a missing cell could pass for one that has no fill, no colour and no
    // bold.
    QVERIFY2(!c.isEmpty(), qPrintable(ref));
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(c.value(QStringLiteral("v")).toDouble(), value.toDouble());
    else
        QCOMPARE(c.value(QStringLiteral("v")).toString(), value.toString());
    QCOMPARE(c.value(QStringLiteral("fmt")).toString(), format);
    QCOMPARE(c.value(QStringLiteral("b")).toBool(), bold);
    QCOMPARE(c.value(QStringLiteral("color")).toString(), color);
    QCOMPARE(c.value(QStringLiteral("fill")).toString(), fill);
    // Table cells are framed; the caption and value cells above the table are not.
    const int row = ref.mid(1).toInt();
    QCOMPARE(c.value(QStringLiteral("border")).toString(),
             row >= 5 ? QStringLiteral("thin") : QString());
    // A percentage formula carries its value for readers that do not compute.
    if (value.toString().startsWith(QLatin1String("=IF"))) {
        // The expected share comes from the area in column B of the same row, divided by the value
        // of B2. The tolerance is an absolute 1e-8, looser than QCOMPARE, which would ask for
        // about twelve matching digits.
        const double area = cell(fixture_, QStringLiteral("B") + QString::number(row)).value(QStringLiteral("v")).toDouble();
        QVERIFY(std::abs(c.value(QStringLiteral("cached")).toDouble() - area / 1523.4567) < 1e-8);
    }
}

void TestXlsx::fixtureLayout()
{
    verifyPackage(fixture_);
    // The title, the three section headings and the note in row 8 span all three columns. Rows
    // with an area stay unmerged, because their B and C cells hold values.
    QCOMPARE(strings(fixture_.value(QStringLiteral("merged"))),
             (QStringList{"A1:C1", "A6:C6", "A8:C8", "A10:C10", "A14:C14"}));
    const QJsonObject widths = fixture_.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), 52.0);
    QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), 16.0);
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 11.0);
    QCOMPARE(cell(fixture_, QStringLiteral("A1")).value(QStringLiteral("size")).toDouble(), 13.0);
    QCOMPARE(cell(fixture_, QStringLiteral("A8")).value(QStringLiteral("i")).toBool(), true);
    QCOMPARE(cell(fixture_, QStringLiteral("B7")).value(QStringLiteral("align")).toString(), QStringLiteral("center"));
    QCOMPARE(cell(fixture_, QStringLiteral("A7")).value(QStringLiteral("align")).toString(), QString());
    // Fourteen table lines fill rows 6 to 19, row 20 is blank, row 21 heads the checks, and four
    // check rows end at 25.
    QCOMPARE(fixture_.value(QStringLiteral("maxRow")).toInt(), 25);
}

void TestXlsx::rowsAndMerges_data()
{
    // A negative value means there is no perimeter and gives no row. Zero is a real result,
    // everything covered, and still gets its row.
    QTest::addColumn<double>("remainingHa");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("lastLabel");

    // Rows 4 and 9 are missing because they are the blank lines before the table and before the
    // checks. The three lines of the table take rows 6 to 8.
    QTest::newRow("no perimeter") << -1.0 << QStringList{"1", "2", "3", "5", "6", "7", "8", "10", "11", "12"}
                                  << QStringLiteral("Resíduo (Real − classificado)");
    QTest::newRow("nothing uncovered") << 0.0 << QStringList{"1", "2", "3", "5", "6", "7", "8", "10", "11", "12", "13"}
                                       << QStringLiteral("Área Restante (sem feição, no desenho)");
}

// One section, one value and one note: the check block starts at row 10, and the
// uncovered area has a row only when there is a perimeter.
void TestXlsx::rowsAndMerges()
{
    QFETCH(double, remainingHa);
    QFETCH(QStringList, rows);
    QFETCH(QString, lastLabel);
    Result r;
    r.realHa = 10;
    r.drawingHa = 10.5;
    r.baseHa = 10;
    r.diffHa = 0.5;
    r.remainingHa = remainingHa;
    r.lines = {TableFixture::line(0, QStringLiteral("APP"), QStringLiteral("APP"), -1, 10),
               TableFixture::line(1, QStringLiteral("APP"), QStringLiteral("APP Total"), 2.5, 10),
               TableFixture::line(2, QStringLiteral("APP"), QStringLiteral("ℹ nota"), -1, 10)};
    // Both data rows use the same name, so the second one also shows that writeXlsx replaces an
    // existing workbook.
    const QString file = path(QStringLiteral("rows.xlsx"));
    QVERIFY(writeXlsx(file, r, Config(), nullptr));
    const QJsonObject d = dump(file);
    verifyPackage(d);
    QCOMPARE(strings(d.value(QStringLiteral("rows"))), rows);
    QCOMPARE(strings(d.value(QStringLiteral("merged"))), (QStringList{"A1:C1", "A6:C6", "A8:C8"}));
    // With a real area set, the caption of row 2 differs from the one in the fixture, and B2 shows
    // 10 while B3 shows the 10.5 of the drawing. The difference in B11 is the diffHa set above.
    QCOMPARE(cell(d, QStringLiteral("A2")).value(QStringLiteral("v")).toString(), QStringLiteral("Área Real (ha)"));
    QCOMPARE(cell(d, QStringLiteral("B2")).value(QStringLiteral("v")).toDouble(), 10.0);
    QCOMPARE(cell(d, QStringLiteral("B3")).value(QStringLiteral("v")).toDouble(), 10.5);
    QCOMPARE(cell(d, QStringLiteral("A10")).value(QStringLiteral("v")).toString(), QStringLiteral("Conferência"));
    QCOMPARE(cell(d, QStringLiteral("B11")).value(QStringLiteral("v")).toDouble(), 0.5);
    QCOMPARE(cell(d, QStringLiteral("A") + rows.last()).value(QStringLiteral("v")).toString(), lastLabel);
    // Read through the dump, a cell without a value would look like 0 too, so the zero is looked
    // for in the raw XML. This fixes the eight decimals and also the style number: reordering the
    // styles of the sheet breaks this check.
    if (remainingHa >= 0)
        QVERIFY(sheetXml(file).contains("<c r=\"B13\" s=\"4\"><v>0.00000000</v></c>"));
}

void TestXlsx::textsAreCleanAndEscaped_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("written");

    // Characters with a meaning in XML have to survive the round trip unchanged. This is also the
    // only label with an ampersand, which turns on the raw check in the test.
    QTest::newRow("markup") << QStringLiteral("Pasto & <Café> \"sul\" d'água") << QStringLiteral("Pasto & <Café> \"sul\" d'água");
    // The control characters vanish without a replacement. The space beside the first one is part
    // of the label and stays, which gives "Pasto norte".
    QTest::newRow("control character") << QStringLiteral("Pasto\u0001 norte\u001F") << QStringLiteral("Pasto norte");
    QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + QStringLiteral("Lote") + QChar(0xDC00)
                                     << QStringLiteral("Lote");
    QTest::newRow("noncharacters") << QStringLiteral("Lote\uFFFE\uFFFF 3") << QStringLiteral("Lote 3");
    // The tree is stored as a surrogate pair in UTF-16, so cleaning that dropped surrogates one by
    // one would lose it. The tab is one of the few control characters XML 1.0 allows.
    QTest::newRow("pair outside the BMP") << QStringLiteral("Lote 🌳 tab\tfim") << QStringLiteral("Lote 🌳 tab\tfim");
}

// Texts that XML 1.0 cannot carry are dropped; the rest reach the office program intact.
void TestXlsx::textsAreCleanAndEscaped()
{
    QFETCH(QString, label);
    QFETCH(QString, written);
    // One label goes into four places that are written separately: the title, the section, a value
    // line and an overlap check. With four lines in rows 6 to 9, the checks start at 11 and the
    // overlap comes after two of them, in A14.
    Result r = smallResult(1, 2);
    r.lines[1].label = label;
    r.lines[0].label = label;
    r.overlaps = {{label, QStringLiteral("Café"), {}, {}, 0.5}};
    Config config;
    config.title = label;
    const QString file = path(QStringLiteral("texts.xlsx"));
    QVERIFY(writeXlsx(file, r, config, nullptr));
    const QJsonObject d = dump(file);
    verifyPackage(d);
    QCOMPARE(cell(d, QStringLiteral("A1")).value(QStringLiteral("v")).toString(), written);
    QCOMPARE(cell(d, QStringLiteral("A6")).value(QStringLiteral("v")).toString(), written);
    QCOMPARE(cell(d, QStringLiteral("A7")).value(QStringLiteral("v")).toString(), written);
    QCOMPARE(cell(d, QStringLiteral("A14")).value(QStringLiteral("v")).toString(),
             QStringLiteral("Sobreposição %1 × Café").arg(written));
    const QByteArray sheet = sheetXml(file);
    // The formula is XML text as well, so its > sign has to be escaped. The dump would show it
    // unescaped either way.
    QVERIFY(sheet.contains("<f>IF($B$2&gt;0,B7/$B$2,0)</f>"));
    if (label.contains(QLatin1Char('&')))
        QVERIFY(sheet.contains("Pasto &amp; &lt;Café&gt; &quot;sul&quot; d'água"));
    // The sum reads the cleaned label back.
    QVERIFY(sumXlsx({file}, path(QStringLiteral("texts-sum.xlsx")), nullptr));
    // The section in A6 has the same label but no area, so the sum leaves it out. Pasto's line
    // from A7 becomes the first row under the header, which is row 4.
    QCOMPARE(cell(dump(path(QStringLiteral("texts-sum.xlsx"))), QStringLiteral("A4")).value(QStringLiteral("v")).toString(),
             written);
}

void TestXlsx::writeFailure()
{
    // The folder does not exist, so the file cannot be created. The same path then serves for
    // writeXlsx and for sumXlsx.
    const QString file = path(QStringLiteral("sem-pasta/tabela.xlsx"));
    // The marker shows that the error text is really replaced, not merely left as it was.
    QString err = QStringLiteral("untouched");
    QVERIFY(!writeXlsx(file, TableFixture::result(), Config(), &err));
    QVERIFY2(err.startsWith(QStringLiteral("Não foi possível criar o arquivo: ")), qPrintable(err));
    QVERIFY(!QFile::exists(file));
    // The error pointer is optional: a failure without one must still return false and not write
    // through the null pointer.
    QVERIFY(!writeXlsx(file, TableFixture::result(), Config(), nullptr));

    err = QStringLiteral("untouched");
    // The input is the sound fixture workbook, so the failure can only come from the output path.
    QVERIFY(!sumXlsx({path(QStringLiteral("Fazenda Boa Vista.xlsx"))}, file, &err));
    QVERIFY2(err.startsWith(QStringLiteral("Não foi possível criar o arquivo: ")), qPrintable(err));
}

void TestXlsx::sumTwo()
{
    // The second property repeats a description, spells the manual one without the mark
    // and adds one of its own.
    Result second = smallResult(20.5, 7.125);
    // Pasto now stands twice in this workbook, with 20.5 and 4.5, and the sum has to show one row
    // with 25. The total line was computed before and stays at 20.5 + 7.125 = 27.625.
    second.lines.append(TableFixture::line(1, QStringLiteral("Outras Feições"), QStringLiteral("Pasto"), 4.5, 80));
    second.lines.append(TableFixture::line(1, QStringLiteral("APP"), QStringLiteral("APP sem Vegetação (a recompor)"), 3.25, 80));
    // The extra dot in the name is there for the column heading: only the final .xlsx may be cut
    // off, which leaves "Sítio Cedro.v2".
    QVERIFY(writeXlsx(path(QStringLiteral("Sítio Cedro.v2.xlsx")), second, Config(), nullptr));
    const QString out = path(QStringLiteral("soma.xlsx"));
    QString err;
    QVERIFY2(sumXlsx({path(QStringLiteral("Fazenda Boa Vista.xlsx")), path(QStringLiteral("Sítio Cedro.v2.xlsx"))}, out, &err),
             qPrintable(err));
    const QJsonObject d = dump(out);
    verifyPackage(d);
    QVERIFY(strings(d.value(QStringLiteral("merged"))).isEmpty());
    const QJsonObject widths = d.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), 52.0);
    QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), 18.0);
    // One column element covers B to D, that is, the two workbooks and the Soma column after them.
    QVERIFY(sheetXml(out).contains(R"(<col min="2" max="4" width="18" customWidth="1"/>)"));

    QCOMPARE(cell(d, QStringLiteral("A1")).value(QStringLiteral("v")).toString(), QStringLiteral("SOMA DE PROPRIEDADES (ha)"));
    QCOMPARE(cell(d, QStringLiteral("A1")).value(QStringLiteral("b")).toBool(), true);
    // Row 2 stays blank between the title and the header, and data starts in row 4.
    QCOMPARE(strings(d.value(QStringLiteral("rows"))).first(3), (QStringList{"1", "3", "4"}));
    const QStringList head{QStringLiteral("Descrição"), QStringLiteral("Fazenda Boa Vista"), QStringLiteral("Sítio Cedro.v2"),
                           QStringLiteral("Soma")};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject c = cell(d, QString(QChar(u'A' + i)) + QStringLiteral("3"));
        QCOMPARE(c.value(QStringLiteral("v")).toString(), head.at(i));
        QCOMPARE(c.value(QStringLiteral("fill")).toString(), QStringLiteral("FF757575"));
    }

    struct Expected {
        QString label;
        double first, second;
    };
    // Rows follow the first workbook, then the descriptions only the second one has, in its order.
    // Labels match by their exact text, so "APP sem Vegetação (a recompor)" with and without the
    // mark are two rows. A workbook that lacks a description shows 0, and a description whose area
    // is 0 keeps its row.
    const QList<Expected> expected{
        {QStringLiteral("Reserva Legal (20% — Lei nº 12.651/2012)"), 290.1234, 0},
        {QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), 14.5679, 0},
        {QStringLiteral("APP com Vegetação"), 45.6789, 0},
        {QStringLiteral("APP sem Vegetação (a recompor) (✎ informado)"), 12.5, 0},
        {QStringLiteral("APP Total"), 58.1789, 0},
        {QStringLiteral("Vegetação Nativa (fora da RL e da APP)"), 0, 0},
        {QStringLiteral("Área Agricultável"), 1012.3457, 0},
        {QStringLiteral("Pasto"), 150.25, 25.0},
        {QStringLiteral("Total Outras Feições"), 1162.5957, 27.625},
        {QStringLiteral("Total classificado (Reserva Legal + APP + Outras Feições)"), 1510.898, 0},
        {QStringLiteral("Café"), 0, 7.125},
        {QStringLiteral("APP sem Vegetação (a recompor)"), 0, 3.25},
    };
    // Twelve descriptions after three rows of heading end at row 15. An extra row, such as a
    // section, a note or one of the checks below the table, would change this number.
    QCOMPARE(d.value(QStringLiteral("maxRow")).toInt(), 3 + int(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        const QString r = QString::number(i + 4);
        QCOMPARE(cell(d, QStringLiteral("A") + r).value(QStringLiteral("v")).toString(), expected.at(i).label);
        QCOMPARE(cell(d, QStringLiteral("B") + r).value(QStringLiteral("v")).toDouble(), expected.at(i).first);
        QCOMPARE(cell(d, QStringLiteral("C") + r).value(QStringLiteral("v")).toDouble(), expected.at(i).second);
        QCOMPARE(cell(d, QStringLiteral("C") + r).value(QStringLiteral("fmt")).toString(), QStringLiteral("#,##0.0000"));
        // The sum is left as a formula over the workbook columns, so it follows later edits of the
        // areas.
        QCOMPARE(cell(d, QStringLiteral("D") + r).value(QStringLiteral("v")).toString(),
                 QStringLiteral("=SUM(B%1:C%1)").arg(r));
    }
}

void TestXlsx::sumColumns_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<QString>("sumColumn");

    // An empty list is not an error: it gives a workbook with only the title and the header, and
    // Soma moves next to the descriptions.
    QTest::newRow("none") << 0 << QString() << QStringLiteral("B");
    QTest::newRow("one") << 1 << QStringLiteral("B") << QStringLiteral("C");
    // Twenty-five workbooks fill B to Z exactly, so only the Soma column needs two letters.
    QTest::newRow("25") << 25 << QStringLiteral("Z") << QStringLiteral("AA");
    // The 30th workbook is in column 31, which is 26 + 5 and so AE. Here the references inside the
    // formulas need two letters as well.
    QTest::newRow("30") << 30 << QStringLiteral("AE") << QStringLiteral("AF");
}

// Column letters past Z.
void TestXlsx::sumColumns()
{
    QFETCH(int, files);
    QFETCH(QString, lastFile);
    QFETCH(QString, sumColumn);
    QStringList list;
    for (int i = 0; i < files; ++i) {
        const QString file = path(QStringLiteral("lote%1.xlsx").arg(i + 1, 2, 10, QLatin1Char('0')));
        // Each workbook gets its own Pasto area, 10 + i, so a column that read the wrong file
        // would show. The last of 25 has 34.
        QVERIFY(writeXlsx(file, smallResult(10 + i, 1), Config(), nullptr));
        list << file;
    }
    const QString out = path(QStringLiteral("soma-%1.xlsx").arg(files));
    QString err;
    QVERIFY2(sumXlsx(list, out, &err), qPrintable(err));
    const QJsonObject d = dump(out);
    verifyPackage(d);
    QCOMPARE(cell(d, sumColumn + QStringLiteral("3")).value(QStringLiteral("v")).toString(), QStringLiteral("Soma"));
    // One column for the descriptions, one for each workbook and one for Soma.
    QCOMPARE(d.value(QStringLiteral("maxColumn")).toInt(), files + 2);
    QVERIFY(sheetXml(out).contains(QStringLiteral(R"(<col min="2" max="%1" width="18")").arg(files + 2).toUtf8()));
    if (files == 0) {
        QCOMPARE(strings(d.value(QStringLiteral("rows"))), (QStringList{"1", "3"}));
        return;
    }
    QCOMPARE(cell(d, lastFile + QStringLiteral("3")).value(QStringLiteral("v")).toString(),
             QStringLiteral("lote%1").arg(files, 2, 10, QLatin1Char('0')));
    QCOMPARE(cell(d, sumColumn + QStringLiteral("4")).value(QStringLiteral("v")).toString(),
             QStringLiteral("=SUM(B4:") + lastFile + QStringLiteral("4)"));
    QCOMPARE(cell(d, lastFile + QStringLiteral("4")).value(QStringLiteral("v")).toDouble(), 10.0 + files - 1);

}

void TestXlsx::sumReadsOtherWriters_data()
{
    // Each script gets the path of the fixture workbook as sys.argv[1] and the path of the
    // workbook to write as sys.argv[2].
    QTest::addColumn<QString>("script");

    // Copies the parts unchanged and only compresses them, so a failure here points to the
    // decompression and not to the XML.
    QTest::newRow("deflated by zipfile") << QStringLiteral(
        "import sys, zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for n in src.namelist(): z.writestr(n, src.read(n))\n");
    QTest::newRow("re-saved by openpyxl") << QStringLiteral(
        "import sys, openpyxl\nopenpyxl.load_workbook(sys.argv[1]).save(sys.argv[2])\n");
    // Excel and LibreOffice move every text into the shared-string table when they save.
    const QString shared =
        QStringLiteral("exec(open(%1).read())\n").arg(QStringLiteral("'%1'").arg(TestTools::dataPath("xlsx/to_shared_strings.py")));
    QTest::newRow("shared strings, as office programs save") << shared;
    // A text formatted in parts is a list of runs, and East Asian readings add phonetic runs.
    QTest::newRow("shared strings in runs") << shared + QStringLiteral(
        "import re\n"
        "src = zipfile.ZipFile(sys.argv[2]); parts = {n: src.read(n) for n in src.namelist()}; src.close()\n"
        "def runs(m):\n"
        "    t = m.group(1)\n"
        "    return '<si><r><rPr><b/></rPr><t>%s</t></r><r><t>%s</t></r><rPh sb=\"0\" eb=\"1\"><t>yomi</t></rPh></si>' % (t[:2], t[2:])\n"
        "parts['xl/sharedStrings.xml'] = re.sub(r'<si><t>([^<]*)</t></si>', runs, parts['xl/sharedStrings.xml'].decode('utf-8')).encode('utf-8')\n"
        "assert b'<r>' in parts['xl/sharedStrings.xml']\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for n, data in parts.items(): z.writestr(n, data)\n");
    // Only the sheet is read: a damaged part the sum never needs does not stop it.
    QTest::newRow("damaged extra part") << QStringLiteral(
        "import sys, zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as z:\n"
        "    for n in src.namelist(): z.writestr(n, src.read(n))\n"
        "    z.writestr('xl/media/extra.bin', b'X' * 64)\n"
        "b = bytearray(open(sys.argv[2], 'rb').read())\n"
        "b[b.find(b'X' * 64)] ^= 1\n"
        "open(sys.argv[2], 'wb').write(b)\n");
}

// Office programs deflate and rewrite the packages they save, inline texts or shared
// strings; the sum reads them all the same.
void TestXlsx::sumReadsOtherWriters()
{
    QFETCH(QString, script);
    const QString other = path(QStringLiteral("other.xlsx"));
    const TestTools::ToolRun run = TestTools::runPython(script, {path(QStringLiteral("Fazenda Boa Vista.xlsx")), other});
    QVERIFY2(run.ok(), run.err.constData());
    const QString out = path(QStringLiteral("soma-other.xlsx"));
    QString err;
    QVERIFY2(sumXlsx({other}, out, &err), qPrintable(err));
    const QJsonObject d = dump(out);
    // The fixture has ten lines with an area, so the sum ends at row 3 + 10 = 13. Pasto is the
    // eighth of them and stands in row 11, whichever program saved the file.
    QCOMPARE(d.value(QStringLiteral("maxRow")).toInt(), 13);
    QCOMPARE(cell(d, QStringLiteral("A11")).value(QStringLiteral("v")).toString(), QStringLiteral("Pasto"));
    QCOMPARE(cell(d, QStringLiteral("B11")).value(QStringLiteral("v")).toDouble(), 150.25);
}

void TestXlsx::sumErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");  // %1: the path of the failing file

    const QString notSheet = QStringLiteral("%1 não é uma planilha do Zavrida.");
    const QString noLabels = QStringLiteral("%1 não tem descrições com área entre \"Descrição\" e \"Conferência\".");
    QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("Não abriu %1");
    // The name appears twice in this message. QString::arg fills in every %1 with a single call.
    QTest::newRow("not an archive") << QStringLiteral("text")
                                    << QStringLiteral("Não foi possível ler %1: arquivo %1 inválido (sem diretório central)");
    QTest::newRow("no sheet entry") << QStringLiteral("nosheet") << notSheet;
    QTest::newRow("empty sheet entry") << QStringLiteral("emptysheet") << notSheet;
    // Two directory records of one sheet whose bytes would fail their CRC: the overlap is
    // seen in the directory, before anything is decoded.
    QTest::newRow("overlapping entries") << QStringLiteral("overlap")
                                         << QStringLiteral("Não foi possível ler %1: entradas do zip sobrepostas: "
                                                           "xl/worksheets/sheet1.xml");
    // The same damaged bytes as in the overlap case, but with a single directory record, so the
    // data is decoded and the CRC is compared.
    QTest::newRow("sheet fails its CRC") << QStringLiteral("crc")
                                         << QStringLiteral("Não foi possível ler %1: CRC-32 incorreto em "
                                                           "xl/worksheets/sheet1.xml");
    QTest::newRow("damaged shared strings") << QStringLiteral("badstrings")
                                            << QStringLiteral("%1 tem a tabela de textos danificada: Premature end of "
                                                              "document. (linha 2)");
    QTest::newRow("a sum summed again") << QStringLiteral("sum")
                                        << QStringLiteral("%1 já é uma soma de planilhas (tem a coluna \"Soma\"); "
                                                          "some as planilhas de cada propriedade.");
    QTest::newRow("total overflows in one workbook")
        << QStringLiteral("overflow")
        << QStringLiteral("%1: o total de \"Pasto\" passa do maior número que uma planilha guarda.");
    // The message has no %1: each workbook is valid by itself, so there is no single file to name.
    QTest::newRow("total overflows across workbooks")
        << QStringLiteral("across")
        << QStringLiteral("A soma de \"Pasto\" nas planilhas passa do maior número que uma planilha guarda.");
    QTest::newRow("table without rows") << QStringLiteral("norows") << noLabels;
    QTest::newRow("damaged sheet xml") << QStringLiteral("damaged")
                                      << QStringLiteral("%1 tem a planilha danificada (XML inválido na linha 1: "
                                                        "Premature end of document.).");
}

// Every failure names the file and writes nothing: an earlier result stays as it was.
void TestXlsx::sumErrors()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QString good = path(QStringLiteral("Fazenda Boa Vista.xlsx"));
    const QString bad = path(QStringLiteral("ruim-%1.xlsx").arg(kind));
    // A missing file has no branch in this chain: nothing is created under its name.
    if (kind == QLatin1String("text")) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Descrição;Área\nPasto;1,5\n");
    } else if (kind == QLatin1String("nosheet") || kind == QLatin1String("emptysheet")) {
        // The archive itself is sound. Either the sheet entry is absent or it is there with no
        // bytes, and both have to give the same message.
        ZipContents entries{{QStringLiteral("xl/workbook.xml"), QByteArray("<workbook/>")}};
        if (kind == QLatin1String("emptysheet"))
            entries.append({QStringLiteral("xl/worksheets/sheet1.xml"), QByteArray()});
        QVERIFY(OdsWriter::writeZip(bad, entries, nullptr));
    } else if (kind == QLatin1String("overlap") || kind == QLatin1String("crc")) {
        // A local header is 30 bytes plus the name, so the flipped bit falls in the fourth byte of
        // the stored sheet. The end record keeps the start of the directory at offset 16. The
        // script writes the directory once or twice and builds a new end record with the matching
        // count and size, so for an overlap both records point to the same bytes.
        const TestTools::ToolRun run = TestTools::runPython(
            QStringLiteral("import sys, io, struct, zipfile\n"
                           "b = io.BytesIO()\n"
                           "with zipfile.ZipFile(b, 'w', zipfile.ZIP_STORED) as z:\n"
                           "    z.writestr('xl/worksheets/sheet1.xml', b'<worksheet/>' * 100)\n"
                           "d = bytearray(b.getvalue())\n"
                           "d[30 + len('xl/worksheets/sheet1.xml') + 3] ^= 1\n"
                           "e = d.rfind(b'PK\\x05\\x06')\n"
                           "start, = struct.unpack('<I', d[e + 16:e + 20])\n"
                           "central = bytes(d[start:e])\n"
                           "n = 2 if sys.argv[2] == 'overlap' else 1\n"
                           "end = b'PK\\x05\\x06' + struct.pack('<HHHHIIH', 0, 0, n, n, n * len(central), start, 0)\n"
                           "open(sys.argv[1], 'wb').write(bytes(d[:start]) + central * n + end)\n"),
            {bad, kind});
        QVERIFY2(run.ok(), run.err.constData());
    } else if (kind == QLatin1String("badstrings")) {
        // The workbook is converted to shared strings first, as our own has none. Half of that
        // part is then cut off and the archive is written anew, so that the XML is broken but the
        // zip is not.
        const TestTools::ToolRun run = TestTools::runTool(
            TestTools::python(), {TestTools::dataPath(QStringLiteral("xlsx/to_shared_strings.py")), good, bad});
        QVERIFY2(run.ok(), run.err.constData());
        QFile f(bad);
        QVERIFY(f.open(QIODevice::ReadOnly));
        ZipContents entries = ZipRead::all(f.readAll(), nullptr);
        // The same path is written again below, so the file is closed first.
        f.close();
        for (auto& e : entries)
            if (e.first == QLatin1String("xl/sharedStrings.xml"))
                e.second.truncate(e.second.size() / 2);
        QVERIFY(OdsWriter::writeZip(bad, entries, nullptr));
    } else if (kind == QLatin1String("sum")) {
        QVERIFY(sumXlsx({good}, bad, nullptr));
    } else if (kind == QLatin1String("overflow") || kind == QLatin1String("across")) {
        // A double ends near 1.8e308. Two Pasto lines of 1.5e308 pass that within one workbook,
        // while 1e308 fits and only overflows when the workbook is listed twice. The total line,
        // huge + 1, stays finite in both cases.
        const double huge = kind == QLatin1String("overflow") ? 1.5e308 : 1e308;
        Result r = smallResult(huge, 1);
        if (kind == QLatin1String("overflow"))
            r.lines.insert(2, r.lines.at(1));
        QVERIFY(writeXlsx(bad, r, Config(), nullptr));
    } else if (kind == QLatin1String("norows")) {
        // A result without lines leaves nothing between the table header and the checks.
        Result empty;
        QVERIFY(writeXlsx(bad, empty, Config(), nullptr));
    } else if (kind == QLatin1String("damaged")) {
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        ZipContents entries = ZipRead::all(f.readAll(), nullptr);
        for (auto& e : entries)
            if (e.first == QLatin1String("xl/worksheets/sheet1.xml"))
                e.second.truncate(e.second.size() * 2 / 3);
        QVERIFY(OdsWriter::writeZip(bad, entries, nullptr));
    }
    // A file that does not open is named by its full path; the other messages show only the file
    // name.
    const QString shown = kind == QLatin1String("missing") ? bad : QFileInfo(bad).fileName();

    const QString out = path(QStringLiteral("soma-erro.xlsx"));
    {
        // The inner block closes the file, and with that flushes the old text to disk, before the
        // sum is tried on the same path.
        QFile previous(out);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("resultado anterior");
    }
    QString err = QStringLiteral("untouched");
    // The sound workbook comes first, so the failure happens when part of the sum has already been
    // read. For the overflow across workbooks the same file stands on both sides of it.
    const QStringList files = kind == QLatin1String("across") ? QStringList{bad, good, bad} : QStringList{good, bad};
    QVERIFY(!sumXlsx(files, out, &err));
    QCOMPARE(err, error.contains(QLatin1String("%1")) ? error.arg(shown) : error);
    // A second try without an error pointer, and apart from the overflow across workbooks with the
    // failing file alone. The check after it covers both calls: neither may touch the earlier
    // result.
    QVERIFY(!sumXlsx(kind == QLatin1String("across") ? files : QStringList{bad}, out, nullptr));
    QCOMPARE(fileBytes(out), QByteArray("resultado anterior"));
}

QTEST_MAIN(TestXlsx)
#include "tst_xlsx.moc"
