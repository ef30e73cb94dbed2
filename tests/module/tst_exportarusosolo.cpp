// The Exportar Uso do Solo para SIG command through the stand-in host, with its dialog's
// real modal loop: the refusals, the zone question, the dialog and its summary, the
// remembered choices, the file names, the question before a derived file replaces another,
// failing writes, and the written files read back by GDAL and pyshp.
#include "standin/DrawingBuilder.h"
#include "landuse/LandTable.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "TestTools.h"
#include "module/VerdantiComandos.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using Standin::DrawingBuilder;

namespace {

// Corner of the test farm in UTM metres. Easting 500000 lies on a zone's central meridian, so in
// zone 23 the corner falls on 45° W; the longitude bounds in bothFilesRead_data count on that.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// Compared with the title of the dialog, the message boxes, the save dialog and both questions, so
// a change of the command's title is made here once.
const QString kTitle = QStringLiteral("Exportar Uso do Solo para SIG");

// A 1200 ha perimeter, two native-vegetation rings, three pasture rings and, on request,
// open lines on the pasture layer and extra feature rows of the table configuration.
DrawingBuilder farm(int zone = 23, int openLines = 0, const QVector<LandTable::OtherRow>& extraRows = {})
{
    // The builder is handed back unbuilt, so a test can still add to it before calling build().
    // Zone 0 leaves the drawing without a zone, which zoneQuestion uses to make the command ask.
    DrawingBuilder b;
    b.zone(zone);
    b.rect("Perimetro", E0, N0, 12000, 1000);
    b.rect("Vegetação Nativa", E0 + 100, N0 + 100, 300, 200);
    b.rect("Vegetação Nativa", E0 + 500, N0 + 100, 100, 50);
    // Steps of 300 m with rings 250 m wide leave 50 m between neighbours, so the three pastures
    // stay separate polygons.
    for (int i = 0; i < 3; ++i)
        b.rect("Pasto", E0 + 1000 + 300 * i, N0 + 100, 250, 400);
    // Each line has three vertices and ends at E0 + 5100, while it starts at E0 + 5000 + 10 * i.
    // With the small counts used here the two ends never meet, so the line stays open and must be
    // counted as ignored.
    for (int i = 0; i < openLines; ++i)
        b.line("Pasto", {{E0 + 5000 + 10 * i, N0}, {E0 + 5000 + 10 * i, N0 + 500}, {E0 + 5100, N0 + 500}});
    // The rows are added to the default configuration, which keeps the usual features in front of
    // them. Each layer they name gets one square of 100 x 100 m, which is the 1,0000 ha the
    // summaries expect. The squares of several rows lie on the same spot, and each still counts in
    // full for its own feature. Without extra rows nothing is stored.
    if (!extraRows.isEmpty()) {
        LandTable::Config config;
        config.others += extraRows;
        b.json("gerarTabela", config.toJson());
        for (const LandTable::OtherRow& row : extraRows)
            for (const QString& layer : row.layers)
                b.rect(layer, E0 + 8000, N0 + 100, 100, 100);
    }
    return b;
}


// Local drawing metres (x east, y north from the farm's corner) at UTM magnitudes, closed.
ZavriRing at(std::initializer_list<QPointF> local)
{
    ZavriRing r;
    for (const QPointF& p : local)
        r << QPointF(E0 + p.x(), N0 + p.y());
    // Closing repeats the first vertex, so the list must not be empty. Four given corners become a
    // ring of five points.
    r << r.first();
    return r;
}

// A regular polygon of `sides` vertices run round `turns` times over the same vertices, closed
// once at the end.
ZavriRing traced(QPointF centre, double radius, int sides, int turns)
{
    // One lap is computed once and appended `turns` times, so the repeated vertices are equal to
    // the last bit. With 10 sides and 2 turns the ring has 21 points, and every place inside is
    // enclosed twice, which the even-odd rule leaves unfilled. At least one side and one turn are
    // needed, since the ring is closed with its first point.
    ZavriRing lap;
    for (int i = 0; i < sides; ++i) {
        const double t = 2 * M_PI * i / sides;
        lap << QPointF(E0 + centre.x() + radius * std::cos(t), N0 + centre.y() + radius * std::sin(t));
    }
    ZavriRing r;
    for (int k = 0; k < turns; ++k)
        r << lap;
    r << r.first();
    return r;
}

// A five-pointed star drawn as one outline, each vertex joined to the next but one.
ZavriRing pentagram(QPointF centre, double radius)
{
    // The index 2 * i % 5 runs 0, 2, 4, 1, 3 in steps of 72° from the top, giving the angles 90°,
    // 234°, 18°, 162° and 306°. The outline goes round the middle pentagon twice, so by the
    // even-odd rule only the five points are filled and the middle is a hole.
    ZavriRing r;
    for (int i = 0; i < 5; ++i) {
        const double t = M_PI / 2 + 2 * M_PI * (2 * i % 5) / 5;
        r << QPointF(E0 + centre.x() + radius * std::cos(t), N0 + centre.y() + radius * std::sin(t));
    }
    r << r.first();
    return r;
}

// Rings of random vertices in cells of their own, so they cross themselves but never each other.
QVector<ZavriRing> randomCrossingRings(quint32 seed, int count)
{
    // A fixed seed gives the same rings on each run, so a failing ring can be reproduced.
    QRandomGenerator rng(seed);
    QVector<ZavriRing> out;
    for (int k = 0; k < count; ++k) {
        // Cells stand 300 m apart, five to a row, and the vertices stay within the first 280 m of
        // a cell, which leaves a gap of at least 20 m. Twelve rings fill cells up to 3480 m east
        // and 2880 m north, inside the 4000 m perimeter the test draws round them.
        const double x0 = 2000 + 300 * (k % 5), y0 = 2000 + 300 * (k / 5);
        ZavriRing r;
        // Between 5 and 12 vertices, as the upper bound of bounded() is excluded.
        const int n = 5 + rng.bounded(8);
        for (int i = 0; i < n; ++i)
            r << QPointF(E0 + x0 + rng.bounded(280.0), N0 + y0 + rng.bounded(280.0));
        r << r.first();
        out << r;
    }
    return out;
}

// A ring together with the drawing layer it goes on. Lists of these form the data column of
// filesHoldWhatTheTableCounts, and their order in the list is the order in which the features are
// later compared.
struct Drawn {
    QString layer;
    ZavriRing ring;
};
using DrawnList = QVector<Drawn>;

// Warning mark exactly as the summary's rich text writes it. The tests compare whole strings, so
// the colour and the quotes in it matter.
QString span() { return QStringLiteral("<span style='color:#b26a00'>⚠</span>"); }

// Every entry of a folder, hidden ones (temporary files) included.
QStringList entries(const QString& folder)
{
    // Sorted by name, so the lists compared with it must be in that order too. A folder that does
    // not exist gives an empty list, the same as an empty folder.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs a Python script and returns the JSON it prints, whether array or object.
QJsonValue pyJson(const QString& code, const QStringList& args)
{
    const TestTools::ToolRun r = TestTools::runPython(code, args);
    if (!r.ok())
        qWarning().noquote() << r.exitCode << r.err;
    const QJsonDocument d = QJsonDocument::fromJson(r.out);
    // A failed script or unreadable output ends as an empty object, which toArray() turns into an
    // empty array. The failure is only logged here; the test then fails on the size or the values
    // it compares.
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

// Feature layers of a GeoPackage as GDAL reads them: table, feature count, EPSG code, feature names.
QJsonArray gpkgLayers(const QString& path)
{
    // Collecting the names reads the layer to its end, so reading is reset before the first
    // feature is fetched for `x`, the smallest x of its envelope. The names form a set: a single
    // name in the result means that all features of the table carry it. A table without features
    // makes the script fail and the result empty.
    return pyJson(QStringLiteral("import sys, json\n"
                                 "from osgeo import ogr\n"
                                 "ogr.UseExceptions()\n"
                                 "ds = ogr.Open(sys.argv[1])\n"
                                 "out = []\n"
                                 "for i in range(ds.GetLayerCount()):\n"
                                 "    l = ds.GetLayer(i)\n"
                                 "    if l.GetGeomType() == ogr.wkbNone: continue  # the style table\n"
                                 "    names = sorted({f.GetField('feicao') for f in l})\n"
                                 "    l.ResetReading()\n"
                                 "    first = l.GetNextFeature()\n"
                                 "    x = first.GetGeometryRef().GetEnvelope()[0]\n"
                                 "    out.append({'table': l.GetName(), 'count': l.GetFeatureCount(),\n"
                                 "                'epsg': l.GetSpatialRef().GetAuthorityCode(None),\n"
                                 "                'feicao': names, 'x': x})\n"
                                 "print(json.dumps(out))\n"),
                  {path})
        .toArray();
}

// The shapefiles of a ZIP as pyshp reads them, by base name, and the entry names.
QJsonObject zipLayers(const QString& path)
{
    // The three parts of a shapefile are looked up by the base name of the .shp, so a missing .shx
    // or .dbf makes the script fail instead of passing unseen. The field list skips its first
    // entry, pyshp's deletion flag. `x` is the smallest x of the first shape, as in gpkgLayers.
    return pyJson(QStringLiteral("import sys, json, zipfile, io, shapefile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "out = {}\n"
                                 "for n in z.namelist():\n"
                                 "    if not n.endswith('.shp'): continue\n"
                                 "    b = n[:-4]\n"
                                 "    r = shapefile.Reader(shp=io.BytesIO(z.read(b + '.shp')),\n"
                                 "        shx=io.BytesIO(z.read(b + '.shx')), dbf=io.BytesIO(z.read(b + '.dbf')),\n"
                                 "        encoding='utf-8')\n"
                                 "    out[b] = {'count': len(r), 'fields': [f[0] for f in r.fields[1:]],\n"
                                 "              'feicao': sorted({rec['feicao'] for rec in r.records()}),\n"
                                 "              'x': r.shape(0).bbox[0]}\n"
                                 "print(json.dumps({'names': z.namelist(), 'layers': out}))\n"),
                  {path})
        .toObject();
}

// Finds the summary by its explicit rich-text format, as it is not looked up by an object name.
// The captions and the note must therefore keep another format, or the first match could be the
// wrong label.
QLabel* summaryLabel(QDialog& d)
{
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->textFormat() == Qt::RichText)
            return l;
    return nullptr;
}

}  // namespace

// Lets the list be a QtTest data column. The macro specialises a Qt template, so it has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DrawnList)

class TestExportarUsoSolo : public QObject {
    Q_OBJECT

private:
    // Picks the format and coordinates in the dialog and presses "Exportar...".
    static void choose(Standin::Host& host, int format, int crs)
    {
        // The answer is queued here and runs later, when the command opens its dialog, so the two
        // indexes are captured by value. Formats are 0 GeoPackage, 1 zipped shapefile, 2 both;
        // coordinates are 0 UTM, 1 degrees.
        host.answerDialog([format, crs](QDialog& d) {
            d.findChild<QComboBox*>("landUseFormat")->setCurrentIndex(format);
            d.findChild<QComboBox*>("landUseCrs")->setCurrentIndex(crs);
            d.findChild<QPushButton*>("landUseExport")->click();
        });
    }

