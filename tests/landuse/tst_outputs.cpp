// The table object of the drawing, the clipboard text and the image of a computed table.
#include "landuse/LandTableOutput.h"
#include "data/xlsx/TableFixture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>

using namespace LandTable;

// Lets a whole Result be a data column of imageSize_data and come back through QFETCH in
// imageSize. The macro must stand outside any namespace, hence the qualified type name.
Q_DECLARE_METATYPE(LandTable::Result)

namespace {

using Rows = QList<QStringList>;

// A Result without lines. The base is the document area only when it is positive, otherwise the
// drawing area: (0, 10.5) and (-3, 10.5) both give 10.5, while (12345.6789, 12344.1) gives
// 12345.6789.
Result emptyResult(double realHa, double drawingHa)
{
    Result r;
    r.realHa = realHa;
    r.drawingHa = drawingHa;
    r.baseHa = realHa > 0 ? realHa : drawingHa;
    return r;
}

// The image's layout recomputed from its rules with the same fonts, so a fault in the
// sizes, the column widths or the band order shows as a wrong pixel.
struct Layout {
    // Row height, title height and table width in pixels. W is the sum of the three columns and
    // leaves out the 36 pixel margin on either side.
    int h = 0, t = 0, W = 0;
    int col[3] = {0, 0, 0};
};

// Gives the unclamped layout, so the tests compare widths with it only where the image stays below
// maxImageSide. Row and title heights depend on the fonts alone and hold for any content.
Layout layoutOf(const Result& result, const Config& config)
{
    QFont base(QStringLiteral("Arial"));
    base.setPixelSize(40);
    QFont bold = base;
    bold.setWeight(QFont::Bold);
    QFont title = bold;
    title.setPixelSize(48);
    // Every cell is measured in bold, also those of plain rows, so one set of widths covers both
    // weights.
    const QFontMetrics fb(bold);
    Layout l;
    l.h = QFontMetrics(base).height() + 40;
    l.t = QFontMetrics(title).height();
    QStringList header;
    Rows rows;
    // Widths come from the drawing rows, which leave out the note lines of the result; a long note
    // therefore never widens a column.
    drawingTable(result, &header, &rows);
    l.col[0] = fb.horizontalAdvance(QStringLiteral("Descrição"));
    l.col[1] = fb.horizontalAdvance(QStringLiteral("Área (ha)"));
    // The floor for the percent column is the text of the closing row, as the header "%" is
    // narrower.
    l.col[2] = fb.horizontalAdvance(QStringLiteral("100,00"));
    for (const QStringList& row : rows)
        for (int i = 0; i < 3; ++i)
            l.col[i] = std::max(l.col[i], fb.horizontalAdvance(row.at(i)));
    l.col[0] += 40;
    l.col[1] += 60;
    l.col[2] += 60;
    l.W = l.col[0] + l.col[1] + l.col[2];
    const int titleWidth = QFontMetrics(title).horizontalAdvance(config.title) + 80;
    // A title wider than the table widens the first column only. With a table of 900 and a title
    // needing 1000, col[0] grows by 100 and the number columns keep their widths.
    if (l.W < titleWidth) {
        l.col[0] += titleWidth - l.W;
        l.W = titleWidth;
    }
    return l;
}

// Antialiased glyphs hold the ink colour only in their stems; near enough is found.
bool bandHasInk(const QImage& image, int y, int h, const QColor& ink)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, yy);
            // Sums the differences of the three channels. For ink #c62828 a pixel of (200, 45, 45)
            // differs by 2 + 5 + 5 = 12 and counts, while the background #ffebee differs by 450
            // and does not.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 30)
                return true;
        }
    return false;
}

}  // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row.
class TestOutputs : public QObject {
    Q_OBJECT
private slots:
    void drawingTableRows();
    void lastRow_data();
    void lastRow();
    void clipboardFixture();
    void clipboardFormulaGuard_data();
    void clipboardFormulaGuard();
    void imageFont();
    void imageFixture();
    void imageSize_data();
    void imageSize();
};

