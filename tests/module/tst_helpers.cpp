// The commands' shared helpers: file names from layer names, making sure a
// layer exists, the number field in the Brazilian form, the host's
// settings file, the one reading of damaged vertices with its warning, and the
// geometry helper's one ring area and one bounding box.
#include "standin/DrawingBuilder.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "TestTools.h"
#include "module/VerdantiInterno.h"
#include "formats/Geometria.h"
#include "landuse/UsageTable.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace Standin;

// Qt Test calls each slot that has a matching _data slot once for every row of that table, and
// settingsFile() and pontosDoDesenho() once. The column names and types in a _data slot must agree
// with the QFETCH lines of its test. Every call builds its own objects, so rows do not depend on
// each other as long as a test puts back process-wide state, as numero() does with the default
// locale.
class TestHelpers : public QObject {
    Q_OBJECT
private slots:
    void asciiName_data();
    void asciiName();
    void garantirLayer_data();
    void garantirLayer();
    void settingsFile();
    void numero_data();
    void numero();
    void measurablePoints_data();
    void measurablePoints();
    void pontosDoDesenho();
    void aviso_data();
    void aviso();
    void sliver_data();
    void sliver();
    void box_data();
    void box();
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// An easting and a northing of the size UTM metres have, so that rounding in the tests is that of
// real coordinates.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// Whether the rings hold the same points, a NaN matching a NaN.
bool same(const ZavriRing& a, const ZavriRing& b)
{
    // The sizes are compared first because the loop below indexes both rings with the same i.
    if (a.size() != b.size())
        return false;
    // NaN is unequal to itself, so a plain == would reject two identical damaged points.
    // Everything else is compared exactly, with no tolerance: a coordinate that was altered even
    // slightly counts as different.
    auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    for (int i = 0; i < a.size(); ++i)
        if (!eq(a[i].x(), b[i].x()) || !eq(a[i].y(), b[i].y()))
            return false;
    return true;
}

}  // namespace

void TestHelpers::asciiName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("accents go, blanks become _") << "Área de Preservação" << "Area_de_Preservacao";
    QTest::newRow("blank, hyphen, blank: one _") << "Reserva Legal - 2" << "Reserva_Legal_2";
    // Both blanks become _ and the run shrinks to one. The result is not empty, so the fallback
    // name of the next rows does not come in.
    QTest::newRow("two blanks") << "  " << "_";
    // With every character dropped nothing remains, and an empty result is replaced by
    // "Poligonos", as it is for an empty name.
    QTest::newRow("only dropped characters") << "ºª.,;()" << "Poligonos";
    QTest::newRow("empty") << "" << "Poligonos";
    QTest::newRow("leading and trailing _ stay") << "_APP_" << "_APP_";
    QTest::newRow("typographic apostrophe dropped") << "Corpos D’Água" << "Corpos_DAgua";
    QTest::newRow("ordinal after a digit") << "São João 1º" << "Sao_Joao_1";
    QTest::newRow("cedilla, tilde, diaeresis") << "Ç ñ ü" << "C_n_u";
    QTest::newRow("a tab is no blank") << "a\tb" << "ab";
    QTest::newRow("registry theme layer") << "CAR - Área Consolidada" << "CAR_Area_Consolidada";
    QTest::newRow("non-Latin script") << "Лес" << "Poligonos";
    // The six characters between a and b (three underscores, a hyphen, two blanks) collapse
    // together, so the shrinking has to come after the replacing, or treat all three kinds alike.
    QTest::newRow("runs of _ of every origin") << "a__-  _b" << "a_b";
    // Here the accent is a separate combining character after the last a, not part of the letter.
    // It has to go as well, giving the same kind of name as composed input.
    QTest::newRow("decomposed input") << QString("Area\u0301") << "Area";
    QTest::newRow("long name is not cut") << QString(300, 'x') << QString(300, 'x');
}

void TestHelpers::asciiName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(asciiFileName(name), expected);
}

void TestHelpers::garantirLayer_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("created");
    // Case and the choice between blank and underscore make no difference to the key, so
    // "reserva_legal" finds "Reserva Legal" and nothing is created.
    QTest::newRow("same key, other spelling") << QStringList{"Perimetro", "Reserva Legal"} << "reserva_legal" << false;
    QTest::newRow("same key without accents") << QStringList{"Vegetação Nativa"} << "VEGETACAO-NATIVA" << false;
    QTest::newRow("missing layer") << QStringList{"Perimetro", "APP"} << "Estradas" << true;
    QTest::newRow("drawing without layers") << QStringList() << "Hidrografia" << true;
    // The whole key has to match: an "APP" found inside a longer name must not stop the layer
    // "APP" from being created.
    QTest::newRow("a prefix is another layer") << QStringList{"APP com Vegetação"} << "APP" << true;
}

