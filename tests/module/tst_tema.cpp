// The theme: how the dark or light theme is decided, and the colours and
// style sheets of each.
#include "module/PluginTema.h"
#include "standin/SettingsFolder.h"
#include "TestTools.h"
#include "module/VerdantiInterno.h"

#include <QApplication>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {

// The host's settings file as the host itself would have left it.
void writeHostIni(const Standin::SettingsFolder& folder, const QByteArray& content)
{
    const QString path = folder.hostIniPath();
    // Opening a file for writing does not create its folder, so the path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed QVERIFY returns from this helper only; the test is marked as failed, but its caller
    // runs on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// An invalid QVariant removes the dynamic property altogether, which is how the tests return to a
// host that has said nothing.
void setHostTheme(const QVariant& dark)
{
    qApp->setProperty("zavridaEscuro", dark);
}

}  // namespace

class TestTema : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test row. The property lives on the application object, so without this a
    // theme would leak into the next row.
    void cleanup() { setHostTheme(QVariant()); }
    void detection_data();
    void detection();
    void decidedAtEveryCall();
    void texts_data();
    void texts();
    void derivedColours_data();
    void derivedColours();
    void headerBackgrounds_data();
    void headerBackgrounds();
};

// The rows fix the order of decision: the application property first, then the settings, then
// dark. In the settings only the exact text "classic" means light; another case, an empty text or
// a different name all give dark.
void TestTema::detection_data()
{
    QTest::addColumn<QVariant>("property");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("dark");
    QTest::newRow("property false beats a dark setting") << QVariant(false) << QByteArray("[Aparencia]\ntema=dark\n")
                                                         << false;
    QTest::newRow("property true beats a classic setting") << QVariant(true)
                                                           << QByteArray("[Aparencia]\ntema=classic\n") << true;
    QTest::newRow("neither: dark") << QVariant() << QByteArray() << true;
    QTest::newRow("classic: light") << QVariant() << QByteArray("[Aparencia]\ntema=classic\n") << false;
    QTest::newRow("Classic with a capital: dark") << QVariant() << QByteArray("[Aparencia]\ntema=Classic\n") << true;
    QTest::newRow("empty text: dark") << QVariant() << QByteArray("[Aparencia]\ntema=\n") << true;
    QTest::newRow("another theme name: dark") << QVariant() << QByteArray("[Aparencia]\ntema=light\n") << true;
    QTest::newRow("other keys only: dark") << QVariant() << QByteArray("[UsoSIG]\nformato=gpkg\n") << true;
}

void TestTema::detection()
{
    QFETCH(QVariant, property);
    QFETCH(QByteArray, ini);
    QFETCH(bool, dark);
    Standin::SettingsFolder folder;
    // Empty content means that no settings file is written, which is not the same case as a file
    // without the key.
    if (!ini.isEmpty())
        writeHostIni(folder, ini);
    setHostTheme(property);
    QCOMPARE(PluginTema::escuro(), dark);
    // The note colour is checked too, so the flag and the colours can't drift apart.
    QCOMPARE(PluginTema::nota(), QString(dark ? "#9aa4ae" : "#4f5a63"));
}

// The theme must not be cached: each change of the setting or the property shows in the very next
// call.
void TestTema::decidedAtEveryCall()
{
    Standin::SettingsFolder folder;
    QVERIFY(PluginTema::escuro());
    {
        // The inner block matters: destroying the QSettings object writes the pending value out
        // before the theme is read again.
        QSettings s = verdantiSettings();
        s.setValue("Aparencia/tema", "classic");
    }
    QVERIFY(!PluginTema::escuro());
    QCOMPARE(PluginTema::erro(), QString("#c62828"));
    // The property wins over the stored "classic" while it is set; once it is removed, the stored
    // value counts again.
    setHostTheme(true);
    QCOMPARE(PluginTema::erro(), QString("#ff6b6b"));
    setHostTheme(QVariant());
    QCOMPARE(PluginTema::erro(), QString("#c62828"));
}