void TestOutputs::drawingTableRows()
{
    // Both outputs start with old content, so the comparison fails if drawingTable appends instead
    // of replacing.
    QStringList header{QStringLiteral("old")};
    Rows rows{{QStringLiteral("stale"), QString(), QString()}};
    drawingTable(TableFixture::result(), &header, &rows);
    QCOMPARE(header, (QStringList{QStringLiteral("Descrição"), QStringLiteral("Área (ha)"), QStringLiteral("%")}));
    // Section rows keep three cells with the last two empty, because layoutOf reads three cells
    // from each row. The deficit stays out of the totals: 290,1234 + 58,1789 + 1.162,5957 =
    // 1.510,8980. The shown percentages add up to 99,17, yet the total reads 99,18 because it
    // follows from the unrounded areas.
    const Rows expected{
        {QStringLiteral("RESERVA LEGAL"), QString(), QString()},
        {QStringLiteral("Reserva Legal (20% — Lei nº 12.651/2012)"), QStringLiteral("290,1234"), QStringLiteral("19,04")},
        {QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QStringLiteral("14,5679"),
         QStringLiteral("0,96")},
        {QStringLiteral("APP"), QString(), QString()},
        {QStringLiteral("APP com Vegetação"), QStringLiteral("45,6789"), QStringLiteral("3,00")},
        {QStringLiteral("APP sem Vegetação (a recompor) ✎"), QStringLiteral("12,5000"), QStringLiteral("0,82")},
        {QStringLiteral("APP Total"), QStringLiteral("58,1789"), QStringLiteral("3,82")},
        {QStringLiteral("OUTRAS FEIÇÕES"), QString(), QString()},
        {QStringLiteral("Vegetação Nativa (fora da RL e da APP)"), QStringLiteral("0,0000"), QStringLiteral("0,00")},
        {QStringLiteral("Área Agricultável"), QStringLiteral("1.012,3457"), QStringLiteral("66,45")},
        {QStringLiteral("Pasto"), QStringLiteral("150,2500"), QStringLiteral("9,86")},
        {QStringLiteral("Total Outras Feições"), QStringLiteral("1.162,5957"), QStringLiteral("76,31")},
        {QStringLiteral("Total classificado (Reserva Legal + APP + Outras Feições)"), QStringLiteral("1.510,8980"),
         QStringLiteral("99,18")},
        {QStringLiteral("Área do imóvel (desenho)"), QStringLiteral("1.523,4567"), QStringLiteral("100,00")},
    };
    QCOMPARE(rows, expected);
}

void TestOutputs::lastRow_data()
{
    QTest::addColumn<double>("realHa");
    QTest::addColumn<double>("drawingHa");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("area");

    QTest::newRow("no document area") << 0.0 << 10.5 << QStringLiteral("Área do imóvel (desenho)") << QStringLiteral("10,5000");
    QTest::newRow("negative document area") << -3.0 << 10.5 << QStringLiteral("Área do imóvel (desenho)")
                                            << QStringLiteral("10,5000");
    // The two areas differ on purpose, so the expected text shows that the document area wins over
    // the drawing area.
    QTest::newRow("document area") << 12345.6789 << 12344.1 << QStringLiteral("Área Real (documento)")
                                   << QStringLiteral("12.345,6789");
}

// The last row in every form: the drawing table, the clipboard (3 lines for no rows).
void TestOutputs::lastRow()
{
    QFETCH(double, realHa);
    QFETCH(double, drawingHa);
    QFETCH(QString, label);
    QFETCH(QString, area);
    const Result r = emptyResult(realHa, drawingHa);
    QStringList header;
    Rows rows;
    drawingTable(r, &header, &rows);
    QCOMPARE(rows, (Rows{{label, area, QStringLiteral("100,00")}}));

    Config config;
    QCOMPARE(clipboardText(r, config),
             QStringLiteral("QUADRO DE USO E OCUPAÇÃO DO SOLO\nDescrição\tÁrea (ha)\t%\n") + label + QLatin1Char('\t') + area
                 + QStringLiteral("\t100,00"));
}