    // An answer left in the queue means the command skipped a dialog or question the test had
    // prepared for. QVERIFY2 returns from this helper only: the failure is recorded, but the
    // calling test runs on.
    static void noAnswerLeft(const Standin::Host& host)
    {
        QVERIFY2(host.unusedAnswers().isEmpty(), qPrintable(host.unusedAnswers().join('\n')));
    }

    // Kinds in the order shown. The export dialog itself is not among them, since it runs through
    // execDialog; message boxes and the save dialog are.
    static QStringList promptKinds(const Standin::Host& host)
    {
        QStringList out;
        for (const Standin::Prompt& p : host.prompts())
            out << p.kind;
        return out;
    }

private slots:
    // The last three columns describe the drawing and the expected message. With no drawing,
    // `layerOn` and `closed` have no effect.
    void refused_data()
    {
        QTest::addColumn<bool>("withDrawing");
        QTest::addColumn<bool>("layerOn");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("text");
        // One message covers both an open line and a layer that is off, because neither leaves a
        // closed polygon to export.
        const QString noLayer = QStringLiteral(
            "Nenhum polígono fechado nas camadas das feições (ligadas).\n\nDesenhe com PL … C nas camadas Perimetro, "
            "Vegetação Nativa, Pasto... (o Gerar Tabela cria as camadas).");
        QTest::newRow("no drawing") << false << true << true << QStringLiteral("Abra um desenho primeiro.");
        QTest::newRow("only an open polyline") << true << true << false << noLayer;
        QTest::newRow("closed polygon on a switched-off layer") << true << false << true << noLayer;
    }

    void refused()
    {
        QFETCH(bool, withDrawing);
        QFETCH(bool, layerOn);
        QFETCH(bool, closed);
        QFETCH(QString, text);
        Standin::SettingsFolder settings;
        Standin::Host host;
        if (withDrawing) {
            DrawingBuilder b;
            // The layer is declared with its on/off state before anything is drawn on it.
            b.zone(23).layer("Perimetro", Qt::red, layerOn);
            if (closed)
                b.rect("Perimetro", E0, N0, 1000, 1000);
            else
                b.line("Perimetro", {{E0, N0}, {E0 + 1000, N0}, {E0 + 1000, N0 + 1000}});
            host.openDrawing(b.build());
        }
        verdantiExportarUsoSolo(&host);
        // A refusal is one message box without a parent, and the command stops there.
        QCOMPARE(promptKinds(host), QStringList{"messageBox"});
        QVERIFY(host.prompts()[0].parentWasNull);
        QCOMPARE(host.prompts()[0].title, kTitle);
        QCOMPARE(host.prompts()[0].text, text);
        const QStringList ops = host.log().ops();
        // A refused command does not call endCommand, unlike a cancelled one. The zone is not even
        // read: the polygons are looked for first, so a user with nothing to export is not
        // troubled with the zone question. The settings file stays empty as well.
        QVERIFY(!ops.contains("endCommand"));
        QVERIFY(!ops.contains("execDialog"));
        QVERIFY(!ops.contains("utmZone"));
        QVERIFY(settings.hostIniText().isEmpty());
    }