void TestTema::texts_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");
    QTest::newRow("nota") << "nota" << "#9aa4ae" << "#4f5a63";
    QTest::newRow("alerta") << "alerta" << "#ffb84d" << "#a65300";
    QTest::newRow("erro") << "erro" << "#ff6b6b" << "#c62828";
    QTest::newRow("estiloAviso")
        << "estiloAviso"
        << "QLabel{background:#2e2a1c;border:1px solid #7a6526;border-radius:5px;padding:6px 9px;color:#f1e3b5;}"
        << "QLabel{background:#fffbe6;border:1px solid #d9b84a;border-radius:5px;padding:6px 9px;color:#3e2f00;}";
    QTest::newRow("estiloSecao")
        << "estiloSecao"
        << "QLabel{background:#2a3138;color:#e3e8ec;font-weight:bold;padding:5px 8px;border-radius:3px;}"
        << "QLabel{background:#e3e6e8;color:#37474f;font-weight:bold;padding:5px 8px;border-radius:3px;}";
    QTest::newRow("estiloTabela")
        << "estiloTabela"
        << "QTableWidget{gridline-color:#2f353c;background:#1b1f24;color:#e3e8ec;}"
           "QTableWidget::item:selected{background:#0e639c;color:#ffffff;}"
        << "QTableWidget{gridline-color:#e0e0e0;background:#ffffff;color:#212121;}"
           "QTableWidget::item:selected{background:#d6e9fb;color:#212121;}";
    QTest::newRow("estiloPainel gtBar") << "estiloPainel"
                                        << "#gtBar{background:#1d2126;border:1px solid #343a41;border-radius:6px;}"
                                        << "#gtBar{background:#e2e2e2;border:1px solid #a3a3a3;border-radius:6px;}";
    QTest::newRow("estiloComboDesativado") << "estiloComboDesativado"
                                           << "QComboBox:disabled{color:#6f7880;background:#202328;}"
                                           << "QComboBox:disabled{color:#8a8a8a;background:#e6e6e6;}";
    // The transparent scroll area has no colours of its own, so both themes must give the same
    // text.
    const QString transparent =
        "QScrollArea{background:transparent;border:none;}QScrollArea > QWidget > QWidget{background:transparent;}";
    QTest::newRow("estiloRolagemTransparente") << "estiloRolagemTransparente" << transparent << transparent;
}

void TestTema::texts()
{
    QFETCH(QString, function);
    QFETCH(QString, dark);
    QFETCH(QString, light);
    // Maps the name in a row to the call it stands for. A name missing here would yield an empty
    // function, and calling that throws, so each new row needs its entry.
    const QMap<QString, std::function<QString()>> functions{
        {"nota", PluginTema::nota},
        {"alerta", PluginTema::alerta},
        {"erro", PluginTema::erro},
        {"estiloAviso", PluginTema::estiloAviso},
        {"estiloSecao", PluginTema::estiloSecao},
        {"estiloTabela", PluginTema::estiloTabela},
        {"estiloPainel", [] { return PluginTema::estiloPainel("gtBar"); }},
        {"estiloComboDesativado", PluginTema::estiloComboDesativado},
        {"estiloRolagemTransparente", PluginTema::estiloRolagemTransparente},
    };
    Standin::SettingsFolder folder;
    // Setting the property decides the theme for both halves whatever the settings hold.
    setHostTheme(true);
    QCOMPARE(functions[function](), dark);
    setHostTheme(false);
    QCOMPARE(functions[function](), light);
}

// The colours cover the edges: greys without a hue, a saturation above both limits (0.9), one
// below both (0.3), and an alpha other than opaque.
void TestTema::derivedColours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::newRow("grey, half transparent") << QColor(128, 128, 128, 128);
    QTest::newRow("saturated green") << QColor::fromHslF(0.3f, 0.9f, 0.5f);
    QTest::newRow("soft blue, already below both limits") << QColor::fromHslF(0.6f, 0.3f, 0.6f);
    QTest::newRow("Reserva Legal green") << QColor("#33691e");
    QTest::newRow("black") << QColor(Qt::black);
}