// The same fixture as in drawingTableRows, but the text also carries the note line, writes
// "(informado)" where the drawing has a pencil sign, and gives sections and notes no tabs.
void TestOutputs::clipboardFixture()
{
    // UTF-8 bytes spelled as escapes, so the expectation does not depend on the source encoding.
    // Some literals are split after an escape because a hex escape takes in every hex digit that
    // follows: "\xAD" "da" in one piece would read as a single overlong escape.
    const QByteArray expected =
        "QUADRO DE USO E OCUPA\xC3\x87\xC3\x83O DO SOLO\n"
        "Descri\xC3\xA7\xC3\xA3o\t\xC3\x81rea (ha)\t%\n"
        "RESERVA LEGAL\n"
        "Reserva Legal (20% \xE2\x80\x94 Lei n\xC2\xBA 12.651/2012)\t290,1234\t19,04\n"
        "\xE2\x9A\xA0 VN em APP exclu\xC3\xAD" "da da RL: 45,6789 ha | VN efetiva usada: 290,1234 ha\n"
        "\xE2\x9A\xA0 D\xC3\xA9" "ficit de Reserva Legal (vegeta\xC3\xA7\xC3\xA3o insuficiente)\t14,5679\t0,96\n"
        "APP\n"
        "APP com Vegeta\xC3\xA7\xC3\xA3o\t45,6789\t3,00\n"
        "APP sem Vegeta\xC3\xA7\xC3\xA3o (a recompor) (informado)\t12,5000\t0,82\n"
        "APP Total\t58,1789\t3,82\n"
        "OUTRAS FEI\xC3\x87\xC3\x95" "ES\n"
        "Vegeta\xC3\xA7\xC3\xA3o Nativa (fora da RL e da APP)\t0,0000\t0,00\n"
        "\xC3\x81rea Agricult\xC3\xA1vel\t1.012,3457\t66,45\n"
        "Pasto\t150,2500\t9,86\n"
        "Total Outras Fei\xC3\xA7\xC3\xB5" "es\t1.162,5957\t76,31\n"
        "Total classificado (Reserva Legal + APP + Outras Fei\xC3\xA7\xC3\xB5" "es)\t1.510,8980\t99,18\n"
        "\xC3\x81rea do im\xC3\xB3vel (desenho)\t1.523,4567\t100,00";
    QCOMPARE(clipboardText(TableFixture::result(), Config()).toUtf8(), expected);
}

void TestOutputs::clipboardFormulaGuard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("areaHa");
    QTest::addColumn<QString>("line");

    QTest::newRow("equals") << 1 << QStringLiteral("=SOMA(A1:A9)") << 1.5 << QStringLiteral("'=SOMA(A1:A9)\t1,5000\t15,00");
    QTest::newRow("plus") << 1 << QStringLiteral("+55 Lote") << 1.5 << QStringLiteral("'+55 Lote\t1,5000\t15,00");
    QTest::newRow("minus") << 4 << QStringLiteral("-Pasto") << 1.5 << QStringLiteral("'-Pasto\t1,5000\t15,00");
    QTest::newRow("at") << 1 << QStringLiteral("@Lote") << 1.5 << QStringLiteral("'@Lote\t1,5000\t15,00");
    // The guard covers labels, not numbers: a negative area and percentage keep their plain minus
    // sign.
    QTest::newRow("negative number stays") << 3 << QStringLiteral("Déficit") << -1.5
                                           << QStringLiteral("Déficit\t-1,5000\t-15,00");
    QTest::newRow("inner equals stays") << 1 << QStringLiteral("Pasto = 2") << 1.5 << QStringLiteral("Pasto = 2\t1,5000\t15,00");
    // The section label is put in upper case as well as guarded, and the line ends there, without
    // area or percentage.
    QTest::newRow("section") << 0 << QStringLiteral("=hyperlink") << -1.0 << QStringLiteral("'=HYPERLINK");
    QTest::newRow("note") << 2 << QStringLiteral("-nota") << -1.0 << QStringLiteral("'-nota");
}