    // Checks the dialog from inside its modal loop, then leaves it by the cancel button. The
    // settings folder is fresh, so the selected entries are the defaults.
    void dialog()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(farm().build());
        host.answerDialog([&host](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("landUseExportDialog"));
            QCOMPARE(d.windowTitle(), kTitle);
            QCOMPARE(d.minimumWidth(), 500);
            QCOMPARE(d.parentWidget(), static_cast<QWidget*>(host.window()));
            QVERIFY(d.isModal());

            auto* layout = qobject_cast<QVBoxLayout*>(d.layout());
            QVERIFY(layout);
            // From top to bottom the layout holds the form, the summary, the note and the button
            // box; the indexes 0 to 3 below rely on this order.
            QCOMPARE(layout->count(), 4);
            auto* form = qobject_cast<QFormLayout*>(layout->itemAt(0)->layout());
            QVERIFY(form);
            QCOMPARE(form->rowCount(), 2);
            auto caption = [form](int row) {
                return qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
            };
            QCOMPARE(caption(0), QStringLiteral("Formato:"));
            QCOMPARE(caption(1), QStringLiteral("Coordenadas:"));
            auto* format = qobject_cast<QComboBox*>(form->itemAt(0, QFormLayout::FieldRole)->widget());
            auto* crs = qobject_cast<QComboBox*>(form->itemAt(1, QFormLayout::FieldRole)->widget());
            QVERIFY(format && crs);
            QCOMPARE(format->objectName(), QStringLiteral("landUseFormat"));
            QCOMPARE(crs->objectName(), QStringLiteral("landUseCrs"));
            QStringList items;
            for (int i = 0; i < format->count(); ++i)
                items << format->itemText(i);
            QCOMPARE(items, (QStringList{"GeoPackage (.gpkg) — recomendado", "Shapefile (.shp em .zip)", "Os dois"}));
            items.clear();
            for (int i = 0; i < crs->count(); ++i)
                items << crs->itemText(i);
            // The first entry names the zone of the drawing, here 23, and so changes with the
            // drawing; zoneQuestion checks it for an answered zone.
            QCOMPARE(items, (QStringList{"SIRGAS 2000 / UTM 23S (fuso do desenho)", "SIRGAS 2000 geográficas (graus)"}));
            QCOMPARE(format->currentIndex(), 0);
            QCOMPARE(crs->currentIndex(), 0);

            auto* summary = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
            QVERIFY(summary);
            QCOMPARE(summary->textFormat(), Qt::RichText);
            QVERIFY(summary->wordWrap());
            QCOMPARE(summary->styleSheet(),
                     QStringLiteral("QLabel{background:palette(base);border:1px solid palette(mid);padding:6px 8px;}"));
            auto* note = qobject_cast<QLabel*>(layout->itemAt(2)->widget());
            QVERIFY(note);
            QVERIFY(note->wordWrap());
            QCOMPARE(note->text(),
                     QStringLiteral("Uma camada por feição, com os atributos feicao, area_m2, area_ha e perc_imovel (% "
                                    "do Perímetro). No GeoPackage as cores vão junto: o programa de SIG abre o mapa já "
                                    "colorido. Mesmas linhas e camadas do Gerar Tabela (só polígonos fechados das "
                                    "camadas ligadas). Comando digitável: EXPUSO."));

            auto* box = qobject_cast<QDialogButtonBox*>(layout->itemAt(3)->widget());
            QVERIFY(box);
            QCOMPARE(box->buttons().size(), 2);
            auto* exportButton = d.findChild<QPushButton*>("landUseExport");
            QVERIFY(exportButton);
            QCOMPARE(exportButton->text(), QStringLiteral("Exportar..."));
            QCOMPARE(box->buttonRole(exportButton), QDialogButtonBox::AcceptRole);
            QVERIFY(exportButton->isDefault());
            // The cancel button is found as the other one of the two, since only the export button
            // is looked up by name.
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b != exportButton)
                    cancel = b;
            QCOMPARE(cancel->text(), QStringLiteral("Cancelar"));
            QCOMPARE(box->buttonRole(cancel), QDialogButtonBox::RejectRole);
            cancel->click();
        });
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        // The log is compared from the zone lookup on, which leaves out the calls made while the
        // drawing is read. As the zone is set, no askUtmZone appears between the lookup and the
        // dialog, and cancelling still ends the command.
        QCOMPARE(host.log().ops().mid(host.log().ops().indexOf("utmZone")),
                 (QStringList{"utmZone", "mainWindow", "execDialog", "endCommand"}));
        QVERIFY(host.prompts().isEmpty());
        QVERIFY(host.statusMessages().isEmpty());
        // A cancelled dialog stores nothing.
        QVERIFY(!settings.hostIniText().contains("UsoSIG"));
    }

    void summary_data()
    {
        QTest::addColumn<int>("openLines");
        QTest::addColumn<QVector<LandTable::OtherRow>>("rows");
        QTest::addColumn<QString>("text");
        // Numbers use a dot for thousands, a comma for decimals and four decimals. The perimeter
        // is 12000 x 1000 m = 1200 ha, the vegetation 300 x 200 + 100 x 50 = 65000 m² = 6.5 ha,
        // and the pasture 3 x 250 x 400 m = 30 ha.
        const QString base = QStringLiteral(
            "✔ Perimetro: 1 polígono(s) — 1.200,0000 ha<br>✔ Vegetação Nativa: 2 polígono(s) — 6,5000 ha<br>"
            "✔ Pasto: 3 polígono(s) — 30,0000 ha");
        QTest::newRow("layers only") << 0 << QVector<LandTable::OtherRow>() << base;
        QTest::newRow("open lines ignored")
            << 4 << QVector<LandTable::OtherRow>() << base + "<br>" + span() + " 4 polilinha(s) aberta(s) ignorada(s)";
        QTest::newRow("markup in a feature name is shown, not rendered")
            << 0 << QVector<LandTable::OtherRow>{{"<b>Soja</b> & Milho", {"Soja"}}}
            << base + "<br>✔ &lt;b&gt;Soja&lt;/b&gt; &amp; Milho: 1 polígono(s) — 1,0000 ha";
        // Table names are compared without regard to case. `<Pasto>` loses its brackets and
        // clashes with Pasto, so it becomes Pasto_2; `pasto` clashes with Pasto, its next choice
        // pasto_2 clashes with Pasto_2, and it ends as pasto_3 in its own spelling. The summary
        // still shows the feature names as typed, and the open lines are told before the renamed
        // tables.
        QTest::newRow("renamed tables listed")
            << 1 << QVector<LandTable::OtherRow>{{"<Pasto>", {"Pasto Sul"}}, {"pasto", {"Pasto Norte"}}}
            << base + "<br>✔ &lt;Pasto&gt;: 1 polígono(s) — 1,0000 ha<br>✔ pasto: 1 polígono(s) — 1,0000 ha<br>" + span()
                   + " 1 polilinha(s) aberta(s) ignorada(s)<br>" + span()
                   + " &lt;Pasto&gt; renomeada para Pasto_2 (nome já usado por outra feição)<br>" + span()
                   + " pasto renomeada para pasto_3 (nome já usado por outra feição)";
    }

    void summary()
    {
        QFETCH(int, openLines);
        QFETCH(QVector<LandTable::OtherRow>, rows);
        QFETCH(QString, text);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(farm(23, openLines, rows).build());
        // Stays empty if the dialog has no summary label, and the comparison at the end then
        // fails.
        QString shown;
        host.answerDialog([&shown](QDialog& d) {
            if (QLabel* l = summaryLabel(d))
                shown = l->text();
            d.reject();
        });
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(shown, text);
    }

    // Cancelling is tried at both places where the user can back out: in the export dialog and in
    // the save dialog after it.
    void cancelled_data()
    {
        QTest::addColumn<bool>("saveDialogReached");
        QTest::newRow("dialog cancelled") << false;
        QTest::newRow("save dialog cancelled") << true;
    }

    void cancelled()
    {
        QFETCH(bool, saveDialogReached);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        Standin::Host host;
        host.openDrawing(farm().build());
        if (saveDialogReached) {
            // Both choices differ from the defaults 0 and 0, so finding them in the settings
            // proves that they were stored.
            choose(host, 2, 1);
            host.answerSaveFile({});
        } else {
            host.answerDialog([](QDialog& d) { d.reject(); });
        }
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(host.log().ops().constLast(), QStringLiteral("endCommand"));
        // Exactly one call, and it is the last one: cancelling in either dialog must end the
        // command once and not twice.
        QCOMPARE(host.log().count("endCommand"), 1);
        QVERIFY(host.statusMessages().isEmpty());
        QVERIFY(entries(out.path()).isEmpty());
        // The choice is stored once the dialog is accepted, whatever the save dialog does.
        QSettings ini(settings.hostIniPath(), QSettings::IniFormat);
        // The key exists only in the row that got past the export dialog.
        QCOMPARE(ini.contains("UsoSIG/formato"), saveDialogReached);
        if (saveDialogReached) {
            QCOMPARE(ini.value("UsoSIG/formato").toInt(), 2);
            QCOMPARE(ini.value("UsoSIG/graus").toString(), QStringLiteral("true"));
        }
    }

    // The chosen name fits the format of its row, so no question about a derived file comes up in
    // the empty folder.
    void choicesRemembered_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("crs");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("GeoPackage in UTM") << 0 << 0 << "a.gpkg";
        QTest::newRow("shapefile in degrees") << 1 << 1 << "a_shp.zip";
        QTest::newRow("both in degrees") << 2 << 1 << "a.gpkg";
        QTest::newRow("both in UTM") << 2 << 0 << "a.gpkg";
    }

    void choicesRemembered()
    {
        QFETCH(int, format);
        QFETCH(int, crs);
        QFETCH(QString, chosen);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        // Whatever was stored before is replaced.
        {
            // The inner block destroys this QSettings, which writes the values to disk before the
            // command reads them.
            QSettings ini(settings.hostIniPath(), QSettings::IniFormat);
            // The seed 2 - format swaps 0 and 2 and leaves 1 as it is, while `graus` is seeded
            // with the opposite of the choice. Each row thus has at least one stored value that
            // the export must change.
            ini.setValue("UsoSIG/formato", 2 - format);
            ini.setValue("UsoSIG/graus", crs == 0);
        }
        Standin::Host host;
        host.openDrawing(farm().build());
        choose(host, format, crs);
        host.answerSaveFile(out.filePath(chosen));
        verdantiExportarUsoSolo(&host);
        QCOMPARE(host.statusMessages().size(), 1);

        // A combo box gives -1 when nothing is selected, so -2 can only mean that the second
        // dialog did not open.
        int shownFormat = -2, shownCrs = -2;
        host.answerDialog([&](QDialog& d) {
            shownFormat = d.findChild<QComboBox*>("landUseFormat")->currentIndex();
            shownCrs = d.findChild<QComboBox*>("landUseCrs")->currentIndex();
            d.reject();
        });
        // A second run on the same host: its dialog must open with what the first run stored, and
        // rejecting it must leave the stored values alone.
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(shownFormat, format);
        QCOMPARE(shownCrs, crs);
        // An index and a bool, as other readers of the host's file expect them.
        QSettings ini(settings.hostIniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("UsoSIG/formato").toString(), QString::number(format));
        QCOMPARE(ini.value("UsoSIG/graus").toString(), crs == 1 ? QStringLiteral("true") : QStringLiteral("false"));
    }

    // A stored format the dialog does not know selects nothing, and then both files are written.
    void unknownStoredFormat()
    {
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        {
            QSettings ini(settings.hostIniPath(), QSettings::IniFormat);
            // The formats run from 0 to 2, so 7 is out of range. A combo box given such an index
            // selects nothing and reports -1.
            ini.setValue("UsoSIG/formato", 7);
        }
        Standin::Host host;
        host.openDrawing(farm().build());
        int shown = -2;
        host.answerDialog([&shown](QDialog& d) {
            shown = d.findChild<QComboBox*>("landUseFormat")->currentIndex();
            // Accepts without touching the format, so the command has to work with the index -1.
            d.accept();
        });
        host.answerSaveFile(out.filePath("Fazenda.gpkg"));
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(shown, -1);
        QCOMPARE(entries(out.path()), (QStringList{"Fazenda.gpkg", "Fazenda_shp.zip"}));
    }

    void fileNames_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("written");
        const QString gpkgName = QStringLiteral("Uso_do_Solo.gpkg");
        // A known ending, .gpkg, .zip or _shp.zip in any case, is taken off and the ending of the
        // format is put on: Fazenda_SHP.ZIP becomes Fazenda and then Fazenda_shp.zip. The ending
        // .shp is not a known one, so Fazenda.shp gives Fazenda.shp.gpkg or Fazenda.shp_shp.zip.
        QTest::newRow("GeoPackage") << 0 << "Fazenda.gpkg" << QStringList{"Fazenda.gpkg"};
        QTest::newRow("GeoPackage, name without ending") << 0 << "Fazenda" << QStringList{"Fazenda.gpkg"};
        QTest::newRow("GeoPackage, .shp ending kept") << 0 << "Fazenda.shp" << QStringList{"Fazenda.shp.gpkg"};
        QTest::newRow("shapefile, .GPKG ending removed") << 1 << "Fazenda.GPKG" << QStringList{"Fazenda_shp.zip"};
        QTest::newRow("shapefile, .zip ending") << 1 << "Fazenda.zip" << QStringList{"Fazenda_shp.zip"};
        QTest::newRow("shapefile, _SHP.ZIP ending") << 1 << "Fazenda_SHP.ZIP" << QStringList{"Fazenda_shp.zip"};
        QTest::newRow("shapefile, .shp ending kept") << 1 << "Fazenda.shp" << QStringList{"Fazenda.shp_shp.zip"};
        QTest::newRow("both") << 2 << "Fazenda.gpkg" << QStringList{"Fazenda.gpkg", "Fazenda_shp.zip"};
        QTest::newRow("both, zip chosen") << 2 << "Fazenda_shp.zip" << QStringList{"Fazenda.gpkg", "Fazenda_shp.zip"};
    }

    void fileNames()
    {
        QFETCH(int, format);
        QFETCH(QString, chosen);
        QFETCH(QStringList, written);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        Standin::Host host;
        // Two open lines are in the drawing, yet the status message must still count 6 polygons.
        host.openDrawing(farm(23, 2).build());
        choose(host, format, 0);
        host.answerSaveFile(out.filePath(chosen));
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);

        const QVector<Standin::Call> save = host.log().of("getSaveFileName");
        QCOMPARE(save.size(), 1);
        // Arguments are the parent, the title, the suggested name and the filter. Exporting both
        // formats suggests the GeoPackage name, so only format 1 offers a zip.
        const QVariantList expectedArgs =
            format == 1 ? QVariantList{"landUseExportDialog", kTitle, "Uso_do_Solo_shp.zip", "Shapefile em zip (*.zip)"}
                        : QVariantList{"landUseExportDialog", kTitle, "Uso_do_Solo.gpkg", "GeoPackage (*.gpkg)"};
        QCOMPARE(save[0].args, expectedArgs);

        // `written` keeps the order of the status message, GeoPackage first, while the folder
        // listing is sorted by name, so a sorted copy is compared with the folder.
        QStringList sorted = written;
        sorted.sort();
        QCOMPARE(entries(out.path()), sorted);
        QStringList paths;
        for (const QString& f : written)
            paths << QDir::toNativeSeparators(out.filePath(f));
        // Three layers of 1 + 2 + 3 rings; the open lines are no polygons.
        QCOMPARE(host.statusMessages(),
                 QStringList{"Exportar Uso do Solo para SIG: 3 camada(s), 6 polígono(s) → " + paths.join(" · ")});
        // A successful export ends the command too, after its status message.
        QCOMPARE(host.log().ops().constLast(), QStringLiteral("endCommand"));
        QVERIFY(host.prompts().size() == 1);  // only the save dialog
    }

    // Both files of "Os dois" as GDAL and pyshp read them, in UTM metres and in degrees.
    void bothFilesRead_data()
    {
        // The bounds take in the whole farm with a small margin. In UTM it runs from E0 to E0 +
        // 12000. In degrees it starts at 45° W, and at this latitude, about 23.5° S, 12 km are
        // roughly 0.12°, so it ends near -44.88.
        QTest::addColumn<int>("crs");
        QTest::addColumn<QString>("epsg");
        QTest::addColumn<double>("minX");
        QTest::addColumn<double>("maxX");
        QTest::newRow("UTM 23S") << 0 << "31983" << E0 - 1 << E0 + 12001;
        QTest::newRow("degrees") << 1 << "4674" << -45.01 << -44.88;
    }

    void bothFilesRead()
    {
        QFETCH(int, crs);
        QFETCH(QString, epsg);
        QFETCH(double, minX);
        QFETCH(double, maxX);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        Standin::Host host;
        // The two extra features differ only in the case of their first letter. Without accents
        // they become Acai and acai, which clash, so the second table is acai_2.
        host.openDrawing(farm(23, 0, {{"Açaí", {"Acai"}}, {"açaí", {"Acai Velho"}}}).build());
        choose(host, 2, crs);
        // Accents and spaces in a file name must reach the disk unchanged, also in the name
        // derived for the zip.
        host.answerSaveFile(out.filePath("Fazenda São José.gpkg"));
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(entries(out.path()), (QStringList{"Fazenda São José.gpkg", "Fazenda São José_shp.zip"}));

        // Tables follow the order of the feature rows, with the extra rows last. Table names lose
        // accents and spaces, while the `feicao` attribute keeps the name as the user wrote it.
        const QStringList tables{"Perimetro", "Vegetacao_Nativa", "Pasto", "Acai", "acai_2"};
        const QStringList names{"Perimetro", "Vegetação Nativa", "Pasto", "Açaí", "açaí"};
        const QVector<int> counts{1, 2, 3, 1, 1};

        const QJsonArray gpkg = gpkgLayers(out.filePath("Fazenda São José.gpkg"));
        // Checked first, as the loop below indexes the array by table.
        QCOMPARE(gpkg.size(), tables.size());
        for (int i = 0; i < tables.size(); ++i) {
            const QJsonObject l = gpkg[i].toObject();
            QCOMPARE(l["table"].toString(), tables[i]);
            QCOMPARE(l["count"].toInt(), counts[i]);
            QCOMPARE(l["epsg"].toString(), epsg);
            QCOMPARE(l["feicao"].toArray(), QJsonArray{names[i]});
            QVERIFY2(l["x"].toDouble() > minX && l["x"].toDouble() < maxX, qPrintable(tables[i]));
        }

        const QJsonObject zip = zipLayers(out.filePath("Fazenda São José_shp.zip"));
        const QJsonObject layers = zip["layers"].toObject();
        // The zip's layers are looked up by name, not by position, because a JSON object does not
        // keep their order.
        QCOMPARE(layers.keys().size(), tables.size());
        for (int i = 0; i < tables.size(); ++i) {
            const QJsonObject l = layers[tables[i]].toObject();
            QCOMPARE(l["count"].toInt(), counts[i]);
            // A .dbf field name holds at most ten characters and perc_imovel has eleven, so the
            // shapefile uses the shorter perc_imov.
            QCOMPARE(l["fields"].toArray(), (QJsonArray{"feicao", "area_m2", "area_ha", "perc_imov"}));
            QCOMPARE(l["feicao"].toArray(), QJsonArray{names[i]});
            QVERIFY2(l["x"].toDouble() > minX && l["x"].toDouble() < maxX, qPrintable(tables[i]));
        }
    }

    // Every feature of both files is the even-odd fill of its ring, as the table measures it,
    // valid for GDAL, and its area fields are measured on that shape; a closed ring that fills
    // nothing is left out and counted as such. The judge builds each ring's fill on its own: the
    // symmetric difference of the triangles of a fan from the first vertex.
    void filesHoldWhatTheTableCounts_data()
    {
        // `unfilled` is the number of closed rings whose even-odd fill is empty; they are missing
        // from the files and named in the summary.
        QTest::addColumn<DrawnList>("drawn");
        QTest::addColumn<int>("unfilled");
        QTest::addColumn<int>("crs");
        const QString vn = QStringLiteral("Vegetação Nativa");
        const QString agri = QStringLiteral("Área Agricultável");
        const QString pasto = QStringLiteral("Pasto");
        // In the keyhole case both holes are 200 x 200 m and enclosed twice, as they turn the same
        // way as the outer ring. The even-odd rule leaves them empty: 1000000 - 2 x 40000 = 920000
        // m². Counting by winding direction would fill them.
        QVector<std::tuple<const char*, DrawnList, int>> cases;
        // The ring run twice fills nothing and must vanish, while the 100 x 100 m square on the
        // same layer must stay as its only feature.
        cases.append({"ring traced twice", {{vn, traced({500, 500}, 300, 10, 2)}, {vn, at({{1000, 100}, {1100, 100}, {1100, 200}, {1000, 200}})}}, 1});
        cases.append({"pentagram", {{agri, pentagram({1500, 1500}, 400)}}, 0});
        // A keyhole ring whose two holes touch at a corner, each run round like the outer ring.
        cases.append({"touching holes in the outer direction",
                      {{vn, at({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 500}, {300, 500}, {300, 300},
                                {500, 300}, {500, 500}, {700, 500}, {700, 700}, {500, 700}, {500, 500},
                                {300, 500}, {0, 500}})}},
                      0});
        // The outline crosses itself at (200, 1300) and makes two triangles of 10000 m² each. They
        // turn in opposite directions, so a signed area sums to zero although 2 ha are filled; the
        // ring must be exported and not be counted as unfilled.
        cases.append({"symmetric bow-tie", {{pasto, at({{100, 1200}, {300, 1400}, {300, 1200}, {100, 1400}})}}, 0});
        DrawnList random;
        for (const ZavriRing& r : randomCrossingRings(20261216, 12))
            random.append({pasto, r});
        cases.append({"random self-crossing rings", random, 0});
        // Each shape is exported in both coordinate choices, which gives two rows per case.
        for (const auto& [name, drawn, unfilled] : cases) {
            QTest::addRow("%s, UTM", name) << drawn << unfilled << 0;
            QTest::addRow("%s, degrees", name) << drawn << unfilled << 1;
        }
        // Rings from a random search, moved a whole kilometre east and north (which keeps every
        // coordinate's last bit): an outline with spikes run out and back within a nanometre,
        // where one face of the fill was judged at a point on a spike the grid had squeezed and
        // left out (29.94 m² written of 72.73 m²), and one run round twice a nanometre apart,
        // whose slivers were written crossing themselves once the origin was added back.
        const auto moved = [](std::initializer_list<QPointF> drawn) {
            // The points are full UTM coordinates already, so E0 and N0 are not added as they are
            // in at().
            ZavriRing r;
            for (const QPointF& p : drawn)
                r << p + QPointF(1000, 1000);
            r << r.first();
            return r;
        };
        QTest::addRow("spikes run out and back within a nanometre, UTM")
            << DrawnList{{pasto, moved({{500020.0000000007, 7400000}, {500030, 7400003}, {500000, 7399980},
                                        {500014.14213562303, 7399985.8578643771}, {500009.09149434912, 7399964},
                                        {500014.14213562501, 7399985.8578643799}})}}
            << 0 << 0;
        QTest::addRow("spike whose sides lie within a nanometre, UTM")
            << DrawnList{{pasto, moved({{500019.99999999959, 7400000}, {499987.5302039627, 7400015.6366296494},
                                        {499981, 7399998.7999999998}, {499987.53020396299, 7400015.6366296485},
                                        {499982, 7400009}})}}
            << 0 << 0;
        // The two laps cancel under the even-odd rule, apart from slivers about a nanometre wide,
        // and leave the triangle of the first, second and fifth vertices. That triangle has about
        // 3.2 m², so the ring does fill an area and `unfilled` is 0.
        QTest::addRow("ring run round twice a nanometre apart, UTM")
            << DrawnList{{vn, moved({{500020.2541672479, 7400019.3063406441}, {500023.7442747244, 7400000.738923001103},
                                     {500002.61723759299, 7400030.8774561277}, {500006.44882679998, 7400009.31412816979},
                                     {500023.705614297, 7400002.78758296277}, {500023.7442747253, 7400000.738923001103},
                                     {500002.61723759299, 7400030.8774561305}, {500006.44882678997, 7400009.31412817165},
                                     {500023.705614298, 7400002.78758296184}})}}
            << 0 << 0;
    }

    void filesHoldWhatTheTableCounts()
    {
        QFETCH(DrawnList, drawn);
        QFETCH(int, unfilled);
        QFETCH(int, crs);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        DrawingBuilder b;
        b.zone(23);
        b.rect("Perimetro", E0, N0, 4000, 4000);
        // What the judge expects, keyed by table name, each table with its list of closed rings.
        // The perimeter is entered by hand with the corners drawn above, so it is checked like the
        // others and also serves as the base of the percentages.
        QJsonObject layers{{"Perimetro", QJsonArray{QJsonArray{QJsonArray{E0, N0}, QJsonArray{E0 + 4000, N0},
                                                               QJsonArray{E0 + 4000, N0 + 4000},
                                                               QJsonArray{E0, N0 + 4000}, QJsonArray{E0, N0}}}}};
        for (const Drawn& d : drawn) {
            b.polygon(d.layer, d.ring);
            QJsonArray ring;
            for (const QPointF& p : d.ring)
                ring.append(QJsonArray{p.x(), p.y()});
            // Translates the drawing layer into the table name the export gives it, without
            // accents and spaces.
            const QString table = d.layer == QStringLiteral("Pasto") ? QStringLiteral("Pasto")
                : d.layer.startsWith(QStringLiteral("Veg")) ? QStringLiteral("Vegetacao_Nativa")
                                                            : QStringLiteral("Area_Agricultavel");
            // Qt's JSON types hand out copies, so the longer array has to be put back under its
            // key. Appending keeps the drawing order, which the judge relies on.
            QJsonArray rings = layers[table].toArray();
            rings.append(ring);
            layers[table] = rings;
        }
        Standin::Host host;
        host.openDrawing(b.build());
        QString shown;
        host.answerDialog([&shown, crs](QDialog& d) {
            // The summary is read before the button is pressed, as the dialog is only reachable
            // inside this callback.
            shown = summaryLabel(d)->text();
            d.findChild<QComboBox*>("landUseFormat")->setCurrentIndex(2);
            d.findChild<QComboBox*>("landUseCrs")->setCurrentIndex(crs);
            d.findChild<QPushButton*>("landUseExport")->click();
        });
        host.answerSaveFile(out.filePath("Fazenda.gpkg"));
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(host.statusMessages().size(), 1);

        // The origin goes along so that the judge can subtract it. Its coordinates are then at
        // most a few thousand metres, where doubles resolve far finer than at UTM magnitudes.
        const QJsonObject input{{"origin", QJsonArray{E0, N0}}, {"degrees", crs == 1},
                                {"gpkg", out.filePath("Fazenda.gpkg")}, {"zip", out.filePath("Fazenda_shp.zip")},
                                {"layers", layers}};
        // A point belongs to the even-odd fill when it lies in an odd number of the fan's
        // triangles, and that is what repeated symmetric differences keep. Triangles of zero area
        // are skipped. Validity is tested on the geometry as stored; after that, degrees are
        // brought back to UTM, so both choices are compared with the same fill in metres.
        const TestTools::ToolRun r = TestTools::runPython(QStringLiteral(R"(
import sys, json
from osgeo import ogr, osr
ogr.UseExceptions()
case = json.loads(sys.stdin.read())
ox, oy = case['origin']

def fill(ring):
    pts = [(x - ox, y - oy) for x, y in ring]
    acc = ogr.CreateGeometryFromWkt('POLYGON EMPTY')
    for i in range(1, len(pts) - 2):
        a, b, c = pts[0], pts[i], pts[i + 1]
        if (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]) == 0:
            continue
        acc = acc.SymDifference(ogr.CreateGeometryFromWkt('POLYGON((%r %r,%r %r,%r %r,%r %r))' % (a + b + c + a)))
    return acc

def local(g):
    out = ogr.Geometry(ogr.wkbMultiPolygon)
    polys = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())] \
        if g.GetGeometryType() == ogr.wkbMultiPolygon else [g]
    for p in polys:
        q = ogr.Geometry(ogr.wkbPolygon)
        for k in range(p.GetGeometryCount()):
            r, s = p.GetGeometryRef(k), ogr.Geometry(ogr.wkbLinearRing)
            for j in range(r.GetPointCount()):
                s.AddPoint_2D(r.GetX(j) - ox, r.GetY(j) - oy)
            q.AddGeometry(s)
        out.AddGeometry(q)
    return out