void TestTema::derivedColours()
{
    QFETCH(QColor, colour);
    Standin::SettingsFolder folder;
    setHostTheme(false);
    // In the light theme both functions hand the colour back unchanged, alpha included.
    QCOMPARE(PluginTema::fundoSuave(colour), colour);
    QCOMPARE(PluginTema::textoForte(colour), colour);

    // Dark: the expected colours from Python's own HLS conversion.
    float h = 0, s = 0, l = 0, a = 0;
    // Qt reports a hue of -1 for greys, which is why the Python code raises it to 0.
    colour.getHslF(&h, &s, &l, &a);
    // The first pair is for the background, with saturation at most 0.45 and lightness 0.20; the
    // second is for the text, with 0.75 and 0.74. A grey has saturation 0, so it becomes 51 in
    // each channel (0.20 * 255) and then 189 (0.74 * 255, rounded).
    const auto run = TestTools::runPython(
        "import colorsys,sys\n"
        "h,s=float(sys.argv[1]),float(sys.argv[2])\n"
        "for sm,l in ((0.45,0.20),(0.75,0.74)):\n"
        "  print(' '.join(str(round(v*255)) for v in colorsys.hls_to_rgb(max(h,0.0),l,min(s,sm))))\n",
        {QString::number(h, 'g', 9), QString::number(s, 'g', 9)});
    QVERIFY2(run.ok(), run.err.constData());
    const QStringList lines = QString::fromUtf8(run.out).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    setHostTheme(true);
    const QColor got[2] = {PluginTema::fundoSuave(colour), PluginTema::textoForte(colour)};
    for (int i = 0; i < 2; ++i) {
        const QStringList rgb = lines[i].split(' ');
        // One step per channel is allowed, as the two sides may round differently.
        QVERIFY2(std::abs(got[i].red() - rgb[0].toInt()) <= 1 && std::abs(got[i].green() - rgb[1].toInt()) <= 1 &&
                     std::abs(got[i].blue() - rgb[2].toInt()) <= 1,
                 qPrintable(got[i].name() + " vs " + lines[i]));
        // Only hue, saturation and lightness are worked on; the half-transparent grey must keep
        // its alpha of 128.
        QCOMPARE(got[i].alpha(), colour.alpha());
    }
    float gh = 0, gs = 0, gl = 0, ga = 0;
    got[0].getHslF(&gh, &gs, &gl, &ga);
    // These checks state the rule without Python: the lightness is fixed, the saturation only
    // capped.
    QVERIFY(std::abs(gl - 0.20f) < 0.01f);
    QVERIFY(gs <= 0.45f + 0.01f);
    got[1].getHslF(&gh, &gs, &gl, &ga);
    QVERIFY(std::abs(gl - 0.74f) < 0.01f);
    QVERIFY(gs <= 0.75f + 0.01f);
}

void TestTema::headerBackgrounds_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("kept");  // white already reads on it at 4.5:1
    QTest::newRow("Reserva Legal section") << QColor("#4d7a50") << true;
    QTest::newRow("APP section") << QColor("#7a9a6a") << false;
    QTest::newRow("other sections' grey") << QColor("#9e9e9e") << false;
    QTest::newRow("pale yellow") << QColor("#fff59d") << false;
    QTest::newRow("white") << QColor(Qt::white) << false;
    QTest::newRow("black") << QColor(Qt::black) << true;
}

// White text reads at 4.5:1 or more on the header's background, in both
// themes; a colour that already reads is kept, and one that does not is
// darkened no further than needed, keeping its hue. The ratios are Python's.
void TestTema::headerBackgrounds()
{
    QFETCH(QColor, colour);
    QFETCH(bool, kept);
    Standin::SettingsFolder folder;
    for (bool dark : {false, true}) {
        setHostTheme(dark);
        const QColor got = PluginTema::fundoCabecalho(colour);
        float h = 0, s = 0, l = 0, a = 0;
        got.getHslF(&h, &s, &l, &a);
        // The same colour, 0.02 lighter, used to show that the darkening stopped in time. Raising
        // a grey's negative hue to 0 changes nothing, since its saturation is 0.
        const QColor lighter = QColor::fromHslF(std::max(h, 0.0f), s, std::min(1.0f, l + 0.02f), a);
        // The usual contrast formula with white as the text: white has luminance 1, so the ratio
        // is 1.05 / (lum + 0.05). Black gives 21 and white gives 1. The names carry 8-bit
        // channels, so the rounded colour is what gets measured.
        const auto run = TestTools::runPython(
            "import sys\n"
            "def lum(c):\n"
            "  v=[int(c[i:i+2],16)/255 for i in (1,3,5)]\n"
            "  v=[x/12.92 if x<=0.04045 else ((x+0.055)/1.055)**2.4 for x in v]\n"
            "  return 0.2126*v[0]+0.7152*v[1]+0.0722*v[2]\n"
            "for c in sys.argv[1:]:\n"
            "  print('%.4f' % (1.05/(lum(c)+0.05)))\n",
            {got.name(), lighter.name()});
        QVERIFY2(run.ok(), run.err.constData());
        const QStringList ratios = QString::fromUtf8(run.out).trimmed().split('\n');
        QCOMPARE(ratios.size(), 2);
        QVERIFY2(ratios[0].toDouble() >= 4.5, qPrintable(got.name() + ": " + ratios[0]));
        // A kept colour may have room to be lighter, so the test for the least darkening does not
        // apply to it.
        if (kept) {
            QCOMPARE(got, colour);
            continue;
        }
        // If the slightly lighter colour also reached 4.5, the background would have been darkened
        // more than needed.
        QVERIFY2(ratios[1].toDouble() < 4.5, qPrintable(lighter.name() + " would do: " + ratios[1]));
        // Greys have no hue to keep, and Qt marks them with a negative value.
        if (colour.hslHueF() >= 0)
            QVERIFY(std::abs(got.hslHueF() - colour.hslHueF()) < 0.01f);
    }
}

QTEST_MAIN(TestTema)
#include "tst_tema.moc"