// A pasted label that starts like a formula must stay text in a spreadsheet.
void TestOutputs::clipboardFormulaGuard()
{
    QFETCH(int, kind);
    QFETCH(QString, label);
    QFETCH(double, areaHa);
    QFETCH(QString, line);
    Result r = emptyResult(0, 10);
    Line l;
    l.kind = kind;
    l.label = label;
    l.areaHa = areaHa;
    // With a base of 10 ha the percentage is ten times the area, so 1.5 gives 15. A negative area
    // keeps its real percentage only for kind 3; other kinds get -1.
    l.percent = areaHa >= 0 || kind == 3 ? areaHa * 10 : -1;
    r.lines = {l};
    Config config;
    config.title = QStringLiteral("=1+1");
    const QStringList lines = clipboardText(r, config).split(QLatin1Char('\n'));
    // Title, header, the one line under test and the closing row. This check comes first because
    // the indexes below rely on it.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("'=1+1"));
    QCOMPARE(lines.at(2), line);
}

// Liberation Sans stands in for Arial with the same advance widths; any other face
// would give an image of another size than the office documents expect.
void TestOutputs::imageFont()
{
    QFont base(QStringLiteral("Arial"));
    base.setPixelSize(40);
    // QFontInfo names the face really matched; the QFont itself would just repeat the requested
    // "Arial".
    QCOMPARE(QFontInfo(base).family(), QStringLiteral("Liberation Sans"));
}

void TestOutputs::imageFixture()
{
    const Result r = TableFixture::result();
    const Config config;
    const QImage image = renderPng(r, config);
    const Layout l = layoutOf(r, config);
    const int n = int(r.lines.size());
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.width(), l.W + 72);
    // The rows are the n lines plus header and closing row. The 112 is the top margin of 36, the
    // gap of 40 under the title and the bottom margin of 36.
    QCOMPARE(image.height(), l.t + (n + 2) * l.h + 112);
    // 11811 dots per metre times 0.0254 is 300 dots per inch.
    QCOMPARE(image.dotsPerMeterX(), 11811);
    QCOMPARE(image.dotsPerMeterY(), 11811);

    // Margins stay white.
    QCOMPARE(image.pixelColor(18, 18), QColor(Qt::white));
    QCOMPARE(image.pixelColor(image.width() - 18, image.height() - 18), QColor(Qt::white));

    struct Band {
        QColor background;
        QColor ink;
        bool grid;
    };
    const QColor white(Qt::white), black(Qt::black);
    // One band per painted row, from top to bottom: header, the lines in their order, closing row.
    // The pixel loop relies on this order.
    QList<Band> bands{{QColor("#757575"), white, true}};
    for (const Line& line : r.lines) {
        switch (line.kind) {
        case 0: bands.append({sectionColor(line.section), white, false}); break;
        case 2: bands.append({QColor("#fff3e0"), QColor("#e65100"), false}); break;
        case 3: bands.append({QColor("#ffebee"), QColor("#c62828"), true}); break;
        case 5:
        case 6: bands.append({QColor("#e8f5e9"), QColor("#1b5e20"), true}); break;
        default: bands.append({white, black, true}); break;
        }
    }
    bands.append({QColor("#f5f5f5"), black, true});
    QCOMPARE(bands.at(1).background, QColor("#4d7a50"));
    QCOMPARE(bands.at(5).background, QColor("#7a9a6a"));

    const QColor grid("#bdbdbd");
    int y = 36 + l.t + 40;
    for (int i = 0; i < bands.size(); ++i, y += l.h) {
        const Band& b = bands.at(i);
        const int mid = y + l.h / 2;
        // Samples 8 pixels inside the right edge of the table at mid height, where the bare
        // background must show.
        QVERIFY2(image.pixelColor(36 + l.W - 8, mid) == b.background, qPrintable(QString::number(i)));
        // Leaves out 2 pixels at the top and bottom, so the edges shared with neighbouring bands
        // do not count.
        QVERIFY2(bandHasInk(image, y + 2, l.h - 4, b.ink), qPrintable(QString::number(i)));
        const QColor atBoundary1 = image.pixelColor(36 + l.col[0], mid);
        const QColor atBoundary2 = image.pixelColor(36 + l.col[0] + l.col[1], mid);
        if (b.grid) {
            QVERIFY2(atBoundary1 == grid && atBoundary2 == grid, qPrintable(QString::number(i)));
            QCOMPARE(image.pixelColor(36, mid), grid);
        } else {
            // Sections and notes run across the whole table, so no column line may cross them.
            QVERIFY2(atBoundary1 != grid && atBoundary2 != grid, qPrintable(QString::number(i)));
        }
    }
    // After the loop y is the bottom of the last band, and only the bottom margin may remain.
    QCOMPARE(y + 36, image.height());
}