src, dst = osr.SpatialReference(), osr.SpatialReference()
src.ImportFromEPSG(4674)
dst.ImportFromEPSG(31983)
for sr in (src, dst):
    sr.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
toUtm = osr.CoordinateTransformation(src, dst)

fills = {t: [fill(r) for r in rings] for t, rings in case['layers'].items()}
whole = ogr.CreateGeometryFromWkt('POLYGON EMPTY')
for f in fills['Perimetro']:
    whole = whole.Union(f)
P = whole.GetArea()
failures, counts = [], {}
for kind in ('gpkg', 'shp'):
    for table, expected in fills.items():
        expected = [f for f in expected if f.GetArea() > 1e-6]
        path = case['gpkg'] if kind == 'gpkg' else '/vsizip/' + case['zip'] + '/' + table + '.shp'
        ds = ogr.Open(path)
        layer = ds.GetLayerByName(table) if ds else None
        features = list(layer) if layer else []
        counts[kind + ' ' + table] = len(features)
        if len(features) != len(expected):
            failures.append('%s %s: %d features, %d rings that fill an area' % (kind, table, len(features), len(expected)))
            continue
        for i, (f, want) in enumerate(zip(features, expected)):
            where = '%s %s #%d' % (kind, table, i + 1)
            g = f.GetGeometryRef().Clone()
            if not g.IsValid():
                failures.append(where + ': invalid')
            if case['degrees']:
                g.Transform(toUtm)
            g = local(g)
            a = want.GetArea()
            tol = 0.006 + (1e-5 * a if case['degrees'] else 1e-9 * a)
            m2 = f.GetField('area_m2')
            perc = f.GetField('perc_imovel' if kind == 'gpkg' else 'perc_imov')
            checks = [('area_m2', m2, a, 0.006 + 1e-9 * a), ('shape area', g.GetArea(), m2, tol),
                      ('shape against the fill', g.SymDifference(want).GetArea(), 0, tol),
                      ('area_ha', f.GetField('area_ha'), a / 10000, 0.00006),
                      ('perc', perc, a / P * 100, 0.006)]
            for what, got, wanted, within in checks:
                if got is None or abs(got - wanted) > within:
                    failures.append('%s: %s %r, expected %r' % (where, what, got, wanted))