void TestHelpers::garantirLayer()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(bool, created);
    DrawingBuilder b;
    for (const QString& l : existing)
        b.layer(l, QColor("#123456"));
    Host host;
    Desenho* d = host.openDrawing(b.build());
    const QColor colour("#ffb300");
    QCOMPARE(garantir(d, name, colour), created);
    // The log is compared whole, so this also proves that a found layer leads to no write at all.
    // It is read before the checks below make calls of their own on the drawing.
    QStringList calls{"layerNames"};
    // The colour is logged with its alpha in front: #ffb300 given, #ffffb300 written.
    if (created)
        calls << QString("addLayer(%1, #ffffb300)").arg(name);
    QCOMPARE(host.log().texts(), calls);
    QCOMPARE(d->layers().size(), existing.size() + (created ? 1 : 0));
    if (created)
        QCOMPARE(d->layer(name)->color, colour);
    for (const QString& l : existing)
        QCOMPARE(d->layer(l)->color, QColor("#123456"));  // an existing layer keeps its colour
}

void TestHelpers::settingsFile()
{
    // Set up before any settings object is made, since the file name checked below must lie in
    // this folder; being declared first, it also outlives them all.
    SettingsFolder folder;
    {
        // The inner block matters: QSettings writes pending changes out when it is destroyed, so
        // the values are in the file before the next object reads it.
        QSettings s = verdantiSettings();
        QCOMPARE(s.format(), QSettings::IniFormat);
        QCOMPARE(s.scope(), QSettings::UserScope);
        QCOMPARE(s.organizationName(), QString("Zavrida"));
        QCOMPARE(s.applicationName(), QString("Zavrida"));
        QVERIFY(s.parent() == nullptr);
        QVERIFY2(s.fileName().startsWith(folder.path()), qPrintable(s.fileName()));
        QVERIFY(s.fileName().endsWith("Zavrida/Zavrida.ini"));
        s.setValue("UsoSIG/formato", "gpkg");
        s.setValue("GerarTabela/ultimaPasta", "/dados/Fazenda São José");
    }
    // A second object reads what the first wrote: one file, not one per object.
    QCOMPARE(verdantiSettings().value("UsoSIG/formato").toString(), QString("gpkg"));

    // The host's own keys sit in the same file; an outside INI reader sees both.
    {
        // Again destroyed at the end of its block, so that the Python process below, which shares
        // no memory with this one, finds the key on disk.
        QSettings s = verdantiSettings();
        s.setValue("Aparencia/tema", "classic");
    }
    // Interpolation is off so that a % in a value is plain text, and optionxform=str keeps the
    // case of the keys. The sections are sorted, so their order in the file does not matter. A
    // missing section or key raises an error in the script and fails the run.
    const auto run = TestTools::runPython("import configparser,sys\n"
                                          "c=configparser.ConfigParser(interpolation=None)\n"
                                          "c.optionxform=str\n"
                                          "c.read(sys.argv[1],encoding='utf-8')\n"
                                          "print(c['UsoSIG']['formato'],c['Aparencia']['tema'],sorted(c.sections()))\n",
                                          {folder.hostIniPath()});
    QVERIFY2(run.ok(), run.err.constData());
    QCOMPARE(QString::fromUtf8(run.out).trimmed(),
             QString("gpkg classic ['Aparencia', 'GerarTabela', 'UsoSIG']"));
}

