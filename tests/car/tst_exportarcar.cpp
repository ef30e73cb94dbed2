// Exportar SHP para o CAR through the stand-in host with the dialog's real modal loop: the
// sources and the layer preselected, the registry theme suggested by a layer's name, the live
// checks, the zone question, the lines path, the file names, and every written ZIP read back by
// Python's zipfile, pyshp and GDAL.
#include "standin/DrawingBuilder.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "TestTools.h"
#include "module/VerdantiComandos.h"
#include "car/CarExport.h"
#include "module/VerdantiInterno.h"
#include "buffers/RoadBuffer.h"
#include "consolidated/Consolidada.h"
#include "formats/Geometria.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

using Standin::DrawingBuilder;

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

const QString kTitle = QStringLiteral("Exportar SHP para o CAR");

// A counter-clockwise 100 m square with its lower-left corner at (E0 + dx, N0 + dy).
ZavriRing square(double dx = 0, double dy = 0, double side = 100)
{
    return {{E0 + dx, N0 + dy}, {E0 + dx + side, N0 + dy}, {E0 + dx + side, N0 + dy + side}, {E0 + dx, N0 + dy + side},
            {E0 + dx, N0 + dy}};
}

// A clockwise triangular hole in square(0, 0, side), its top corner `gap` above the middle of the
// south side.
ZavriRing holeUnder(double side, double gap)
{
    return {{E0 + side / 2 + 0.3, N0 + gap}, {E0 + side / 4, N0 + side / 2}, {E0 + side * 3 / 4, N0 + side / 2},
            {E0 + side / 2 + 0.3, N0 + gap}};
}

// Lobes of unequal size, so that the ring still has a winding for the writer to turn.
ZavriRing bowTie()
{
    return {{E0, N0}, {E0 + 100, N0 + 100}, {E0 + 100, N0}, {E0, N0 + 40}, {E0, N0}};
}

// The archive as the registry's tools see it: zipfile's own test, the entries and their
// method, pyshp's shape type, record IDs, parts, holes, ring directions and first point, and
// what GDAL makes of the file both as a zipped shapefile and through /vsizip/, its validity too.
QJsonObject readBack(const QString& path)
{
    const QString code = QStringLiteral(
        "import sys, json, zipfile, io, shapefile, subprocess, shutil, os, tempfile\n"
        "p = sys.argv[1]\n"
        "z = zipfile.ZipFile(p)\n"
        "out = {'test': z.testzip(), 'names': z.namelist(),\n"
        "       'stored': all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())}\n"
        "t = subprocess.run([sys.executable, '-m', 'zipfile', '-t', p], capture_output=True, text=True)\n"
        "out['zipfileT'] = t.returncode\n"
        "b = [n[:-4] for n in z.namelist() if n.endswith('.shp')][0]\n"
        "r = shapefile.Reader(shp=io.BytesIO(z.read(b + '.shp')), shx=io.BytesIO(z.read(b + '.shx')),\n"
        "                     dbf=io.BytesIO(z.read(b + '.dbf')))\n"
        "out['type'] = r.shapeType\n"
        "out['ids'] = [rec[0] for rec in r.records()]\n"
        "from osgeo import ogr\n"
        "def alone(pts):\n"
        "    ring = ogr.Geometry(ogr.wkbLinearRing)\n"
        "    for x, y in pts:\n"
        "        ring.AddPoint_2D(x, y)\n"
        "    g = ogr.Geometry(ogr.wkbPolygon)\n"
        "    g.AddGeometry(ring)\n"
        "    return g\n"
        "# A part lying inside an odd number of the record's other parts is a hole: counter-clockwise;\n"
        "# every other part is an outer ring: clockwise.\n"
        "turns, parts, holes = True, [], []\n"
        "for s in r.shapes() if r.shapeType == 5 else []:\n"
        "    cut = list(s.parts) + [len(s.points)]\n"
        "    rings = [s.points[cut[i]:cut[i + 1]] for i in range(len(s.parts))]\n"
        "    alones = [alone(x) for x in rings]\n"
        "    n = 0\n"
        "    for j, ring in enumerate(rings):\n"
        "        hole = sum(1 for k in range(len(rings)) if k != j and alones[k].Contains(alones[j])) % 2 == 1\n"
        "        n += hole\n"
        "        turns = turns and (shapefile.signed_area(ring) < 0) != hole\n"
        "    parts.append(len(rings))\n"
        "    holes.append(n)\n"
        "out['clockwise'] = turns if r.shapeType == 5 else None\n"
        "out['parts'] = parts\n"
        "out['holes'] = holes\n"
        "ds = ogr.Open('/vsizip/' + p)\n"
        "out['valid'] = all(f.GetGeometryRef().IsValid() for f in ds.GetLayer(0))\n"
        "ds = None\n"
        "out['first'] = list(r.shape(0).points[0])\n"
        "out['prj'] = z.read(b + '.prj').decode()\n"
        "d = tempfile.mkdtemp()\n"
        "named = os.path.join(d, 'export.shp.zip')\n"
        "shutil.copy(p, named)\n"
        "g = []\n"
        "for src in (named, '/vsizip/' + p):\n"
        "    o = subprocess.run(['ogrinfo', '-ro', '-al', '-so', src], capture_output=True, text=True)\n"
        "    g.append({'rc': o.returncode, 'err': o.stderr.strip(),\n"
        "              'count': [l for l in o.stdout.splitlines() if l.startswith('Feature Count')]})\n"
        "out['ogr'] = g\n"
        "print(json.dumps(out))\n");
    const TestTools::ToolRun r = TestTools::runPython(code, {path});
    if (!r.ok())
        qWarning().noquote() << r.err;
    return QJsonDocument::fromJson(r.out).object();
}