print(json.dumps({'failures': failures, 'counts': counts}))
)"),
                                                          {}, QJsonDocument(input).toJson());
        // Features and rings are paired by position, after rings with a fill of no more than 1e-6
        // m² are dropped. If the counts differ, the table is reported once and not compared
        // further, as the pairs would no longer match.
        QVERIFY2(r.ok(), r.err.constData());
        // Area fields are held to the UTM fill in both coordinate choices, within 0.006 m² plus a
        // billionth of the area. The shapes in degrees get more room, a hundred-thousandth of the
        // area, for the way there and back: 0.1 m² on a ring of one hectare.
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // The script prints `counts` even when it finds failures, so its absence means the output
        // is not the judge's report. An empty failure list is only believed after this check.
        QVERIFY2(o.contains("counts"), r.out.constData());
        QStringList failures;
        for (const QJsonValue& v : o["failures"].toArray())
            failures << v.toString();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        // Closed, so never among the open lines; one that fills nothing is told apart.
        QVERIFY2(!shown.contains(QStringLiteral("aberta")), qPrintable(shown));
        const QString line = QStringLiteral(" %1 polilinha(s) fechada(s) sem área ignorada(s)").arg(unfilled);
        // Works in both directions: the line must be there with the right number when rings fill
        // nothing, and a line saying 0 must not appear when all rings are filled.
        QCOMPARE(shown.contains(span() + line), unfilled > 0);
    }

    void zoneQuestion_data()
    {
        QTest::addColumn<int>("drawingZone");
        QTest::addColumn<int>("answer");  // -1: no question expected
        QTest::addColumn<QString>("epsg");  // empty: nothing written
        // The codes of SIRGAS 2000 / UTM south follow the zone: 31960 + 23 = 31983 and 31960 + 22
        // = 31982.
        QTest::newRow("zone set: no question") << 23 << -1 << "31983";
        QTest::newRow("zone unset, answered") << 0 << 22 << "31982";
        QTest::newRow("zone unset, cancelled") << 0 << 0 << "";
    }

    void zoneQuestion()
    {
        QFETCH(int, drawingZone);
        QFETCH(int, answer);
        QFETCH(QString, epsg);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        Standin::Host host;
        host.openDrawing(farm(drawingZone).build());
        // An answer of 0 is queued too, because it is the cancelled question and not the missing
        // one; -1 stands for no question.
        if (answer >= 0)
            host.answerUtmZone(answer);
        QString crsItem;
        // When the question is cancelled no further answers are queued, as neither dialog may
        // open.
        if (!epsg.isEmpty()) {
            host.answerDialog([&crsItem](QDialog& d) {
                crsItem = d.findChild<QComboBox*>("landUseCrs")->itemText(0);
                d.findChild<QPushButton*>("landUseExport")->click();
            });
            host.answerSaveFile(out.filePath("Fazenda.gpkg"));
        }
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);

        const QVector<Standin::Call> asked = host.log().of("askUtmZone");
        QCOMPARE(asked.size(), answer >= 0 ? 1 : 0);
        // The 22 at the end is the same in the cancelled row, so it is what the command passes and
        // not the answer given.
        if (answer >= 0)
            QCOMPARE(asked[0].args, (QVariantList{"mainWindow", kTitle, "Fuso UTM do desenho:", 22}));
        if (epsg.isEmpty()) {
            // Cancelling the zone question ends the command before the export dialog opens, so
            // nothing is written and no choice is stored.
            QCOMPARE(host.log().ops().mid(host.log().ops().indexOf("utmZone")),
                     (QStringList{"utmZone", "mainWindow", "askUtmZone", "endCommand"}));
            QVERIFY(entries(out.path()).isEmpty());
            QVERIFY(!settings.hostIniText().contains("UsoSIG"));
            return;
        }
        // The answered zone counts when there is one, otherwise the drawing's own. It must show up
        // both in the dialog's entry and in the file's coordinate system.
        const int zone = answer > 0 ? answer : drawingZone;
        QCOMPARE(crsItem, QStringLiteral("SIRGAS 2000 / UTM %1S (fuso do desenho)").arg(zone));
        const TestTools::ToolRun info = TestTools::runTool("ogrinfo", {"-ro", "-so", "-al", out.filePath("Fazenda.gpkg")});
        QVERIFY2(info.ok(), info.err.constData());
        const QString text = QString::fromUtf8(info.out);
        QCOMPARE(text.count(QStringLiteral("ID[\"EPSG\",%1]").arg(epsg)), 3);  // one per layer
        QVERIFY2(text.contains(QStringLiteral("SIRGAS 2000 / UTM zone %1S").arg(zone)), info.out.constData());
    }

    // The command asks only about a file whose name differs from the one picked in the save
    // dialog. A picked name that exists is replaced without a second question from the command,
    // also when both formats are written.
    void derivedFileQuestion_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("answer");  // -1: no question expected, 0 no, 1 yes
        QTest::newRow("both, zip exists, no") << 2 << "Fazenda.gpkg" << "Fazenda_shp.zip" << 0;
        QTest::newRow("both, zip exists, yes") << 2 << "Fazenda.gpkg" << "Fazenda_shp.zip" << 1;
        // The derivation also works the other way: picking the zip makes the GeoPackage the
        // derived file.
        QTest::newRow("both, GeoPackage exists, zip chosen") << 2 << "Fazenda_shp.zip" << "Fazenda.gpkg" << 0;
        QTest::newRow("both, the chosen file exists") << 2 << "Fazenda.gpkg" << "Fazenda.gpkg" << -1;
        QTest::newRow("shapefile, ending changed, zip exists") << 1 << "Fazenda.gpkg" << "Fazenda_shp.zip" << 0;
        QTest::newRow("shapefile, the chosen file exists") << 1 << "Fazenda_shp.zip" << "Fazenda_shp.zip" << -1;
    }

    void derivedFileQuestion()
    {
        QFETCH(int, format);
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        QFETCH(int, answer);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        // These bytes belong to neither format, so a file that GDAL or pyshp can read afterwards
        // must be a new one.
        const QByteArray old("não é um arquivo de SIG");
        {
            // The inner block closes the file, so its content is on disk before the export starts.
            QFile f(out.filePath(existing));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        Standin::Host host;
        host.openDrawing(farm().build());
        choose(host, format, 0);
        host.answerSaveFile(out.filePath(chosen));
        if (answer >= 0)
            host.answerYesNo(answer == 1);
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);

        const QVector<Standin::Call> asked = host.log().of("askYesNo");
        QCOMPARE(asked.size(), answer >= 0 ? 1 : 0);
        if (answer >= 0) {
            const QString question = "O arquivo " + QDir::toNativeSeparators(out.filePath(existing))
                + " já existe.\n\nSubstituir?";
            QCOMPARE(asked[0].args, (QVariantList{"landUseExportDialog", kTitle, question}));
        }
        QCOMPARE(host.log().ops().constLast(), QStringLiteral("endCommand"));
        QFile f(out.filePath(existing));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Answering no stops the export before anything is written. The picked file is not created
        // either, although nobody asked about it.
        if (answer == 0) {
            QCOMPARE(f.readAll(), old);
            QCOMPARE(entries(out.path()), QStringList{existing});
            QVERIFY(host.statusMessages().isEmpty());
            return;
        }
        // Both an answered yes and a row without a question must end with the old content gone.
        QVERIFY(f.readAll() != old);
        QCOMPARE(host.statusMessages().size(), 1);
        // Formats 0 and 2 write the GeoPackage, 1 and 2 the zip. The names are added in sorted
        // order, as entries() lists them.
        QStringList expected;
        if (format != 1)
            expected << "Fazenda.gpkg";
        if (format != 0)
            expected << "Fazenda_shp.zip";
        QCOMPARE(entries(out.path()), expected);
        if (format != 1)
            QCOMPARE(gpkgLayers(out.filePath("Fazenda.gpkg")).size(), 3);
        if (format != 0)
            QCOMPARE(zipLayers(out.filePath("Fazenda_shp.zip"))["layers"].toObject().size(), 3);
    }

    // `left` is what the output folder holds afterwards, blocking folders included. The folder
    // `falta` is not created by the test, and the export must not create it either.
    void failingWrite_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("blocker");  // a folder made where a file should go
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("left");
        // %1: the output folder, as the user reads it.
        QTest::newRow("GeoPackage over a folder")
            << 0 << "Fazenda.gpkg" << "Fazenda.gpkg"
            << "Não foi possível criar o arquivo: %1/Fazenda.gpkg — já existe uma pasta com esse nome."
            << QStringList{"Fazenda.gpkg"};
        QTest::newRow("GeoPackage in a missing folder")
            << 0 << "falta/Fazenda.gpkg" << ""
            << "Não foi possível criar o arquivo: %1/falta/Fazenda.gpkg — a pasta não existe." << QStringList();
        QTest::newRow("zip in a missing folder")
            << 1 << "falta/Fazenda_shp.zip" << ""
            << "Não foi possível criar o arquivo: %1/falta/Fazenda_shp.zip — a pasta não existe." << QStringList();
        // The GeoPackage is written first, and its failure ends the export, so no zip appears.
        QTest::newRow("both, GeoPackage fails: no zip")
            << 2 << "Fazenda.gpkg" << "Fazenda.gpkg"
            << "Não foi possível criar o arquivo: %1/Fazenda.gpkg — já existe uma pasta com esse nome."
            << QStringList{"Fazenda.gpkg"};
        // With the first file already written, the message has to say what was saved and what
        // failed, and the finished GeoPackage is kept.
        QTest::newRow("both, zip fails: the GeoPackage stays")
            << 2 << "Fazenda.gpkg" << "Fazenda_shp.zip"
            << "O GeoPackage %1/Fazenda.gpkg foi gravado; só o shapefile em zip falhou:\n\nNão foi possível criar o "
               "arquivo: %1/Fazenda_shp.zip — já existe uma pasta com esse nome."
            << QStringList{"Fazenda.gpkg", "Fazenda_shp.zip"};
    }

    void failingWrite()
    {
        QFETCH(int, format);
        QFETCH(QString, chosen);
        QFETCH(QString, blocker);
        QFETCH(QString, message);
        QFETCH(QStringList, left);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        // A folder with the target's name makes the write fail on any system, without changing
        // permissions.
        if (!blocker.isEmpty())
            QVERIFY(QDir(out.path()).mkdir(blocker));
        Standin::Host host;
        host.openDrawing(farm().build());
        choose(host, format, 0);
        host.answerSaveFile(out.filePath(chosen));
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);

        QCOMPARE(promptKinds(host), (QStringList{"getSaveFileName", "messageBox"}));
        const Standin::Prompt& box = host.prompts()[1];
        // The box has no parent, as with a refusal, although the export dialog has been shown
        // before.
        QVERIFY(box.parentWasNull);
        QCOMPARE(box.title, kTitle);
        // arg() replaces each occurrence of %1, so the message that names both files gets the
        // folder twice.
        QCOMPARE(box.text, message.arg(QDir::toNativeSeparators(out.path())));
        // A failed export, like a refused one, does not call endCommand and shows no status
        // message.
        QVERIFY(!host.log().ops().contains("endCommand"));
        QVERIFY(host.statusMessages().isEmpty());
        // No temporary or half-written file is left behind.
        QCOMPARE(entries(out.path()), left);
        // The blocking folder must stay empty too, as a temporary placed inside it would not show
        // in the listing above.
        if (!blocker.isEmpty())
            QVERIFY(entries(out.filePath(blocker)).isEmpty());
        // `Fazenda.gpkg` in the list may also be the blocking folder, so the file is read only
        // when something else was blocked.
        if (left.contains("Fazenda.gpkg") && blocker != "Fazenda.gpkg")
            QCOMPARE(gpkgLayers(out.filePath("Fazenda.gpkg")).size(), 3);
    }

    // A disk that fills up during the export is told; the previous file stays
    // byte for byte, and the temporaries an export killed midway left beside it
    // (named after the target) are gone after the next export.
    void fullDisk_data()
    {
        // `stale` names the leftovers: a dot, the target's name and .tmp. SQLite adds -journal to
        // the name of its database for the rollback journal, so the GeoPackage can leave two
        // files.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("stale");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("GeoPackage") << 0 << "Fazenda.gpkg"
                                    << QStringList{".Fazenda.gpkg.tmp", ".Fazenda.gpkg.tmp-journal"}
                                    << "Erro ao gravar o GeoPackage: %1/Fazenda.gpkg — erro do disco ao gravar (SQLite: disk I/O "
                                       "error).";
        QTest::newRow("zipped shapefiles") << 1 << "Fazenda_shp.zip" << QStringList{".Fazenda_shp.zip.tmp"}
                                           << "Falha ao gravar o conteúdo do arquivo: %1/Fazenda_shp.zip — o arquivo "
                                              "passa do tamanho máximo que o disco ou o sistema permite.";
    }

    void fullDisk()
    {
        QFETCH(int, format);
        QFETCH(QString, chosen);
        QFETCH(QStringList, stale);
        QFETCH(QString, errorStart);
        Standin::SettingsFolder settings;
        QTemporaryDir out;
        // 19 bytes repeated 200 times make 3800 bytes, more than the limit set below. The file is
        // written before the limit applies, and shortening or partly overwriting it would show in
        // the comparison.
        const QByteArray previous = QByteArray("o arquivo de antes\n").repeated(200);
        // The file is closed when the lambda ends, so the bytes are on disk when the export looks
        // at the folder.
        auto put = [&out](const QString& name, const QByteArray& bytes) {
            QFile f(out.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        };
        put(chosen, previous);
        for (const QString& name : stale)
            put(name, QByteArray(3000, 'x'));
        // In bytes, and less than either output needs, so both rows run into it while writing.
        const qint64 limit = 1024;
        {
            Standin::Host host;
            host.openDrawing(farm().build());
            choose(host, format, 0);
            host.answerSaveFile(out.filePath(chosen));
            {
                // The limit is held for the command alone. It has to be lifted before the
                // leftovers of 3000 bytes are written again and before the second export.
                TestTools::FileSizeLimit full(limit);
                // Without a working limit the export would succeed and the test would prove
                // nothing.
                QVERIFY(full.active());
                verdantiExportarUsoSolo(&host);
            }
            noAnswerLeft(host);
            QCOMPARE(promptKinds(host), (QStringList{"getSaveFileName", "messageBox"}));
            QCOMPARE(host.prompts()[1].text, errorStart.arg(QDir::toNativeSeparators(out.path())));
            QVERIFY(host.statusMessages().isEmpty());
        }
        // Even the failed export removes the old leftovers together with its own temporary, and
        // only the previous file remains.
        QCOMPARE(entries(out.path()), QStringList{chosen});
        QFile old(out.filePath(chosen));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), previous);
        old.close();

        // The failed run cleared the leftovers, so they are laid down again to see that a
        // successful run clears them as well.
        for (const QString& name : stale)
            put(name, QByteArray(3000, 'x'));
        Standin::Host host;
        host.openDrawing(farm().build());
        choose(host, format, 0);
        host.answerSaveFile(out.filePath(chosen));
        verdantiExportarUsoSolo(&host);
        noAnswerLeft(host);
        QCOMPARE(host.statusMessages().size(), 1);
        // This time the target is the new file, and the reader below finds the farm's three layers
        // in it.
        QCOMPARE(entries(out.path()), QStringList{chosen});
        if (format == 0)
            QCOMPARE(gpkgLayers(out.filePath(chosen)).size(), 3);
        else
            QCOMPARE(zipLayers(out.filePath(chosen))["layers"].toObject().size(), 3);
    }

    // Covers the export function that takes its choices as arguments, with no dialog, question or
    // settings.
    void withoutUserInterface_data()
    {
        QTest::addColumn<int>("zone");
        QTest::addColumn<bool>("gpkg");
        QTest::addColumn<bool>("shp");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("error");
        QTest::newRow("both") << 23 << true << true << true << QStringList{"F.gpkg", "F_shp.zip"} << "";
        // Zone 0 is accepted here because no file is asked for, so the zone is only judged when
        // there is something to write.
        QTest::newRow("nothing asked") << 0 << false << false << true << QStringList() << "";
        QTest::newRow("zone unset") << 0 << true << true << false << QStringList()
                                    << "Fuso UTM inválido: 0. Defina o fuso do desenho (1 a 60).";
        QTest::newRow("zone out of range") << 61 << false << true << false << QStringList()
                                           << "Fuso UTM inválido: 61. Defina o fuso do desenho (1 a 60).";
    }

    void withoutUserInterface()
    {
        QFETCH(int, zone);
        QFETCH(bool, gpkg);
        QFETCH(bool, shp);
        QFETCH(bool, ok);
        QFETCH(QStringList, written);
        QFETCH(QString, error);
        QTemporaryDir out;
        Standin::Host host;
        // The drawing has zone 23 in all rows. The rows with 0 and 61 still fail, so the function
        // goes by the zone it is given and not by the drawing's.
        Standin::Desenho* d = host.openDrawing(farm().build());
        // The preset text shows whether the error output was written: success must leave it alone,
        // failure must replace it.
        QString text = QStringLiteral("untouched");
        QStringList files;
        // The path comes without an ending; the function adds .gpkg and _shp.zip itself.
        QCOMPARE(verdantiExportarUsoSoloPara(d, zone, out.filePath("F"), gpkg, shp, false, &text, &files), ok);
        QCOMPARE(text, ok ? QStringLiteral("untouched") : error);
        QStringList paths;
        for (const QString& f : written)
            paths << out.filePath(f);
        // The list gives full paths in the order written, GeoPackage first, and stays empty after
        // a failure. The separators are Qt's own, unlike in the messages meant for the user.
        QCOMPARE(files, paths);
        QCOMPARE(entries(out.path()), written);
        // The outputs are optional.
        QTemporaryDir again;
        // A fresh folder is used, so files of the first call cannot pass for those of the second.
        // Null outputs must change neither the result nor the files.
        QCOMPARE(verdantiExportarUsoSoloPara(d, zone, again.filePath("F"), gpkg, shp, false, nullptr, nullptr), ok);
        QCOMPARE(entries(again.path()), written);
    }
};

// Creates the application object the dialogs need and runs the private slots, each with its _data
// function. As the test class is declared in a .cpp file, its moc output has to be included after
// it.
QTEST_MAIN(TestExportarUsoSolo)
#include "tst_exportarusosolo.moc"