// The number field shows the Brazilian form whatever the system locale. A "." typed alone is the
// decimal mark (the numeric keypad sends it), never a thousands separator; beside a comma, the
// dots stand between thousands, as a Brazilian writes "1.234,5". Typed key by key, then Enter.
void TestHelpers::numero_data()
{
    QTest::addColumn<QLocale>("sistema");
    QTest::addColumn<int>("decimais");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<double>("valor");
    QTest::addColumn<QString>("mostrado");
    const QLocale c = QLocale::c(), en(QLocale::English, QLocale::UnitedStates), pt(QLocale::Portuguese, QLocale::Brazil);
    // Ten inputs under three locales make 30 rows. The locale's name goes into the row name to
    // keep the rows apart, and the expected text is the same for all three.
    for (const QLocale& l : {c, en, pt}) {
        const QString nome = l.name();
        QTest::newRow(qPrintable(nome + ": point")) << l << 2 << "8.5" << 8.5 << "8,50 m";
        QTest::newRow(qPrintable(nome + ": comma")) << l << 2 << "8,5" << 8.5 << "8,50 m";
        QTest::newRow(qPrintable(nome + ": point after thousands")) << l << 2 << "1234.25" << 1234.25 << "1234,25 m";
        QTest::newRow(qPrintable(nome + ": whole")) << l << 2 << "30" << 30.0 << "30,00 m";
        QTest::newRow(qPrintable(nome + ": thousands dot and comma")) << l << 2 << "1.234,5" << 1234.5 << "1234,50 m";
        // The dot is dropped and the comma is the mark, giving 4321.126, which two decimals round
        // to 4321.13.
        QTest::newRow(qPrintable(nome + ": thousands dot, comma, more decimals"))
            << l << 2 << "4.321,126" << 4321.13 << "4321,13 m";
        // The counterpart of "1.234,5": with no comma present the dot is the decimal mark, so this
        // is one, not a thousand.
        QTest::newRow(qPrintable(nome + ": a lone dot and three digits")) << l << 2 << "1.000" << 1.0 << "1,00 m";
        // The thousands dot must still be understood when the field has no decimals: 2500.4,
        // rounded to 2500. Reading the dot as the mark would give 2 or 3.
        QTest::newRow(qPrintable(nome + ": no decimals, thousands")) << l << 0 << "2.500,4" << 2500.0 << "2500 m";
        QTest::newRow(qPrintable(nome + ": no decimals, comma")) << l << 0 << "2500,4" << 2500.0 << "2500 m";
        QTest::newRow(qPrintable(nome + ": no decimals, lone dot")) << l << 0 << "3.2" << 3.0 << "3 m";
    }
}

void TestHelpers::numero()
{
    QFETCH(QLocale, sistema);
    QFETCH(int, decimais);
    QFETCH(QString, digitado);
    QFETCH(double, valor);
    QFETCH(QString, mostrado);
    // A default-constructed QLocale is a copy of the current default, kept here to be restored.
    const QLocale antes;
    QLocale::setDefault(sistema);
    // A widget takes up the default locale when it is constructed, so the default needs to be
    // changed only around this line. It is put back before the first check, because a failing
    // QCOMPARE returns at once and would leave it changed for later rows.
    VerdantiNumero campo;
    QLocale::setDefault(antes);
    // The upper limit has to stay above the largest typed value, 4321.126, or the field would
    // refuse or clamp it.
    campo.setRange(0, 5000);
    campo.setDecimals(decimais);
    campo.setSuffix(QStringLiteral(" m"));
    // No row expects 4, so typing that had no effect cannot pass.
    campo.setValue(4);
    QCOMPARE(campo.text(), decimais == 2 ? QStringLiteral("4,00 m") : QStringLiteral("4 m"));
    // In a spin box this selects the number without its suffix; the first key then replaces the
    // old value instead of adding to it.
    campo.selectAll();
    QTest::keyClicks(&campo, digitado);
    // Enter makes the field interpret the typed text and write it again in its own form, which the
    // next two checks read.
    QTest::keyClick(&campo, Qt::Key_Enter);
    QCOMPARE(campo.value(), valor);
    QCOMPARE(campo.text(), mostrado);
}