void TestOutputs::imageSize_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");   // -1: the layout's, -2: the title's advance + 152
    QTest::addColumn<int>("height");  // -1: the layout's

    Config config;
    QTest::newRow("no rows") << emptyResult(0, 10.5) << config.title << -1 << -1;
    const QString wide = QStringLiteral("QUADRO DE USO E OCUPAÇÃO DO SOLO — FAZENDA SANTA RITA DO PASSA QUATRO, GLEBA 2");
    QTest::newRow("title wider than table") << TableFixture::result() << wide << -2 << -1;
    QTest::newRow("huge title") << TableFixture::result() << QString(200000, QLatin1Char('M')) << maxImageSide << -1;

    Result longLabel = TableFixture::result();
    // Index 10 is an ordinary area line of the fixture, so its label counts in the width of the
    // first column.
    longLabel.lines[10].label = QString(100000, QLatin1Char('W'));
    QTest::newRow("huge label") << longLabel << config.title << maxImageSide << -1;

    Result many = emptyResult(0, 500);
    // Row height is over 40 pixels, so 5000 lines would need more than 200000 pixels.
    for (int i = 0; i < 5000; ++i)
        many.lines.append(TableFixture::line(1, QStringLiteral("Outras Feições"), QStringLiteral("Lote %1").arg(i), 0.1, 500));
    QTest::newRow("many rows") << many << config.title << -1 << maxImageSide;
}

// Sizes follow the layout and are clamped, with what does not fit elided.
void TestOutputs::imageSize()
{
    QFETCH(Result, result);
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(int, height);
    Config config;
    config.title = title;
    const QImage image = renderPng(result, config);
    const Layout l = layoutOf(result, config);
    const int n = int(result.lines.size());
    if (width == -1) {
        QCOMPARE(image.width(), l.W + 72);
    } else if (width == -2) {
        QFont titleFont(QStringLiteral("Arial"));
        titleFont.setPixelSize(48);
        titleFont.setWeight(QFont::Bold);
        // The 152 is the 80 that layoutOf adds around the title plus the two margins of 36.
        QCOMPARE(image.width(), QFontMetrics(titleFont).horizontalAdvance(title) + 152);
    } else {
        QCOMPARE(image.width(), width);
    }
    if (height < 0) {
        QCOMPARE(image.height(), l.t + (n + 2) * l.h + 112);
    } else {
        // The height ends less than one row below the limit: rows are left out whole, and as many
        // as fit are kept. The pixel tested last lies 8 pixels inside the table's right edge, in
        // the middle of the bottom row.
        QVERIFY(image.height() <= height);
        QVERIFY(image.height() > height - l.h);
        // The last row still closes the table.
        QCOMPARE(image.pixelColor(image.width() - 44, image.height() - 36 - l.h / 2), QColor("#f5f5f5"));
    }
}

// Supplies main() with the application object, which must exist before the tests use fonts.
QTEST_MAIN(TestOutputs)
#include "tst_outputs.moc"
