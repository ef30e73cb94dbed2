// The commands' shared helpers: file names from layer names, making sure a
// layer exists, the Brazilian number locale and the host's settings file.
#include "DrawingBuilder.h"
#include "SettingsFolder.h"
#include "StandinHost.h"
#include "TestTools.h"
#include "VerdantiInterno.h"

#include <QtTest>

using namespace Standin;

class TestHelpers : public QObject {
    Q_OBJECT
private slots:
    void asciiName_data();
    void asciiName();
    void garantirLayer_data();
    void garantirLayer();
    void brazilianLocale();
    void settingsFile();
};

void TestHelpers::asciiName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("accents go, blanks become _") << "Área de Preservação" << "Area_de_Preservacao";
    QTest::newRow("blank, hyphen, blank: one _") << "Reserva Legal - 2" << "Reserva_Legal_2";
    QTest::newRow("two blanks") << "  " << "_";
    QTest::newRow("only dropped characters") << "ºª.,;()" << "Poligonos";
    QTest::newRow("empty") << "" << "Poligonos";
    QTest::newRow("leading and trailing _ stay") << "_APP_" << "_APP_";
    QTest::newRow("typographic apostrophe dropped") << "Corpos D’Água" << "Corpos_DAgua";
    QTest::newRow("ordinal after a digit") << "São João 1º" << "Sao_Joao_1";
    QTest::newRow("cedilla, tilde, diaeresis") << "Ç ñ ü" << "C_n_u";
    QTest::newRow("a tab is no blank") << "a\tb" << "ab";
    QTest::newRow("registry theme layer") << "CAR - Área Consolidada" << "CAR_Area_Consolidada";
    QTest::newRow("non-Latin script") << "Лес" << "Poligonos";
    QTest::newRow("runs of _ of every origin") << "a__-  _b" << "a_b";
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
    QTest::newRow("same key, other spelling") << QStringList{"Perimetro", "Reserva Legal"} << "reserva_legal" << false;
    QTest::newRow("same key without accents") << QStringList{"Vegetação Nativa"} << "VEGETACAO-NATIVA" << false;
    QTest::newRow("missing layer") << QStringList{"Perimetro", "APP"} << "Estradas" << true;
    QTest::newRow("drawing without layers") << QStringList() << "Hidrografia" << true;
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
    QStringList calls{"layerNames"};
    if (created)
        calls << QString("addLayer(%1, #ffffb300)").arg(name);
    QCOMPARE(host.log().texts(), calls);
    QCOMPARE(d->layers().size(), existing.size() + (created ? 1 : 0));
    if (created)
        QCOMPARE(d->layer(name)->color, colour);
    for (const QString& l : existing)
        QCOMPARE(d->layer(l)->color, QColor("#123456"));  // an existing layer keeps its colour
}

void TestHelpers::brazilianLocale()
{
    QCOMPARE(&br(), &br());
    QCOMPARE(br().language(), QLocale::Portuguese);
    QCOMPARE(br().territory(), QLocale::Brazil);
    QCOMPARE(br().toString(1234567.891234, 'f', 4), QString("1.234.567,8912"));
    QCOMPARE(br().toString(-0.5, 'f', 2), QString("-0,50"));
}

void TestHelpers::settingsFile()
{
    SettingsFolder folder;
    {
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
        QSettings s = verdantiSettings();
        s.setValue("Aparencia/tema", "classic");
    }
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

QTEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