// Checks what every archive of this command must be; `type` 5 polygons, 3 lines.
void checkArchive(const QJsonObject& z, const QString& base, int type, int records)
{
    QVERIFY2(!z.isEmpty(), "the archive could not be read back");
    QVERIFY(z["test"].isNull());
    QCOMPARE(z["zipfileT"].toInt(), 0);
    QCOMPARE(z["names"].toArray(), (QJsonArray{base + ".shp", base + ".shx", base + ".dbf", base + ".prj"}));
    QVERIFY(z["stored"].toBool());
    QCOMPARE(z["type"].toInt(), type);
    QJsonArray ids;
    for (int i = 1; i <= records; ++i)
        ids << i;
    QCOMPARE(z["ids"].toArray(), ids);
    if (type == 5) {
        QVERIFY2(z["clockwise"].toBool(), "outer rings clockwise, holes counter-clockwise");
        QVERIFY2(z["valid"].toBool(), "every polygon valid for GDAL");
    }
    for (const QJsonValue& g : z["ogr"].toArray()) {
        QCOMPARE(g["rc"].toInt(), 0);
        QCOMPARE(g["err"].toString(), QString());
        QCOMPARE(g["count"].toArray(), QJsonArray{QStringLiteral("Feature Count: %1").arg(records)});
    }
}

QStringList itemTexts(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The next Qt input dialog the command opens is answered with the item, or cancelled.
void answerItemDialog(const QString& item, QStringList* seenItems)
{
    QTimer::singleShot(0, qApp, [item, seenItems]() {
        auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!d) {
            answerItemDialog(item, seenItems);  // not open yet
            return;
        }
        *seenItems = d->comboBoxItems();
        seenItems->prepend(d->labelText());
        if (item.isEmpty()) {
            d->reject();
        } else {
            d->setTextValue(item);
            d->accept();
        }
    });
}

}  // namespace

class TestExportarCar : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // The sample registry archive imported into an empty drawing of zone 23.
    static void importSample(Standin::Host& host)
    {
        host.openDrawing(DrawingBuilder().zone(23).build());
        host.answerOpenFile(TestTools::sourcePath("standin/samples/fazenda-santa-helena.car"));
        verdantiImportarCar(&host);
    }

    static void noAnswerLeft(const Standin::Host& host)
    {
        QVERIFY2(host.unusedAnswers().isEmpty(), qPrintable(host.unusedAnswers().join('\n')));
    }

    // The command run on a layer of lines, every question answered: yes, UTM, the path.
    static void exportLinesInUtm(Standin::Host& host, const QString& path, QStringList* seen)
    {
        host.answerYesNo(true);
        answerItemDialog(QStringLiteral("SIRGAS 2000 / UTM 23S (fuso do desenho)"), seen);
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
    }