void TestHelpers::measurablePoints_data()
{
    QTest::addColumn<ZavriRing>("raw");
    QTest::addColumn<ZavriRing>("expected");
    QTest::addColumn<bool>("dropped");
    const ZavriRing quadrado{{E0, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}, {E0, N0}};
    QTest::newRow("sound ring") << quadrado << quadrado << false;
    QTest::newRow("NaN inside") << ZavriRing{{E0, N0}, {E0 + 10, N0}, {kNaN, N0}, {E0 + 10, N0 + 10}, {E0, N0}}
                                << ZavriRing{{E0, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0}} << true;
    // 1e307 is finite, so a test for NaN and infinity alone would let it through; the limit on
    // magnitude is what removes it.
    QTest::newRow("1e307 inside") << ZavriRing{{E0, N0}, {1e307, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0}}
                                  << ZavriRing{{E0, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0}} << true;
    QTest::newRow("just beyond 1e9")
        << ZavriRing{{E0, N0}, {E0, 1.000001e9}, {E0 + 10, N0}} << ZavriRing{{E0, N0}, {E0 + 10, N0}} << true;
    // The limit is inclusive and holds for both signs.
    QTest::newRow("1e9 itself is measured") << ZavriRing{{E0, N0}, {1e9, -1e9}} << ZavriRing{{E0, N0}, {1e9, -1e9}}
                                            << false;
    // The ring lost its first vertex and, with it, its closing copy: what is left still closes.
    QTest::newRow("damaged first and closing vertex")
        << ZavriRing{{kInf, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}, {kInf, N0}}
        << ZavriRing{{E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}, {E0 + 10, N0}} << true;
    QTest::newRow("an open line losing one end")
        << ZavriRing{{E0, N0}, {E0 + 10, N0}, {E0 + 20, N0}, {-kInf, kNaN}}
        << ZavriRing{{E0, N0}, {E0 + 10, N0}, {E0 + 20, N0}} << true;
    // Both ends are damaged, but differently, so the line was never closed. Losing both ends must
    // not be taken for the loss of a closing point.
    QTest::newRow("an open line losing both ends stays open")
        << ZavriRing{{kNaN, N0}, {E0, N0}, {E0 + 10, N0}, {E0 + 20, N0 + 5}, {2e9, N0}}
        << ZavriRing{{E0, N0}, {E0 + 10, N0}, {E0 + 20, N0 + 5}} << true;
    // Whether the ring was closed has to be decided with NaN matching NaN; an ordinary comparison
    // of first and last point would leave this one open.
    QTest::newRow("a ring starting at NaN keeps closing")
        << ZavriRing{{kNaN, kNaN}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}, {kNaN, kNaN}}
        << ZavriRing{{E0 + 10, N0}, {E0 + 10, N0 + 10}, {E0, N0 + 10}, {E0 + 10, N0}} << true;
    QTest::newRow("nothing left") << ZavriRing{{kNaN, kNaN}, {2e9, 0}} << ZavriRing{} << true;
    QTest::newRow("empty") << ZavriRing{} << ZavriRing{} << false;
}

void TestHelpers::measurablePoints()
{
    QFETCH(ZavriRing, raw);
    QFETCH(ZavriRing, expected);
    QFETCH(bool, dropped);
    // Starts as the opposite of what is expected, so the check fails if the function leaves the
    // flag unwritten, also where nothing was dropped.
    bool got = !dropped;
    QVERIFY(same(Geometria::measurablePoints(raw, &got), expected));
    QCOMPARE(got, dropped);
    QVERIFY(same(Geometria::measurablePoints(raw), expected));
}

// What a command reads of the drawing: the same points, and one count per object that lost any.
void TestHelpers::pontosDoDesenho()
{
    DrawingBuilder b;
    b.rect("Pasto", E0, N0, 100, 50);
    // Two damaged vertices in one object, which still count once: with the line below, the total
    // is 2, not 3.
    b.polygon("Pasto", {{E0, N0}, {kNaN, N0}, {E0 + 10, N0}, {1e308, 1e308}, {E0 + 10, N0 + 10}});
    b.line("Hidrografia", {{E0, N0}, {E0 + 5, 3e9}, {E0 + 10, N0}});
    auto d = b.build();
    int danificados = 0;
    QVector<ZavriRing> lidos;
    // The counter is added to from call to call and not reset, so one variable serves a whole loop
    // over the drawing.
    for (int i = 0; i < d->entityCount(); ++i)
        lidos << verdantiPontos(d.get(), i, &danificados);
    QCOMPARE(danificados, 2);
    QVERIFY(same(lidos[0], d->entityPoints(0)));
    // Three of the five points given are sound, and the closing point makes four.
    QCOMPARE(lidos[1].size(), 4);  // its own closing point back, as the builder gave it
    QVERIFY(same(lidos[2], ZavriRing{{E0, N0}, {E0 + 10, N0}}));
    QVERIFY(same(verdantiPontos(d.get(), 1), lidos[1]));  // no counter: the same points
}

void TestHelpers::aviso_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("texto");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one") << 1
                         << "⚠ 1 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) ignorado(s)";
    QTest::newRow("many") << 1500
                          << "⚠ 1500 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) "
                             "ignorado(s)";
}

void TestHelpers::aviso()
{
    QFETCH(int, n);
    QFETCH(QString, texto);
    QCOMPARE(verdantiAvisoDanificados(n), texto);
}

// A 2 mm × 40 mm sliver (8e-5 m²) measures the same wherever the property lies, so a rule that
// drops pieces of 1e-4 m² or less drops it at UTM magnitudes too; orientation gives the sign, and
// a repeated closing point adds nothing.
void TestHelpers::sliver_data()
{
    QTest::addColumn<QPointF>("onde");
    QTest::addColumn<bool>("fechado");
    QTest::addColumn<bool>("horario");
    // Three places, open or closed, in both directions: 12 rows.
    for (const QPointF& onde : {QPointF(0, 0), QPointF(E0, N0), QPointF(-E0, 9.9e6)})
        for (bool fechado : {false, true})
            for (bool horario : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("at %1 %2, %3, %4")
                                             .arg(onde.x(), 0, 'f', 0)
                                             .arg(onde.y(), 0, 'f', 0)
                                             .arg(fechado ? "closed" : "open")
                                             .arg(horario ? "clockwise" : "counter-clockwise")))
                    << onde << fechado << horario;
}

void TestHelpers::sliver()
{
    QFETCH(QPointF, onde);
    QFETCH(bool, fechado);
    QFETCH(bool, horario);
    // 0.04 × 0.002 = 8e-5, with the corners running counter-clockwise, which is the positive
    // direction.
    Geometria::Ring r{onde, onde + QPointF(0.04, 0), onde + QPointF(0.04, 0.002), onde + QPointF(0, 0.002)};
    if (fechado)
        r << r.first();
    // Done after closing; a closed ring reversed still starts and ends on the same point.
    if (horario)
        std::reverse(r.begin(), r.end());
    // The corners themselves are rounded to about 1e-9 m at UTM magnitudes: the area is within
    // a millionth of itself, where a shoelace on absolute coordinates is off six times over.
    const double esperado = horario ? -8e-5 : 8e-5;
    QVERIFY2(std::abs(Geometria::signedArea(r) - esperado) < 1e-10,
             qPrintable(QString::number(Geometria::signedArea(r), 'g', 17)));
    QVERIFY(Geometria::area(r) <= 1e-4);
    QCOMPARE(Geometria::area(r), std::abs(Geometria::signedArea(r)));
    // Two points enclose nothing, and the result has to be exactly zero.
    QCOMPARE(Geometria::signedArea(Geometria::Ring{onde, onde + QPointF(1, 1)}), 0.0);
}

void TestHelpers::box_data()
{
    QTest::addColumn<Geometria::Rings>("rings");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QRectF>("expected");  // x0, y0, width, height
    QTest::newRow("nothing") << Geometria::Rings{} << true << QRectF();
    QTest::newRow("empty rings") << Geometria::Rings{{}, {}} << true << QRectF();
    QTest::newRow("only damaged points") << Geometria::Rings{{{kNaN, 0}, {kInf, -kInf}}} << true << QRectF();
    QTest::newRow("one point") << Geometria::Rings{{{E0, N0}}} << false << QRectF(E0, N0, 0, 0);
    // x runs from E0 - 3 to E0 + 10, y from N0 - 5 to N0 + 20, hence 13 by 25. The point with a
    // NaN x is left out whole: if its sound y counted, the height would be 505.
    QTest::newRow("two rings, a NaN among them")
        << Geometria::Rings{{{E0, N0}, {kNaN, N0 + 500}, {E0 + 10, N0 - 5}}, {{E0 - 3, N0 + 20}}} << false
        << QRectF(E0 - 3, N0 - 5, 13, 25);
}

void TestHelpers::box()
{
    QFETCH(Geometria::Rings, rings);
    QFETCH(bool, empty);
    QFETCH(QRectF, expected);
    const Geometria::Box b = Geometria::boxOf(rings);
    QCOMPARE(b.isEmpty(), empty);
    // Starts empty and grows by one box per ring. It must end up equal to the box taken over all
    // rings at once, and adding the box of an empty ring must change nothing.
    Geometria::Box porAneis;
    for (const Geometria::Ring& r : rings)
        porAneis.add(Geometria::boxOf(r));
    QCOMPARE(porAneis.isEmpty(), empty);
    // An empty box meets nothing, not even itself. The row's expected rectangle is only a filler
    // here, so the test ends before the coordinates are compared.
    if (empty) {
        QVERIFY(!b.meets(b));
        QVERIFY(!b.meets(Geometria::boxOf(Geometria::Ring{{E0, N0}})));
        return;
    }
    QCOMPARE(QRectF(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0), expected);
    QCOMPARE(QRectF(porAneis.x0, porAneis.y0, porAneis.x1 - porAneis.x0, porAneis.y1 - porAneis.y0), expected);
    // Touching boxes meet; one a hair away does not.
    QVERIFY(b.meets(Geometria::boxOf(Geometria::Ring{{b.x1, b.y1}})));
    // Only x is moved, while y stays within the box: a gap along one axis is enough to keep two
    // boxes apart. The step of 1e-6 is well above the rounding of doubles at E0, so it is not lost
    // in the sum.
    QVERIFY(!b.meets(Geometria::boxOf(Geometria::Ring{{b.x1 + 1e-6, b.y0}})));
}

// Supplies main() with an application object, which the number field in numero() needs, being a
// widget.
QTEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