private slots:
    void cleanup() { qApp->setProperty("zavridaExportarCamada", QVariant()); }

    // The property's square, zone 23: the dialog as it opens, the archive, and the status line.
    void exportsThePerimeter()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder().zone(23).polygon("Perímetro", square()).current("Perímetro").build());
        host.answerDialog([&host](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("carExportDialog"));
            QCOMPARE(d.windowTitle(), kTitle);
            QCOMPARE(d.minimumWidth(), 460);
            QCOMPARE(d.parentWidget(), static_cast<QWidget*>(host.window()));
            auto* source = d.findChild<QComboBox*>("carSource");
            QCOMPARE(itemTexts(source), QStringList{"Camada “Perímetro” — 1 polígono(s) fechado(s)"});
            QCOMPARE(source->currentData().toStringList(), (QStringList{"layer", "Perímetro"}));
            auto* theme = d.findChild<QComboBox*>("carTheme");
            QCOMPARE(theme->count(), 10);
            QCOMPARE(theme->currentData().toString(), QStringLiteral("Area_do_Imovel"));
            QCOMPARE(theme->itemData(9).toString(), QString());
            QCOMPARE(itemTexts(d.findChild<QComboBox*>("carCrs")),
                     (QStringList{"SIRGAS 2000 geográficas (lat/long) — recomendado",
                                  "SIRGAS 2000 / UTM 23S (fuso do desenho)"}));
            QCOMPARE(d.findChild<QLabel*>("carFile")->text(), QStringLiteral("Area_do_Imovel.zip  (.shp .shx .dbf .prj)"));
            QCOMPARE(d.findChild<QLabel*>("carChecks")->text(),
                     QStringLiteral("✔ 1 polígono(s) fechado(s)<br>✔ 2D (sem cota Z)<br>✔ SIRGAS 2000<br>✔ sem "
                                    "sobreposição nem cruzamento"));
            auto* button = d.findChild<QPushButton*>("carExportButton");
            QVERIFY(button->isEnabled());
            QVERIFY(button->isDefault());
            button->click();
        });
        const QString path = dir_.filePath("imovel.zip");
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QCOMPARE(host.prompts().last().suggestion, QStringLiteral("Area_do_Imovel.zip"));
        QCOMPARE(host.prompts().last().text, QStringLiteral("Arquivo ZIP (*.zip)"));
        QCOMPARE(host.statusMessages(),
                 QStringList{QStringLiteral("Exportar SHP para o CAR: 1 polígono(s) em %1 (SIRGAS 2000 geográficas).")
                                 .arg(QDir::toNativeSeparators(path))});
        QCOMPARE(host.log().count("endCommand"), 1);
        const QJsonObject z = readBack(path);
        checkArchive(z, "Area_do_Imovel", 5, 1);
        const QJsonArray first = z["first"].toArray();
        QCOMPARE(first[0].toDouble(), -45.0);
        QVERIFY2(qAbs(first[1].toDouble() - -23.5101947) < 5e-8, qPrintable(QString::number(first[1].toDouble(), 'g', 12)));
        QVERIFY(z["prj"].toString().startsWith("GEOGCS[\"GCS_SIRGAS_2000\""));
    }

    void themeSuggestedByTheLayerName_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("code");
        QTest::newRow("Reserva Legal") << "Reserva Legal" << "Reserva_Legal";
        QTest::newRow("RL") << "RL" << "Reserva_Legal";
        QTest::newRow("Reservatório") << "Reservatório" << "Corpos_Dagua";
        QTest::newRow("Mata Ciliar") << "Mata Ciliar" << "Vegetacao_Nativa";
        QTest::newRow("Açude") << "Açude" << "Corpos_Dagua";
        QTest::newRow("Córrego do Meio") << "Córrego do Meio" << "Cursos_Dagua";
        QTest::newRow("Rio") << "Rio" << "Cursos_Dagua";
        QTest::newRow("Rio Pardo") << "Rio Pardo" << "Cursos_Dagua";
        QTest::newRow("APP_Nascentes, by the codes") << "APP_Nascentes" << "APP";
        QTest::newRow("Perímetro") << "Perímetro" << "Area_do_Imovel";
        QTest::newRow("Estradas: the theme chosen stays") << "Estradas" << "Hidrografia";
    }

    // The dialog opens on "Base", the user picks Hidrografia, then switches to the layer.
    void themeSuggestedByTheLayerName()
    {
        QFETCH(QString, layer);
        QFETCH(QString, code);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(
            DrawingBuilder().zone(23).rect("Base", E0, N0, 50, 50).polygon(layer, square(200)).current("Base").build());
        QString file;
        host.answerDialog([&](QDialog& d) {
            auto* source = d.findChild<QComboBox*>("carSource");
            auto* theme = d.findChild<QComboBox*>("carTheme");
            theme->setCurrentIndex(theme->findData("Hidrografia"));
            source->setCurrentIndex(source->findData(QStringList{"layer", layer}));
            QCOMPARE(theme->currentData().toString(), code);
            file = d.findChild<QLabel*>("carFile")->text();
            d.reject();
        });
        verdantiExportarCar(&host);
        QCOMPARE(file, code + QStringLiteral(".zip  (.shp .shx .dbf .prj)"));
        QCOMPARE(host.log().count("endCommand"), 1);
        QVERIFY(host.statusMessages().isEmpty());
    }

    // A bow-tie is exported with a warning in the check list and at the end of the status
    // line; the selection is a source of its own, "Outro" names the file after the source.
    void warningsAndTheSelection()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        Standin::Desenho* drawing = host.openDrawing(DrawingBuilder()
                                                         .zone(22)
                                                         .layer("Outra")
                                                         .current("Outra")
                                                         .polygon("Lotes", bowTie())
                                                         .polygon("Lotes", square(500))
                                                         .line("Lotes", {{E0, N0 - 50}, {E0 + 80, N0 - 50}, {E0 + 80, N0 - 20}})
                                                         .line("Lotes", {{E0, N0 - 90}})
                                                         .build());
        drawing->setSelection({0, 2});
        QString checks;
        host.answerDialog([&](QDialog& d) {
            auto* source = d.findChild<QComboBox*>("carSource");
            QCOMPARE(itemTexts(source), (QStringList{"Objetos selecionados — 1 polígono(s) fechado(s)",
                                                    "Camada “Lotes” — 2 polígono(s) fechado(s)"}));
            QCOMPARE(source->currentIndex(), 0);  // no current layer listed: the first item
            auto* theme = d.findChild<QComboBox*>("carTheme");
            theme->setCurrentIndex(9);
            QCOMPARE(d.findChild<QLabel*>("carFile")->text(), QStringLiteral("Poligonos.zip  (.shp .shx .dbf .prj)"));
            source->setCurrentIndex(1);
            theme->setCurrentIndex(9);
            QCOMPARE(d.findChild<QLabel*>("carFile")->text(), QStringLiteral("Lotes.zip  (.shp .shx .dbf .prj)"));
            checks = d.findChild<QLabel*>("carChecks")->text();
            d.findChild<QComboBox*>("carCrs")->setCurrentIndex(1);
            d.findChild<QPushButton*>("carExportButton")->click();
        });
        const QString path = dir_.filePath("LOTES.ZIP");
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QVERIFY2(checks.startsWith("✔ 2 polígono(s) fechado(s)<br>✔ 2D (sem cota Z)<br>✔ SIRGAS 2000<br><span "
                                   "style='color:#b26a00'>⚠ "),
                 qPrintable(checks));
        QVERIFY(!checks.contains("sem sobreposição"));
        QVERIFY(checks.endsWith("<br><span style='color:#b26a00'>⚠ 1 linha(s) aberta(s) ignorada(s) (não são "
                                "polígono)</span><br><span style='color:#b26a00'>⚠ 1 objeto(s) com menos de 3 vértices "
                                "ignorado(s)</span>"));
        QCOMPARE(host.statusMessages().size(), 1);
        const QString status = host.statusMessages().first();
        QVERIFY2(status.startsWith(QStringLiteral("Exportar SHP para o CAR: 2 polígono(s) em %1 (SIRGAS 2000 / UTM 22S). "
                                                  "Atenção: ")
                                       .arg(QDir::toNativeSeparators(path))),
                 qPrintable(status));
        QVERIFY(status.endsWith('.'));
        const QJsonObject z = readBack(path);
        checkArchive(z, "Lotes", 5, 2);
        QVERIFY(z["prj"].toString().contains("UTM_Zone_22S"));
    }

    void fileNameSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("NAME.ZIP kept") << "NAME.ZIP" << "NAME.ZIP";
        QTest::newRow("NAME gets .zip") << "NAME" << "NAME.zip";
        QTest::newRow("name.zip.bak gets .zip") << "name.zip.bak" << "name.zip.bak.zip";
    }

    void fileNameSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir dir;
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder().zone(23).polygon("Perímetro", square()).build());
        host.answerDialog([](QDialog& d) { d.findChild<QPushButton*>("carExportButton")->click(); });
        host.answerSaveFile(dir.filePath(typed));
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("expected");  // index of the source item
        QTest::newRow("the property's layer") << "Reserva Legal" << "Perímetro" << 1;
        QTest::newRow("without the property, the current layer") << "" << "Reserva Legal" << 1;
        QTest::newRow("a current layer without polygons: the first item") << "" << "Vazia" << 0;
    }

    void preselection()
    {
        QFETCH(QString, property);
        QFETCH(QString, current);
        QFETCH(int, expected);
        qApp->setProperty("zavridaExportarCamada", property);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder()
                             .zone(23)
                             .layer("Vazia")
                             .polygon("Perímetro", square())
                             .polygon("Reserva Legal", square(10, 10, 20))
                             .current(current)
                             .build());
        int index = -1;
        host.answerDialog([&](QDialog& d) {
            index = d.findChild<QComboBox*>("carSource")->currentIndex();
            d.reject();
        });
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QCOMPARE(index, expected);
    }

    // The named layer has only open lines, other layers have polygons: the lines go out
    // without the dialog, in the coordinates chosen.
    void linesPath()
    {
        qApp->setProperty("zavridaExportarCamada", "Córrego");
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder()
                             .zone(23)
                             .polygon("Perímetro", square())
                             .line("Córrego", {{E0, N0}, {E0 + 50, N0 + 20}, {E0 + 90, N0 + 30}})
                             .line("Córrego", {{E0 + 10, N0}, {E0 + 10, N0 + 80}})
                             .build());
        QStringList seen;
        const QString path = dir_.filePath("corrego");
        exportLinesInUtm(host, path, &seen);
        QVERIFY(!host.log().ops().contains("execDialog"));
        QCOMPARE(seen, (QStringList{"Coordenadas:", "SIRGAS 2000 geográficas (lat/long)",
                                    "SIRGAS 2000 / UTM 23S (fuso do desenho)"}));
        QCOMPARE(host.prompts()[0].kind, QStringLiteral("askYesNo"));
        QCOMPARE(host.prompts()[0].text,
                 QStringLiteral("A camada “Córrego” não tem polígono fechado — tem 2 linha(s).\n\nExportar as linhas "
                                "para SHP (shapefile de linhas, .zip)?\n\nObs.: o tema do CAR pede polígono; o SHP de "
                                "linhas serve para outros programas de mapa."));
        QCOMPARE(host.prompts()[1].suggestion, QStringLiteral("Corrego_linhas.zip"));
        QCOMPARE(host.statusMessages(),
                 QStringList{QStringLiteral("Exportar SHP: 2 linha(s) da camada “Córrego” em %1 (SIRGAS 2000 / UTM 23S)")
                                 .arg(QDir::toNativeSeparators(path + ".zip"))});
        QCOMPARE(host.log().count("endCommand"), 1);
        const QJsonObject z = readBack(path + ".zip");
        checkArchive(z, "Corrego", 3, 2);
        QCOMPARE(z["first"].toArray(), (QJsonArray{E0, N0}));
    }

    // Every way out of the lines path: what is asked, and whether the command ends.
    void linesPathStops_data()
    {
        QTest::addColumn<bool>("withLines");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("item");  // empty: the choice is cancelled
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("ends");
        QTest::newRow("no line either") << false << false << "" << QStringList{"messageBox"} << 0;
        QTest::newRow("answered No") << true << false << "" << QStringList{"askYesNo"} << 1;
        QTest::newRow("coordinates cancelled") << true << true << "" << QStringList{"askYesNo"} << 1;
        QTest::newRow("file dialog cancelled")
            << true << true << "SIRGAS 2000 geográficas (lat/long)" << QStringList{"askYesNo", "getSaveFileName"} << 1;
    }

    void linesPathStops()
    {
        QFETCH(bool, withLines);
        QFETCH(bool, yes);
        QFETCH(QString, item);
        QFETCH(QStringList, kinds);
        QFETCH(int, ends);
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b;
        b.zone(23).layer("Trilha").current("Trilha");
        if (withLines)
            b.line("Trilha", {{E0, N0}, {E0 + 50, N0 + 20}});
        else
            b.line("Trilha", {{E0, N0}});
        host.openDrawing(b.build());
        QStringList seen;  // outlives the command, which the dialog answer runs inside
        if (withLines) {
            host.answerYesNo(yes);
            if (yes) {
                answerItemDialog(item, &seen);
                if (!item.isEmpty())
                    host.answerSaveFile(QString());
            }
        }
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QStringList seenKinds;
        for (const Standin::Prompt& p : host.prompts())
            seenKinds << p.kind;
        QCOMPARE(seenKinds, kinds);
        if (!withLines)
            QCOMPARE(host.prompts()[0].text,
                     QStringLiteral("A camada “Trilha” não tem polígono fechado nem linha para exportar."));
        QCOMPARE(host.log().count("endCommand"), ends);
        QVERIFY(host.statusMessages().isEmpty());
        QVERIFY(QDir(dir_.path()).entryList(QDir::Files).filter("Trilha").isEmpty());
    }

    // A drawing without a zone asks for it before anything else; a cancelled question writes
    // nothing and ends the command, an answer is the zone of the file.
    void zoneAsked_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancelled") << 0;
        QTest::newRow("zone 24") << 24;
    }

    void zoneAsked()
    {
        QFETCH(int, answer);
        QTemporaryDir dir;
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder().polygon("Perímetro", square()).build());
        host.answerUtmZone(answer);
        QString crsItem;
        if (answer) {
            host.answerDialog([&](QDialog& d) {
                auto* crs = d.findChild<QComboBox*>("carCrs");
                crsItem = crs->itemText(1);
                crs->setCurrentIndex(1);
                d.findChild<QPushButton*>("carExportButton")->click();
            });
            host.answerSaveFile(dir.filePath("a.zip"));
        }
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QCOMPARE(host.prompts()[0].kind, QStringLiteral("askUtmZone"));
        QCOMPARE(host.prompts()[0].title, kTitle);
        QCOMPARE(host.prompts()[0].text, QStringLiteral("Fuso UTM do desenho:"));
        QCOMPARE(host.log().count("endCommand"), 1);
        if (!answer) {
            QCOMPARE(host.prompts().size(), 1);
            QVERIFY(!host.log().ops().contains("execDialog"));
            QVERIFY(QDir(dir.path()).isEmpty());
            return;
        }
        QCOMPARE(crsItem, QStringLiteral("SIRGAS 2000 / UTM 24S (fuso do desenho)"));
        QVERIFY(readBack(dir.filePath("a.zip"))["prj"].toString().contains("UTM_Zone_24S"));
    }

    // The registry's own archive imported and exported again gives back its coordinates: the
    // stand-in's conversion to metres and the writer's conversion to degrees undo each other.
    void roundTripThroughImport_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("property") << "AREA_IMOVEL";
        QTest::newRow("native vegetation, two members") << "VEGETACAO_NATIVA";
    }

    void roundTripThroughImport()
    {
        QFETCH(QString, theme);
        const QString archive = TestTools::sourcePath("standin/samples/fazenda-santa-helena.car");
        Standin::SettingsFolder settings;
        Standin::Host host;
        importSample(host);
        QVERIFY2(host.log().count("addPolylines") > 0, qPrintable(host.log().texts().join('\n')));
        const QString layer = QStringLiteral("CAR - ") + theme;
        host.answerDialog([&](QDialog& d) {
            auto* source = d.findChild<QComboBox*>("carSource");
            source->setCurrentIndex(source->findData(QStringList{"layer", layer}));
            QCOMPARE(source->currentData().toStringList().value(1), layer);
            d.findChild<QPushButton*>("carExportButton")->click();
        });
        const QString path = dir_.filePath(theme + ".zip");
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        // Every exported vertex is a vertex of the archive's rings, and every ring vertex comes back.
        const TestTools::ToolRun r = TestTools::runPython(
            QStringLiteral("import sys, json, zipfile, io, shapefile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "doc = [n for n in z.namelist() if n != 'metadados.json'][0]\n"
                           "geo = [g for g in json.loads(z.read(doc))['geo'] if g['tipo'] == sys.argv[3]][0]['geoJson']\n"
                           "polys = [geo['coordinates']] if geo['type'] == 'Polygon' else geo['coordinates']\n"
                           "want = {(round(x, 7), round(y, 7)) for p in polys for ring in p for x, y in ring}\n"
                           "e = zipfile.ZipFile(sys.argv[2])\n"
                           "b = [n[:-4] for n in e.namelist() if n.endswith('.shp')][0]\n"
                           "s = shapefile.Reader(shp=io.BytesIO(e.read(b + '.shp')), shx=io.BytesIO(e.read(b + '.shx')),\n"
                           "                     dbf=io.BytesIO(e.read(b + '.dbf')))\n"
                           "got = [pt for sh in s.shapes() for pt in sh.points]\n"
                           "worst = max(min(max(abs(x - a), abs(y - c)) for a, c in want) for x, y in got)\n"
                           "missing = [w for w in want if min(max(abs(x - w[0]), abs(y - w[1])) for x, y in got) > 1e-7]\n"
                           "print(json.dumps({'worst': worst, 'missing': len(missing), 'got': len(got)}))\n"),
            {archive, path, theme});
        QVERIFY2(r.ok(), r.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QVERIFY(o["got"].toInt() > 4);
        QVERIFY2(o["worst"].toDouble() <= 1e-7, r.out.constData());
        QCOMPARE(o["missing"].toInt(), 0);
    }

    // A closed outline that fills nothing crosses nowhere, so the check list passes it; GDAL calls
    // the polygon written for it invalid, and the status line names it.
    void ringFillingNothingNamed_data()
    {
        QTest::addColumn<ZavriRing>("ring");
        QTest::newRow("out and back") << ZavriRing{{E0, N0}, {E0 + 100, N0}, {E0 + 150, N0 + 60}, {E0 + 100, N0}, {E0, N0}};
        ZavriRing twice;
        for (int i = 0; i <= 20; ++i) {
            const double a = 2 * M_PI * i / 10;
            twice << QPointF(E0 + 300 * std::cos(a), N0 + 300 * std::sin(a));
        }
        QTest::newRow("the same outline traced twice") << twice;
    }

    void ringFillingNothingNamed()
    {
        QFETCH(ZavriRing, ring);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder().zone(23).current("Lotes").polygon("Lotes", ring).polygon("Lotes", square(1000)).build());
        qApp->setProperty("zavridaExportarCamada", QStringLiteral("Lotes"));
        host.answerDialog([&](QDialog& d) {
            d.findChild<QComboBox*>("carCrs")->setCurrentIndex(1);
            d.findChild<QPushButton*>("carExportButton")->click();
        });
        const QString path = dir_.filePath(QStringLiteral("Lotes.zip"));
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QCOMPARE(host.statusMessages().size(), 1);
        const QString status = host.statusMessages().first();
        QVERIFY2(status.endsWith(QStringLiteral("(SIRGAS 2000 / UTM 23S). Atenção: o polígono 1 não encerra área "
                                                "(contorno que volta sobre si) — o CAR pode recusar.")),
                 qPrintable(status));
        const QJsonObject z = readBack(path);
        QVERIFY(!z.isEmpty());
        QVERIFY2(!z["valid"].toBool(), "GDAL finds the polygon that fills nothing invalid");
    }

    // What leaves the drawing as a polygon with holes: every layer of the registry's own archive
    // imported (the native vegetation's keyhole ring among them), a consolidated area with
    // islands, and an APP strip round a river loop that leaves a hole, each exported through the
    // dialog; GDAL finds every written polygon valid, pyshp reads holes as counter-clockwise
    // parts, and the checks the dialog showed agree.
    void polygonsWithHolesLeaveValid_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<int>("holes");
        Standin::SettingsFolder settings;
        Standin::Host host;
        importSample(host);
        QStringList layers;
        ZavriDesenho* drawing = host.activeDrawing();
        for (int i = 0; i < drawing->entityCount(); ++i) {
            const QString l = drawing->entityLayer(i);
            if (!layers.contains(l) && ShpExport::countPolygons(poligonosDoCar(drawing, 1, l)) > 0)
                layers << l;
        }
        QVERIFY(layers.size() >= 3);
        for (const QString& l : layers)
            QTest::newRow(qPrintable(l)) << l << (l == QStringLiteral("CAR - VEGETACAO_NATIVA") ? 1 : -1);
        QTest::newRow("consolidated area with islands") << QStringLiteral("Consolidada") << 3;
        QTest::newRow("APP strip round a river loop") << QStringLiteral("APP") << 1;
        QTest::newRow("a hole's corner a millimetre inside the south side") << QStringLiteral("Furo") << 1;
    }

    void polygonsWithHolesLeaveValid()
    {
        QFETCH(QString, layer);
        QFETCH(int, holes);
        Standin::SettingsFolder settings;
        Standin::Host host;
        if (layer.startsWith(QLatin1String("CAR - "))) {
            importSample(host);
        } else if (layer == QLatin1String("Consolidada")) {
            // Two islands meeting at a corner and one apart, as Área Consolidada writes its pieces.
            const QVector<Consolidada::Pedaco> pieces = Consolidada::calcular(
                {square(0, 0, 1000)}, {square(200, 200, 100), square(300, 300, 100), square(600, 150, 80)}, {}, 0);
            QCOMPARE(pieces.size(), 1);
            Geometria::Rings form;
            for (const Consolidada::Pedaco& p : pieces)
                for (int i = 0; i < p.aneis.size(); ++i)
                    form << ((Geometria::signedArea(p.aneis[i]) > 0) == (i == 0)
                                 ? p.aneis[i]
                                 : Geometria::Ring(p.aneis[i].rbegin(), p.aneis[i].rend()));
            DrawingBuilder b;
            b.zone(23).current(layer);
            for (const Geometria::Ring& r : Geometria::keyholed(form))
                b.polygon(layer, r);
            host.openDrawing(b.build());
        } else if (layer == QLatin1String("Furo")) {
            // The south side, 800 m long and straight in metres, bows away from its straight line
            // in degrees by some 5 mm, past the corner a millimetre above it.
            DrawingBuilder b;
            b.zone(23).current(layer);
            b.polygon(layer, Geometria::keyholed({square(0, 0, 800), holeUnder(800, 1e-3)}).value(0));
            host.openDrawing(b.build());
        } else {
            // A river running round a 200 m loop: its 30 m strip closes round a hole.
            ZavriRing river;
            for (int i = 0; i <= 70; ++i) {
                const double a = 2 * M_PI * i / 64;
                river << QPointF(E0 + 500 + 100 * std::cos(a), N0 + 500 + 100 * std::sin(a) + i * 0.5);
            }
            DrawingBuilder b;
            b.zone(23).current(layer);
            for (const Geometria::Ring& r : RoadBuffer::roundBuffer(river, 30))
                b.polygon(layer, r);
            host.openDrawing(b.build());
        }
        qApp->setProperty("zavridaExportarCamada", layer);
        QString checks;
        int count = 0;
        host.answerDialog([&](QDialog& d) {
            checks = d.findChild<QLabel*>("carChecks")->text();
            const QString item = d.findChild<QComboBox*>("carSource")->currentText();
            count = item.section(QStringLiteral("— "), 1).section(' ', 0, 0).toInt();
            d.findChild<QPushButton*>("carExportButton")->click();
        });
        const QString path = dir_.filePath(asciiFileName(layer) + QStringLiteral(".zip"));
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QVERIFY2(checks.endsWith(QStringLiteral("<br>✔ sem sobreposição nem cruzamento")), qPrintable(checks));
        const QJsonObject z = readBack(path);
        const QString base = [&z]() {
            const QString shp = z["names"].toArray().first().toString();
            return shp.left(shp.size() - 4);
        }();
        checkArchive(z, base, 5, count);
        if (holes >= 0) {
            int found = 0;
            for (const QJsonValue& h : z["holes"].toArray())
                found += h.toInt();
            QCOMPARE(found, holes);
        }
    }

    // A registry archive whose holes touch: two holes meeting at a corner (AREA_IMOVEL), two
    // side by side along a shared side (APP), a hole touching the outer ring inside its side
    // (ARL), and holes that all but touch, a corner one double off a side of a kilometre
    // (AREA_POUSIO: inside the outer ring's north side; VEGETACAO_NATIVA: below another hole's
    // south side), where the side drawn in metres, straight, passes the corner millimetres away on
    // the wrong hand unless the corner is one of its vertices. Imported and exported again, in
    // degrees or in the drawing's metres, every theme passes the checks and leaves as one valid
    // polygon, outer ring and holes, with no part of zero area.
    void touchingHolesRoundTrip_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("holes");
        QTest::addColumn<bool>("utm");
        QTest::newRow("holes meeting at a corner") << QStringLiteral("AREA_IMOVEL") << 2 << false;
        QTest::newRow("holes side by side") << QStringLiteral("APP") << -1 << false;
        QTest::newRow("a hole touching the outer ring") << QStringLiteral("ARL") << 1 << false;
        QTest::newRow("a hole's corner a double inside the outer ring") << QStringLiteral("AREA_POUSIO") << 1 << false;
        QTest::newRow("a hole's corner a double inside the outer ring, UTM") << QStringLiteral("AREA_POUSIO") << 1 << true;
        QTest::newRow("a hole's corner a double off another hole") << QStringLiteral("VEGETACAO_NATIVA") << 2 << false;
        QTest::newRow("a hole's corner a double off another hole, UTM") << QStringLiteral("VEGETACAO_NATIVA") << 2 << true;
    }

    void touchingHolesRoundTrip()
    {
        QFETCH(QString, theme);
        QFETCH(int, holes);
        QFETCH(bool, utm);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder().zone(23).build());
        host.answerOpenFile(TestTools::sourcePath("tests/car/data/holes-touching.car"));
        verdantiImportarCar(&host);
        const QString layer = QStringLiteral("CAR - ") + theme;
        QString checks;
        host.answerDialog([&](QDialog& d) {
            auto* source = d.findChild<QComboBox*>("carSource");
            source->setCurrentIndex(source->findData(QStringList{"layer", layer}));
            QCOMPARE(source->currentData().toStringList().value(1), layer);
            checks = d.findChild<QLabel*>("carChecks")->text();
            d.findChild<QComboBox*>("carCrs")->setCurrentIndex(utm ? 1 : 0);
            d.findChild<QPushButton*>("carExportButton")->click();
        });
        const QString path = dir_.filePath(QStringLiteral("touching-%1%2.zip").arg(theme, utm ? "-utm" : ""));
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QVERIFY2(checks.endsWith(QStringLiteral("<br>✔ sem sobreposição nem cruzamento")), qPrintable(checks));
        const QJsonObject z = readBack(path);
        const QString shp = z["names"].toArray().first().toString();
        checkArchive(z, shp.left(shp.size() - 4), 5, 1);
        // One outer ring and its holes: a zero-area part would be a second outer ring.
        const int parts = z["parts"].toArray().first().toInt();
        const int found = z["holes"].toArray().first().toInt();
        QCOMPARE(parts - found, 1);
        if (holes >= 0)
            QCOMPARE(found, holes);
    }

    // An 800 m square whose notch from the north reaches within 2 µm of its own south side, which
    // bows past the notch's tip by millimetres once converted: a ring cannot share its own point,
    // and in degrees it would cross itself. Refused with the reason, and no file.
    void invalidInDegreesRefused()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        const QString layer = QStringLiteral("Furo");
        DrawingBuilder b;
        b.zone(23).current(layer);
        b.polygon(layer, {{E0, N0}, {E0 + 800, N0}, {E0 + 800, N0 + 800}, {E0 + 400.3, N0 + 2e-6}, {E0, N0 + 800}, {E0, N0}});
        host.openDrawing(b.build());
        qApp->setProperty("zavridaExportarCamada", layer);
        host.answerDialog([](QDialog& d) { d.findChild<QPushButton*>("carExportButton")->click(); });
        const QString path = dir_.filePath(QStringLiteral("invalid-in-degrees.zip"));
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QVERIFY(!QFile::exists(path));
        QVERIFY(host.statusMessages().isEmpty());
        QCOMPARE(host.log().count("endCommand"), 0);
        QCOMPARE(host.prompts().last().kind, QStringLiteral("messageBox"));
        QCOMPARE(host.prompts().last().text,
                 QStringLiteral("O polígono 1 fica inválido em coordenadas geográficas: seus anéis passam tão perto "
                                "um do outro que se cruzam na conversão para graus. Afaste os anéis ou exporte em UTM."));
    }

    // Vertices no drawing can hold (beyond 1e9 m, here the doubles' own limit) are dropped as every
    // command drops them, and said, before the checks or the writer see them.
    void absurdVerticesDropped()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        ZavriRing huge = square();
        huge.insert(2, QPointF(1e308, -1e308));
        huge.insert(4, QPointF(-1e308, 1e308));
        host.openDrawing(DrawingBuilder().zone(23).polygon("Pasto", huge).current("Pasto").build());
        QString checks;
        host.answerDialog([&](QDialog& d) {
            checks = d.findChild<QLabel*>("carChecks")->text();
            d.findChild<QPushButton*>("carExportButton")->click();
        });
        const QString path = dir_.filePath("pasto.zip");
        host.answerSaveFile(path);
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QVERIFY2(checks.contains(verdantiAvisoDanificados(1).toHtmlEscaped()), qPrintable(checks));
        QVERIFY(host.statusMessages().value(0).endsWith(verdantiAvisoDanificados(1) + QLatin1Char('.')));
        checkArchive(readBack(path), "Area_do_Imovel", 5, 1);
    }

    // The same on the lines path: the far vertex leaves the line, and the status line says so.
    void absurdVerticesDroppedFromLines()
    {
        qApp->setProperty("zavridaExportarCamada", "Córrego");
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder()
                             .zone(23)
                             .line("Córrego", {{E0, N0}, {E0 + 50, N0 + 20}, {1e308, 1e308}, {E0 + 90, N0 + 30}})
                             .build());
        QStringList seen;
        const QString path = dir_.filePath("corrego.zip");
        exportLinesInUtm(host, path, &seen);
        QCOMPARE(host.statusMessages(),
                 QStringList{QStringLiteral("Exportar SHP: 1 linha(s) da camada “Córrego” em %1 (SIRGAS 2000 / UTM 23S). %2")
                                 .arg(QDir::toNativeSeparators(path), verdantiAvisoDanificados(1))});
        const QJsonObject z = readBack(path);
        checkArchive(z, "Corrego", 3, 1);
    }

    void refusals()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        verdantiExportarCar(&host);
        QCOMPARE(host.prompts().size(), 1);
        QCOMPARE(host.prompts()[0].text, QStringLiteral("Abra um desenho com os polígonos primeiro."));
        QVERIFY(host.prompts()[0].parentWasNull);
        QCOMPARE(host.log().count("endCommand"), 0);
    }

    // A writer failure is shown with the writer's own text and does not end the command.
    void writeFailure()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(DrawingBuilder().zone(23).polygon("Perímetro", square()).build());
        host.answerDialog([](QDialog& d) { d.findChild<QPushButton*>("carExportButton")->click(); });
        QDir(dir_.path()).mkdir("pasta.zip");
        host.answerSaveFile(dir_.filePath("pasta.zip"));
        verdantiExportarCar(&host);
        noAnswerLeft(host);
        QCOMPARE(host.prompts().last().kind, QStringLiteral("messageBox"));
        QVERIFY2(host.prompts().last().text.startsWith("Não foi possível criar o arquivo"),
                 qPrintable(host.prompts().last().text));
        QCOMPARE(host.log().count("endCommand"), 0);
        QVERIFY(host.statusMessages().isEmpty());
    }
};

QTEST_MAIN(TestExportarCar)
#include "tst_exportarcar.moc"
