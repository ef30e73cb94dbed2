// The buttons of the Gerar Tabela window that send the table out, through the
// stand-in host with the window's real modal loop and Qt's own file dialogs
// and message boxes answered by the stand-in: placing or updating the table in
// the drawing, the clipboard, the workbook, the image, templates, the sum of
// workbooks and the folder remembered between uses. Files are read back by
// openpyxl, PIL and Python's json through Debian's interpreter.
#include "landuse/GerarTabelaDialog.h"
#include "landuse/LandTable.h"
#include "landuse/LandTableOutput.h"
#include "standin/DrawingBuilder.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "TableFarm.h"
#include "TestTools.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiFerramentas.h"
#include "formats/SafeWrite.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Standin::DrawingBuilder;

namespace {

// Local origin for all the shapes built here. Tests give offsets in drawing units from this point,
// so box(0, 0, 1500, 900) has its lower left corner at (500000, 7400000).
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;
// Settings key through which tests both plant a remembered folder and read back what the window
// stored. It has to match the key the window uses: otherwise planted folders go unseen and the
// checks for a written folder fail.
const QString kFolderKey = QStringLiteral("GerarTabela/ultimaPasta");
// The title a default configuration gives the table. The insert tests also use it to plant a table
// the window must recognise, so it has to match the engine's default to the letter.
const QString kDefaultTitle = QStringLiteral("QUADRO DE USO E OCUPAÇÃO DO SOLO");

// Builds a closed ring: five points, the last repeating the first. The repetition matters because
// the perimeter tests tell a ring from an open line by it. The offsets are added to E0 and N0; w
// and h are the full side lengths.
ZavriRing box(double dx, double dy, double w, double h)
{
    return {{E0 + dx, N0 + dy}, {E0 + dx + w, N0 + dy}, {E0 + dx + w, N0 + dy + h}, {E0 + dx, N0 + dy + h},
            {E0 + dx, N0 + dy}};
}

// The common table drawing with a pasture of `pastoHa` hectares along its southern side.
DrawingBuilder farm(double pastoHa = 40)
{
    // Starts from the shared farm and adds at most one pasture. The rectangle is 1000 wide and
    // pastoHa * 10 high, which gives pastoHa * 10 000 square metres: 40 becomes 1000 x 400 m = 40
    // ha, and 20.5 becomes 1000 x 205 m = 20.5 ha.
    DrawingBuilder b = TableFarm::build();
    // Zero leaves the pasture out altogether instead of drawing a flat rectangle, so a test can
    // add the object itself later.
    if (pastoHa > 0)
        b.rect("Pasto", E0, N0, 1000, pastoHa * 10);
    return b;
}

// The configuration as it stands in the drawing at this moment. The window writes it on an insert
// and again on closing, so tests read it after runWindow has returned to see the final state.
QJsonObject stored(Standin::Host& host)
{
    return host.drawing()->store().value("gerarTabela");
}

// The table the drawing's current content and stored configuration give, computed
// apart from the window.
void expectedTable(Standin::Host& host, QStringList* header, QList<QStringList>* rows)
{
    // Goes through the same extraction and engine as the command but takes the configuration from
    // the drawing's store. Call it after the window has stored its configuration; before that it
    // describes the earlier table.
    const LandTable::Result r =
        LandTable::compute(verdantiEntradaDoDesenho(host.drawing()), LandTable::Config::fromJson(stored(host)));
    LandTable::drawingTable(r, header, rows);
}

// Reads through a new QSettings with the same format, scope and names as setSetting, so both reach
// the same file. A key that was never written gives an invalid QVariant, which is how tests tell
// "no folder remembered" from a remembered one.
QVariant setting(const QString& key)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Zavrida", "Zavrida").value(key);
}

// Plants a value before the window runs. It lands in the settings folder that init() creates for
// the current test, so it has to be called inside a test function, not in a _data function or in
// initTestCase().
void setSetting(const QString& key, const QVariant& value)
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Zavrida", "Zavrida").setValue(key, value);
}

// What each Qt dialog proposed when it opened: the full path for a save
// dialog, the folder for an open dialog, the default button of a message box.
class Proposals : public QObject {
public:
    // Installed on the application object, the filter sees the events of every widget, so dialogs
    // created deep inside a button handler are caught without a pointer to them. Create the object
    // before the window runs and keep it alive until the window returns.
    Proposals() { qApp->installEventFilter(this); }
    ~Proposals() override { qApp->removeEventFilter(this); }
    // One entry per file dialog or message box, in the order they were shown. Comparing the whole
    // list therefore also checks that no extra dialog appeared.
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The proposal is read on the show event, before the queued answer can replace the
        // selected file or press a button. Later the dialog would report the answer rather than
        // what it proposed.
        if (event->type() != QEvent::Show)
            return false;
        // A save dialog already holds a suggested file name, so its full path is recorded; an open
        // dialog suggests no file, so its folder is. value(0) gives an empty string instead of
        // failing if nothing is selected. For message boxes the default button is stored as its
        // number.
        if (auto* dialog = qobject_cast<QFileDialog*>(watched))
            seen << (dialog->acceptMode() == QFileDialog::AcceptSave ? dialog->selectedFiles().value(0)
                                                                     : dialog->directory().absolutePath());
        else if (auto* box = qobject_cast<QMessageBox*>(watched))
            seen << QStringLiteral("default %1").arg(int(box->standardButton(box->defaultButton())));
        // Returning false lets the event go on to its widget; the filter watches and must not
        // swallow anything, or the dialogs would not be shown properly.
        return false;
    }
};

// The sheet as openpyxl reads it: one list of cell values per row.
QJsonArray sheetRows(const QString& path)
{
    // Formulas come back as their text, such as "=SUM(B...", because the workbook is loaded
    // without asking for cached values; the sum test relies on it. The script prints one JSON
    // line, in which an empty cell is null.
    const TestTools::ToolRun run = TestTools::runPython(
        "import sys, json, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(json.dumps([[c.value for c in row] for row in ws.iter_rows()]))\n",
        {path});
    // A failed interpreter run only warns. The output then parses to an empty array, so the
    // caller's checks on the rows fail and the warning explains why.
    if (!run.ok())
        qWarning("%s", run.err.constData());
    return QJsonDocument::fromJson(run.out).array();
}

// The row whose column A reads `label`, empty when there is none.
QJsonArray rowLabelled(const QJsonArray& rows, const QString& label)
{
    // The first exact match wins. An absent label gives an empty array, and reading a cell from
    // that gives 0 or an empty string, so a missing row shows up as a failed comparison and not as
    // a crash.
    for (const QJsonValue& r : rows)
        if (r.toArray().at(0).toString() == label)
            return r.toArray();
    return {};
}

// One line per message box: title, text, parent's object name and the button pressed. The parent
// is included so that a box hung on the wrong window fails the comparison. A text may hold line
// breaks of its own, so splitting the result does not always give one item per box.
QString messageBoxes(Standin::Host& host)
{
    QStringList out;
    for (const Standin::SeenDialog& s : host.qtDialogs().seen())
        if (s.kind == "QMessageBox")
            out << s.title + " | " + s.text + " | " + s.parent + " | " + s.answer;
    return out.join("\n");
}

// One entry per file dialog in the order shown, where the text part is the name filter. Unlike
// messageBoxes it returns a list, so the two dialogs of the sum are compared one by one.
QStringList fileDialogs(Standin::Host& host)
{
    QStringList out;
    for (const Standin::SeenDialog& s : host.qtDialogs().seen())
        if (s.kind == "QFileDialog")
            out << s.title + " | " + s.text + " | " + s.parent;
    return out;
}

// A drawing whose host refuses to update its tables, as a host does when the
// table object was locked or is no longer a table.
class RefusingDrawing : public Standin::Desenho {
public:
    // The call is logged before it is refused. The test can then see that the window tried the
    // update first and turned to placeTable only after the refusal.
    bool updateTable(const QString& title, const QStringList&, const QVector<QStringList>&) override
    {
        log().add("updateTable", {title});
        return false;
    }
};

}  // namespace

// Each test prepares a drawing and queues the answers to the dialogs it expects, then runs the
// real command through runWindow and checks the results once the window has closed. Answers must
// be queued first because the command blocks in modal loops. Most tests then check that no answer
// was left over, which proves that every expected dialog really appeared.
class TestGerarTabelaAcoes : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // Set once in initTestCase() and shared by all tests: the folder the dialogs propose while
    // none is remembered.
    QString documents;
    // Held by pointer so that init() can replace it for each test. A folder remembered by one test
    // would otherwise become the starting folder of the next.
    std::unique_ptr<Standin::SettingsFolder> settings;
    // The files a test reads and writes. It starts empty, so tests can compare the complete list
    // of files in it and notice a stray one.
    std::unique_ptr<QTemporaryDir> work;

    // Runs the command with the step inside the window's loop; a window the
    // step leaves open is closed with "Fechar" afterwards.
    static void runWindow(Standin::Host& host, const std::function<void(GerarTabelaDialog&)>& step)
    {
        // The step is queued before the command starts, because verdantiGerarTabela returns only
        // when its window has closed. The lambda keeps its own copy of the step, while the
        // caller's locals that the step refers to stay valid during the blocking call.
        host.answerDialog([step](QDialog& d) {
            // The cast is unchecked. It holds because the dialog answered here is the one the
            // command opens; file dialogs and message boxes go through qtDialogs() instead.
            step(static_cast<GerarTabelaDialog&>(d));
            // gtInsert closes the window itself, while the other buttons leave it open. Without
            // the close here the modal loop would never end. Closing also stores the configuration
            // once more, which tests that count setJsonData must allow for.
            if (d.isVisible())
                d.findChild<QPushButton*>("gtClose")->click();
        });
        verdantiGerarTabela(&host);
    }

    // Works as a direct call: file dialogs and message boxes opened by the handler have been
    // answered and closed when it returns. A disabled button ignores the click, and a wrong object
    // name gives a null pointer, so the names must match the window's.
    static void click(QDialog& d, const QString& button) { d.findChild<QPushButton*>(button)->click(); }

    // Clicks the button in the window; true when the window is still open after it.
    static bool clickKeepsOpen(Standin::Host& host, const QString& button)
    {
        // Visibility has to be read inside the step. Once runWindow returns, the window is closed
        // in either case.
        bool open = false;
        runWindow(host, [&](GerarTabelaDialog& d) {
            click(d, button);
            open = d.isVisible();
        });
        return open;
    }

    // Only builds the path; nothing is created. The name must be relative, since
    // QTemporaryDir::filePath refuses an absolute one, which is why writeFailures() checks for
    // that first.
    QString at(const QString& name) const { return work->filePath(name); }

    // A workbook of a farm with the given pasture, written by the engine.
    QString workbook(const QString& name, double pastoHa)
    {
        // A host of its own, so building input files leaves no trace in the log, the dialogs or
        // the messages of the host under test.
        Standin::Host host;
        host.openDrawing(farm(pastoHa).build());
        const LandTable::Config config;
        const LandTable::Result r = LandTable::compute(verdantiEntradaDoDesenho(host.drawing()), config);
        const QString path = at(name);
        QString err;
        // A failure is only warned about and the path is returned all the same; the test then
        // fails where it needs the file. The name may include a subfolder, but that folder must
        // already exist.
        if (!LandTable::writeXlsx(path, r, config, &err))
            qWarning("%s", qPrintable(err));
        return path;
    }

private slots:
    void initTestCase()
    {
        // The user's documents folder of a fresh account, so the first proposal is known.
        QVERIFY(home.isValid());
        // Both variables are set before any test opens a dialog. With a configuration folder that
        // holds no user directories file, Qt falls back to Documents under HOME, whatever the
        // account running the tests has configured.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        documents = home.path() + "/Documents";
        // The folder has to exist, or a file dialog told to open there could start somewhere else
        // and the first-use proposals would not match.
        QVERIFY(QDir().mkpath(documents));
        // Checks the redirection itself, so that a wrong environment stops the run here and not as
        // puzzling mismatches in rememberedFolder().
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
    }

    void init()
    {
        // QtTest calls init() and cleanup() around each data row, not just each function, so every
        // row starts without remembered settings and with an empty work folder.
        settings = std::make_unique<Standin::SettingsFolder>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(settings->isValid());
        QVERIFY(work->isValid());
    }

    void cleanup()
    {
        // Resetting deletes the temporary folders from disk. The hosts are locals of the test
        // functions and are already gone by now.
        work.reset();
        settings.reset();
    }

    // ------------------------------------------------------------ placement

    void textHeight_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<ZavriRings>("shapes");  // on the configured perimeter layer
        QTest::addColumn<double>("height");

        // The expected heights follow the longer side of the perimeter's bounding box divided by
        // 150, rounded to the nearest half and kept between 0.5 and 50. Here 1500 / 150 = 10. The
        // rounding works on doubled values: for 100 x 80, 100 / 150 x 2 = 1.33, which rounds to 1
        // and gives 0.5.
        QTest::newRow("1500 x 900") << "Perimetro" << ZavriRings{box(0, 0, 1500, 900)} << 10.0;
        QTest::newRow("100 x 80: 1.33 rounds to 1") << "Perimetro" << ZavriRings{box(0, 0, 100, 80)} << 0.5;
        // 10000 / 150 = 66.7, cut to 50.
        QTest::newRow("10000 x 10000: upper bound") << "Perimetro" << ZavriRings{box(0, 0, 10000, 10000)} << 50.0;
        // 20 / 150 x 2 = 0.27 rounds to 0, so without the lower bound the text would have no
        // height at all.
        QTest::newRow("20 x 10: lower bound") << "Perimetro" << ZavriRings{box(0, 0, 20, 10)} << 0.5;
        // The height, 1500, decides here: 1500 / 150 = 10. Taking the width alone would give 300 /
        // 150 = 2.
        QTest::newRow("taller than wide") << "Perimetro" << ZavriRings{box(0, 0, 300, 1500)} << 10.0;
        // 187.5 / 150 x 2 is exactly 2.5. Rounding away from zero gives 3 and so 1.5; rounding
        // halves to even would give 2 and so 1.0.
        QTest::newRow("2.5 rounds away from zero") << "Perimetro" << ZavriRings{box(0, 0, 187.5, 100)} << 1.5;
        // Two squares of 300, the second starting at x = 1200, span 1500 together, which gives 10.
        // Either square measured alone would give 2.
        QTest::newRow("box over every ring")
            << "Perimetro" << ZavriRings{box(0, 0, 300, 300), box(1200, 600, 300, 300)} << 10.0;
        // Three points that do not return to the start make no ring, so the fixed height 2.0
        // applies. Had the line been measured, its 1500 width would have given 10.
        QTest::newRow("no perimeter ring, an open line")
            << "Perimetro" << ZavriRings{{{E0, N0}, {E0 + 1500, N0}, {E0 + 1500, N0 + 900}}} << 2.0;
        // Closed but flat: the ring is 900 high and has no width. It gets the fallback 2.0 and not
        // 900 / 150 = 6, so a box needs both dimensions to count.
        QTest::newRow("zero width")
            << "Perimetro" << ZavriRings{{{E0, N0}, {E0, N0 + 900}, {E0, N0 + 400}, {E0, N0}}} << 2.0;
        // The configured layer counts, not the one named like the default.
        QTest::newRow("configured layer") << "Limite" << ZavriRings{box(0, 0, 1500, 900)} << 10.0;
    }

    void textHeight()
    {
        QFETCH(QString, layer);
        QFETCH(ZavriRings, shapes);
        QFETCH(double, height);
        LandTable::Config c;
        c.perimeterLayer = layer;
        DrawingBuilder b;
        b.zone(23).layer("Perimetro").json("gerarTabela", c.toJson());
        // A decoy on the default layer. If the window measured it instead of the configured layer,
        // the height would come out as 0.5 and not 10.
        if (layer != "Perimetro")
            b.rect("Perimetro", E0, N0, 100, 80);
        // Drawn with line() and not rect(), so that a shape is closed only when its own points
        // close it; the open and the flat case depend on that.
        for (const ZavriRing& s : shapes)
            b.line(layer, s);
        Standin::Host host;
        host.openDrawing(b.build());
        runWindow(host, [](GerarTabelaDialog& d) { click(d, "gtInsert"); });
        // In this drawing the table is not placed yet: the insert only leaves a request that waits
        // for a point. Checked before the request is read, as there is nothing to dereference
        // without one.
        QVERIFY(host.drawing()->placeTableRequest());
        const Standin::Table& t = host.drawing()->placeTableRequest()->table;
        QCOMPARE(t.textHeight, height);
        QCOMPARE(t.title, kDefaultTitle);
        QStringList header;
        QList<QStringList> rows;
        // Called after the window has run, when the configuration used for the insert is in the
        // store, so both tables come from the same settings.
        expectedTable(host, &header, &rows);
        QCOMPARE(t.header, header);
        QCOMPARE(t.rows, rows);
    }

    // The table is recomputed on the click: an object drawn while the window was
    // open is in it although no edit restarted the computation.
    void insertPlacesNewTable()
    {
        // Starts without a pasture, so the Pasto row can come only from the object added while the
        // window is open.
        Standin::Host host;
        host.openDrawing(farm(0).build());
        int started = 0;
        bool closed = false;
        runWindow(host, [&](GerarTabelaDialog& d) {
            connect(&d, &GerarTabelaDialog::placementStarted, [&started] { ++started; });
            // Put straight into the drawing: 1000 x 400 m, or 40 ha, which is 40 % of the
            // property's 100 ha. Those are the figures expected in the row further down.
            host.drawing()->putEntity("Pasto", box(0, 0, 1000, 400));
            // Drops what opening the window and adding the object logged, so that the list of
            // operations below starts at the click.
            host.log().clear();
            click(d, "gtInsert");
            // Read inside the step, right after the click, so it shows that the insert button
            // itself closed the window with Accepted. The cast makes this QDialog's own result
            // code.
            closed = !d.isVisible() && static_cast<QDialog&>(d).result() == QDialog::Accepted;
        });
        QVERIFY(closed);
        QCOMPARE(started, 1);
        // No table with this title exists in the drawing, so there is nothing to ask about.
        QVERIFY(host.qtDialogs().seen().isEmpty());
        const QStringList ops = host.log().ops();
        // The configuration first, then the table; closing stores it once more.
        QCOMPARE(ops.filter(QRegularExpression("^(setJsonData|placeTable|updateTable)$")),
                 (QStringList{"setJsonData", "placeTable", "setJsonData"}));
        QCOMPARE(host.statusMessages().last(), QStringLiteral("Gerar Tabela — clique no desenho para posicionar a tabela"));

        QVERIFY(host.drawing()->placeTableRequest());
        // A copy and not a reference, because completing the placement further down may use up the
        // request.
        const Standin::Table t = host.drawing()->placeTableRequest()->table;
        QCOMPARE(t.header, (QStringList{"Descrição", "Área (ha)", "%"}));
        QVERIFY(t.rows.contains(QStringList{"Pasto", "40,0000", "40,00"}));
        QCOMPARE(t.rows.last(), (QStringList{"Área do imóvel (desenho)", "100,0000", "100,00"}));
        // Fits the rule of the textHeight rows for a property 1000 m across: 1000 / 150 x 2 =
        // 13.33 rounds to 13, which gives 6.5.
        QCOMPARE(t.textHeight, 6.5);
        // Plays the user's click on the drawing. Only after it does the table appear among the
        // drawing's tables.
        QVERIFY(host.drawing()->completePlaceTable({E0 + 1100, N0 + 900}));
        QCOMPARE(host.drawing()->tables().size(), 1);
        QCOMPARE(host.drawing()->tables()[0].title, kDefaultTitle);
    }

    void existingTitle_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("hostUpdates");
        QTest::addColumn<int>("answer");  // 0: no question expected
        // The table calls expected after the click, in order. The last one tells how the insert
        // ended: placeTable leaves a request waiting for a point, updateTable is done at once.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("tablesAfter");  // after a placement is completed

        // The count stays at 1 because the rows of the existing table are replaced where it
        // stands.
        QTest::newRow("Yes replaces the content")
            << kDefaultTitle << true << int(QMessageBox::Yes) << QStringList{"updateTable"} << 1;
        // No does not cancel the insert: the old table stays untouched and a second one with the
        // same title is placed beside it.
        QTest::newRow("No places a second table")
            << kDefaultTitle << true << int(QMessageBox::No) << QStringList{"placeTable"} << 2;
        // Both calls are expected in this order. The user's Yes could not be carried out, so the
        // window falls back to a placement and the data still reaches the drawing, at the price of
        // the old table remaining.
        QTest::newRow("Yes, update refused: placed instead")
            << kDefaultTitle << false << int(QMessageBox::Yes) << QStringList{"updateTable", "placeTable"} << 2;
        // The comparison of titles is exact, so a lower-case title counts as a different table and
        // no answer is queued.
        QTest::newRow("title differs in case: no question")
            << kDefaultTitle.toLower() << true << 0 << QStringList{"placeTable"} << 2;
    }

    void existingTitle()
    {
        QFETCH(QString, existing);
        QFETCH(bool, hostUpdates);
        QFETCH(int, answer);
        QFETCH(QStringList, calls);
        QFETCH(int, tablesAfter);
        std::unique_ptr<Standin::Desenho> drawing =
            hostUpdates ? std::make_unique<Standin::Desenho>() : std::make_unique<RefusingDrawing>();
        // The farm's content is carried over as JSON because the builder makes an ordinary
        // drawing, while this test needs the same content inside the refusing one.
        QVERIFY(drawing->fromJson(farm().build()->toJson()));
        // The old table has a row that the farm cannot produce, so it is easy to tell afterwards
        // whether the content was replaced. Placing and completing it before the host opens the
        // drawing makes it an existing table and leaves no open request.
        drawing->placeTable(existing, {"Descrição", "Área (ha)", "%"}, {{"velha", "1,0000", "1,00"}}, 3.0);
        QVERIFY(drawing->completePlaceTable({E0 - 500, N0}));
        Standin::Host host;
        host.openDrawing(std::move(drawing));
        // Nothing is queued when no question is expected; the comparisons of shown dialogs then
        // require both lists to be empty.
        if (answer)
            host.qtDialogs().answerMessageBox(QMessageBox::StandardButton(answer));
        int started = 0;
        bool closed = false;
        Proposals shown;
        runWindow(host, [&](GerarTabelaDialog& d) {
            connect(&d, &GerarTabelaDialog::placementStarted, [&started] { ++started; });
            // The old table was itself placed with placeTable, so the log is emptied to keep only
            // the calls that follow the click.
            host.log().clear();
            click(d, "gtInsert");
            closed = !d.isVisible() && static_cast<QDialog&>(d).result() == QDialog::Accepted;
        });
        QVERIFY(closed);
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        // Yes has to be the default button whichever answer is given: Enter replaces the table
        // instead of adding a second one.
        QCOMPARE(shown.seen, answer ? QStringList{QStringLiteral("default %1").arg(int(QMessageBox::Yes))} : QStringList());
        QCOMPARE(messageBoxes(host),
                 answer ? QStringLiteral("Gerar Tabela | Já existe esta tabela no desenho.\n\nSubstituir a tabela "
                                         "existente?\n(Não = colocar uma nova) | gerarTabelaDialog | ") +
                              (answer == QMessageBox::Yes ? "Yes" : "No")
                        : QString());
        QCOMPARE(host.log().ops().filter(QRegularExpression("^(placeTable|updateTable)$")), calls);
        // Once before the table is sent out and once on closing, for an update just as for a
        // placement.
        QCOMPARE(host.log().ops().filter("setJsonData").size(), 2);

        QStringList header;
        QList<QStringList> rows;
        expectedTable(host, &header, &rows);
        // In the refused case the list holds both calls and the last one is placeTable, so that
        // case counts as placed.
        const bool placed = calls.last() == "placeTable";
        QCOMPARE(started, placed ? 1 : 0);
        QCOMPARE(host.statusMessages().last(), placed
                                                   ? QStringLiteral("Gerar Tabela — clique no desenho para posicionar a tabela")
                                                   : QStringLiteral("Gerar Tabela: tabela atualizada no desenho."));
        // After an update no request may remain, or the user's next click in the drawing would
        // drop an unwanted table.
        QCOMPARE(bool(host.drawing()->placeTableRequest()), placed);
        if (placed)
            QVERIFY(host.drawing()->completePlaceTable({E0 + 1100, N0}));
        const QVector<Standin::Table>& tables = host.drawing()->tables();
        QCOMPARE(tables.size(), tablesAfter);
        // The existing table keeps the first place and its title in all cases; a placed one is
        // added after it.
        QCOMPARE(tables[0].title, existing);
        const QList<QStringList> old{{"velha", "1,0000", "1,00"}};
        // After a placement the old row must have survived; after an update the new rows stand in
        // its place. When updated, the first and the last table are the same one, so the two
        // checks below look at it again.
        QCOMPARE(tables[0].rows, placed ? old : rows);
        QCOMPARE(tables.last().rows, rows);
        QCOMPARE(tables.last().header, header);
    }

    // ------------------------------------------------------------ outputs

    void copy()
    {
        Standin::Host host;
        host.openDrawing(farm().build());
        // A known text goes in first, so that a button that copied nothing cannot pass thanks to
        // what an earlier test left on the clipboard.
        QGuiApplication::clipboard()->setText("antes");
        QVERIFY(clickKeepsOpen(host, "gtCopy"));
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
        QCOMPARE(lines.value(0), kDefaultTitle);
        // Cells are separated by tabs and rows by line breaks, the form in which word processors
        // and spreadsheets paste text as a table.
        QCOMPARE(lines.value(1), QStringLiteral("Descrição\tÁrea (ha)\t%"));
        QVERIFY2(lines.contains("Pasto\t40,0000\t40,00"), qPrintable(lines.join(" / ")));
        // The property's total is the last line, which also shows that no line break follows it;
        // one would paste as an extra empty row.
        QCOMPARE(lines.last(), QStringLiteral("Área do imóvel (desenho)\t100,0000\t100,00"));
        QCOMPARE(host.statusMessages().last(), QStringLiteral("Gerar Tabela: tabela copiada (cole no Word/Excel)."));
        QVERIFY(host.qtDialogs().seen().isEmpty());
    }

    // Each file button: what it asks, where the file lands, and the file as other
    // programs read it.
    void outputs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("answers");  // relative to the work folder
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("status");       // %1: the written path, native
        QTest::addColumn<QStringList>("dialogs");

        // Title, name filter and parent of each dialog, in the form fileDialogs() returns them.
        const QString xlsx = "Salvar Excel | Excel (*.xlsx) | gerarTabelaDialog";
        const QString png = "Salvar imagem | PNG (*.png) | gerarTabelaDialog";
        const QString tpl = "Salvar configuração da tabela | Modelo de tabela (*.zvdatab) | gerarTabelaDialog";
        QTest::newRow("workbook") << "gtXlsx" << QStringList{"Fazenda.xlsx"} << "Fazenda.xlsx"
                                  << "Gerar Tabela: Excel salvo em %1" << QStringList{xlsx};
        // The extension is recognised without regard to case: the name stays as typed and does not
        // become tabela.XLSX.xlsx.
        QTest::newRow("workbook, extension in capitals kept")
            << "gtXlsx" << QStringList{"tabela.XLSX"} << "tabela.XLSX" << "Gerar Tabela: Excel salvo em %1"
            << QStringList{xlsx};
        // A name typed without an extension gets the one of the file type. The status message has
        // to name the completed path, since that is the file on disk.
        QTest::newRow("workbook, extension added") << "gtXlsx" << QStringList{"tabela"} << "tabela.xlsx"
                                                   << "Gerar Tabela: Excel salvo em %1" << QStringList{xlsx};
        QTest::newRow("image") << "gtPng" << QStringList{"quadro.png"} << "quadro.png"
                               << "Gerar Tabela: imagem salva em %1" << QStringList{png};
        QTest::newRow("image, extension in capitals kept") << "gtPng" << QStringList{"quadro.PNG"} << "quadro.PNG"
                                                           << "Gerar Tabela: imagem salva em %1" << QStringList{png};
        QTest::newRow("image, extension added") << "gtPng" << QStringList{"quadro"} << "quadro.png"
                                                << "Gerar Tabela: imagem salva em %1" << QStringList{png};
        QTest::newRow("template") << "gtSaveAs" << QStringList{"Fazenda.zvdatab"} << "Fazenda.zvdatab"
                                  << "Gerar Tabela: configuração salva em %1" << QStringList{tpl};
        QTest::newRow("template, extension added") << "gtSaveAs" << QStringList{"modelo"} << "modelo.zvdatab"
                                                   << "Gerar Tabela: configuração salva em %1" << QStringList{tpl};
        // The sum opens two dialogs in this order, first for the workbooks to add and then for the
        // result.
        const QStringList sum{"Somar planilhas (Excel do Gerar Tabela) | Excel (*.xlsx) | gerarTabelaDialog",
                              "Salvar soma | Excel (*.xlsx) | gerarTabelaDialog"};
        // Several files are typed as quoted names in one line, the way Qt's file dialog writes a
        // multiple selection. The raw string keeps the quotes readable.
        QTest::newRow("sum of three") << "gtSum"
                                      << QStringList{R"("Sítio A.xlsx" "Sítio B.xlsx" "Sítio C.xlsx")", "Soma.xlsx"}
                                      << "Soma.xlsx" << "Gerar Tabela: soma de 3 planilha(s) salva em %1" << sum;
        QTest::newRow("sum, extension added") << "gtSum" << QStringList{R"("Sítio A.xlsx" "Sítio B.xlsx" "Sítio C.xlsx")", "soma"}
                                              << "soma.xlsx" << "Gerar Tabela: soma de 3 planilha(s) salva em %1"
                                              << sum;
    }

    void outputs()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, answers);
        QFETCH(QString, written);
        QFETCH(QString, status);
        QFETCH(QStringList, dialogs);
        // The inputs must exist before the window runs. Their three different areas, 40, 30 and
        // 20.5, show in the result whether each column came from its own file.
        if (button == "gtSum") {
            workbook("Sítio A.xlsx", 40);
            workbook("Sítio B.xlsx", 30);
            workbook("Sítio C.xlsx", 20.5);
            // The list of files is typed relative to the folder the dialog opens in.
            setSetting(kFolderKey, work->path());
        }
        Standin::Host host;
        // Title and percentage differ from the defaults, so a file written from a default
        // configuration instead of the drawing's would be noticed.
        LandTable::Config c;
        c.title = "Fazenda Açaí";
        c.rlPercent = 35;
        host.openDrawing(farm().json("gerarTabela", c.toJson()).build());
        // A quoted answer is a list of names and is passed on untouched, as the dialog resolves
        // each name in its current folder. A single name is made absolute and does not depend on
        // that folder.
        for (const QString& a : answers)
            host.qtDialogs().answerFileDialog(a.startsWith('"') ? a : at(a));
        QVERIFY(clickKeepsOpen(host, button));
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QCOMPARE(fileDialogs(host), dialogs);
        QCOMPARE(messageBoxes(host), QString());
        const QString path = at(written);
        QCOMPARE(host.statusMessages().last(), status.arg(QDir::toNativeSeparators(path)));
        // Only the file named: no second extension, no stray copy.
        QStringList expectedFiles{written};
        // The sum's inputs belong to the folder too. Both lists are sorted by character, capitals
        // before small letters, so they can be compared directly.
        if (button == "gtSum")
            expectedFiles << "Sítio A.xlsx" << "Sítio B.xlsx" << "Sítio C.xlsx";
        expectedFiles.sort();
        QCOMPARE(QDir(work->path()).entryList(QDir::Files, QDir::Name), expectedFiles);

        if (button == "gtXlsx") {
            const QJsonArray rows = sheetRows(path);
            QVERIFY(!rows.isEmpty());
            QCOMPARE(rows.at(0).toArray().at(0).toString(), c.title);
            QCOMPARE(rowLabelled(rows, "Pasto").at(1).toDouble(), 40.0);
            // The 35 in the label comes from the stored configuration, which shows that the
            // percentage reaches the workbook and not just the window.
            QCOMPARE(rowLabelled(rows, "Reserva Legal (35% — Lei nº 12.651/2012)").isEmpty(), false);
        } else if (button == "gtPng") {
            // The script prints the format and the size, then a hash of the decoded pixels.
            // Hashing pixels instead of the file makes the check independent of compression and of
            // other data in the PNG.
            const TestTools::ToolRun run = TestTools::runPython(
                "import sys, hashlib\nfrom PIL import Image\n"
                "im = Image.open(sys.argv[1])\nprint(im.format, im.size[0], im.size[1])\n"
                "im.load()\nprint(hashlib.sha256(im.convert('RGBA').tobytes()).hexdigest())\n",
                {path});
            QVERIFY2(run.ok(), run.err.constData());
            // Rendered again from the same drawing and configuration. The comparison is exact to
            // the pixel, so the rendering has to give the same result for the same input.
            const QImage image =
                LandTable::renderPng(LandTable::compute(verdantiEntradaDoDesenho(host.drawing()), c), c);
            // Four bytes per pixel in the order R, G, B, A, as PIL's RGBA. With four bytes a pixel
            // the lines need no padding, so the raw buffers of both programs can be hashed alike.
            const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
            const QByteArray bytes(reinterpret_cast<const char*>(rgba.constBits()), int(rgba.sizeInBytes()));
            QCOMPARE(QString::fromUtf8(run.out).trimmed(),
                     QStringLiteral("PNG %1 %2\n%3")
                         .arg(image.width())
                         .arg(image.height())
                         .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())));
        } else if (button == "gtSaveAs") {
            // The strict decoding fails if the file is not UTF-8, which the accents in the title
            // put to the test. The second line printed tells whether the title stands on its own
            // line indented by four spaces, that is, whether the file is laid out for reading.
            const TestTools::ToolRun run = TestTools::runPython(
                "import sys, json\nraw = open(sys.argv[1], 'rb').read()\n"
                "print(json.dumps(json.loads(raw.decode('utf-8'))))\nprint(b'\\n    \"title\": ' in raw)\n",
                {path});
            QVERIFY2(run.ok(), run.err.constData());
            const QList<QByteArray> lines = run.out.trimmed().split('\n');
            // The file has to hold the same configuration that the drawing stores once the window
            // has closed, with no key more or less.
            QCOMPARE(QJsonDocument::fromJson(lines.value(0)).object(), stored(host));
            QCOMPARE(QJsonDocument::fromJson(lines.value(0)).object().value("title").toString(), c.title);
            QCOMPARE(lines.value(1), QByteArray("True"));
        } else {
            const QJsonArray rows = sheetRows(path);
            // In the summed workbook the column headings are in the third row. Each farm's heading
            // is its file name without the extension, followed by the total.
            const QJsonArray head = rows.at(2).toArray();
            QCOMPARE(head.toVariantList(),
                     (QVariantList{"Descrição", "Sítio A", "Sítio B", "Sítio C", "Soma"}));
            const QJsonArray pasto = rowLabelled(rows, "Pasto");
            QCOMPARE(pasto.size(), 5);
            QCOMPARE(pasto.at(1).toDouble(), 40.0);
            QCOMPARE(pasto.at(2).toDouble(), 30.0);
            QCOMPARE(pasto.at(3).toDouble(), 20.5);
            // The total is a live formula and not a fixed number, so it follows later edits in the
            // sheet. It begins at column B, the first farm.
            QVERIFY(pasto.at(4).toString().startsWith("=SUM(B"));
        }
        // The workbook and the image remember their folder; the sum found it set already.
        QCOMPARE(setting(kFolderKey).toString(), button == "gtSaveAs" ? QString() : work->path());
    }

    // What each dialog proposes, and which handlers remember the folder.
    void rememberedFolder_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("preset");           // a folder remembered from before
        // One entry per dialog the button opens; the sum therefore has two, a folder for the open
        // dialog and a full path for the save dialog.
        QTest::addColumn<QStringList>("proposals"); // %1: the remembered or documents folder
        QTest::addColumn<bool>("writes");

        // Each button is tried with and without a remembered folder. The workbook and the image
        // store the folder chosen; the template buttons and the sum use a remembered folder but
        // leave it as it was.
        QTest::newRow("workbook, first use") << "gtXlsx" << false << QStringList{"%1/Tabela_Uso_do_Solo.xlsx"} << true;
        QTest::newRow("workbook") << "gtXlsx" << true << QStringList{"%1/Tabela_Uso_do_Solo.xlsx"} << true;
        QTest::newRow("image, first use") << "gtPng" << false << QStringList{"%1/Tabela_Uso_do_Solo.png"} << true;
        QTest::newRow("image") << "gtPng" << true << QStringList{"%1/Tabela_Uso_do_Solo.png"} << true;
        QTest::newRow("template save, first use") << "gtSaveAs" << false << QStringList{"%1/modelo.zvdatab"} << false;
        QTest::newRow("template save") << "gtSaveAs" << true << QStringList{"%1/modelo.zvdatab"} << false;
        QTest::newRow("template import, first use") << "gtImport" << false << QStringList{"%1"} << false;
        QTest::newRow("template import") << "gtImport" << true << QStringList{"%1"} << false;
        // The second dialog starts in the same folder as the first, even though the workbooks were
        // picked in another one.
        QTest::newRow("sum, first use") << "gtSum" << false << QStringList{"%1", "%1/Soma_Propriedades.xlsx"} << false;
        QTest::newRow("sum") << "gtSum" << true << QStringList{"%1", "%1/Soma_Propriedades.xlsx"} << false;
    }

    void rememberedFolder()
    {
        QFETCH(QString, button);
        QFETCH(bool, preset);
        QFETCH(QStringList, proposals);
        QFETCH(bool, writes);
        // Three different folders are in play: this one as remembered, the documents folder as
        // fallback and "saidas" as the user's choice. Being distinct, they show which one a dialog
        // proposed and which one was stored.
        QTemporaryDir before;
        QVERIFY(QDir().mkpath(at("saidas")));
        const QString chosen = at("saidas");
        if (preset)
            setSetting(kFolderKey, before.path());
        const QString proposedFolder = preset ? before.path() : documents;

        Standin::Host host;
        host.openDrawing(farm().build());
        if (button == "gtImport") {
            // A title alone is enough for the file to be accepted as a template. It is closed
            // before the window runs, so that its content is on disk when it is read.
            QFile f(chosen + "/modelo.zvdatab");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"title":"Modelo"})");
            f.close();
            host.qtDialogs().answerFileDialog(chosen + "/modelo.zvdatab");
        } else if (button == "gtSum") {
            // The workbook is written into the chosen folder, away from the proposed one. Queue
            // order is dialog order: inputs first, then the result.
            host.qtDialogs().answerFileDialog(workbook("saidas/Sítio A.xlsx", 40));
            host.qtDialogs().answerFileDialog(chosen + "/soma.xlsx");
        } else {
            // Without an extension, so the same answer serves the workbook, the image and the
            // template.
            host.qtDialogs().answerFileDialog(chosen + "/saida");
        }
        Proposals seen;
        runWindow(host, [&](GerarTabelaDialog& d) { click(d, button); });
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QCOMPARE(messageBoxes(host), QString());
        QStringList want;
        for (const QString& p : proposals)
            want << p.arg(proposedFolder);
        QCOMPARE(seen.seen, want);
        const QVariant after = setting(kFolderKey);
        // A button that stores the folder must hold the new choice; one that does not must leave
        // the earlier value, or no key at all if there was none. The last case tests for validity,
        // since an empty string written to the key would also be a change.
        if (writes)
            QCOMPARE(after.toString(), chosen);
        else if (preset)
            QCOMPARE(after.toString(), before.path());
        else
            QVERIFY(!after.isValid());
    }

    // Cancelling a dialog changes nothing: no file, no message, no folder.
    void cancelled_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("workbook") << "gtXlsx" << QStringList{""};
        QTest::newRow("image") << "gtPng" << QStringList{""};
        QTest::newRow("template save") << "gtSaveAs" << QStringList{""};
        QTest::newRow("template import") << "gtImport" << QStringList{""};
        QTest::newRow("sum, files") << "gtSum" << QStringList{""};
        // Here the input has already been chosen and only the save dialog is cancelled, so the
        // window must drop the sum halfway without leaving a file.
        QTest::newRow("sum, output") << "gtSum" << QStringList{"Sítio A.xlsx", ""};
    }

    void cancelled()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, answers);
        // Needed as input by the sum; for the other buttons it is the one file that may be in the
        // folder afterwards.
        const QString input = workbook("Sítio A.xlsx", 40);
        Standin::Host host;
        LandTable::Config c;
        c.title = "Fazenda";
        host.openDrawing(farm().json("gerarTabela", c.toJson()).build());
        for (const QString& a : answers)
            host.qtDialogs().answerFileDialog(a.isEmpty() ? a : at(a));
        // Counted before the window runs, so that any message added by opening it, cancelling or
        // closing is noticed.
        const int messages = host.statusMessages().size();
        QVERIFY(clickKeepsOpen(host, button));
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QCOMPARE(host.statusMessages().size(), messages);
        QCOMPARE(messageBoxes(host), QString());
        QCOMPARE(QDir(work->path()).entryList(QDir::Files), QStringList{"Sítio A.xlsx"});
        QVERIFY(!setting(kFolderKey).isValid());
        // Closing writes the configuration back, so this shows that the cancelled button changed
        // nothing in it, not that nothing was written.
        QCOMPARE(stored(host), c.toJson());
        QVERIFY(QFileInfo(input).exists());
    }

    // Failures are told with the window's own warning, the window stays open and
    // nothing is announced as written.
    void writeFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("answers");  // absolute, or relative to the work folder
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");         // empty: the engine's or the safe writer's own error text
        // The workbook and the image remember the folder even when the write fails, so the next
        // dialog opens there again. The template and the sum do not store one.
        QTest::addColumn<QString>("folder");       // remembered afterwards; empty: none

        // Linux does not allow files to be created in /proc, not even by root, so the failure does
        // not depend on the rights of the account running the tests.
        QTest::newRow("workbook") << "gtXlsx" << QStringList{"/proc/tabela.xlsx"} << "Excel" << QString() << "/proc";
        QTest::newRow("image") << "gtPng" << QStringList{"/proc/tabela"} << "Imagem" << QString() << "/proc";
        QTest::newRow("template") << "gtSaveAs" << QStringList{"/proc/modelo"} << "Salvar Como" << QString()
                                  << QString();
        QTest::newRow("sum, output unwritable")
            << "gtSum" << QStringList{"Sítio A.xlsx", "/proc/soma.xlsx"} << "Somar" << QString() << QString();
        // A text file with a workbook's name: the dialog accepts it and the engine has to reject
        // the content. No result file may be left behind.
        QTest::newRow("sum, input not a workbook")
            << "gtSum" << QStringList{"notas.xlsx", "soma.xlsx"} << "Somar" << QString() << QString();
    }

    void writeFailures()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, answers);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, folder);
        workbook("Sítio A.xlsx", 40);
        {
            // The block closes the file, so the content is on disk before the engine or the window
            // reads it.
            QFile notes(at("notas.xlsx"));
            QVERIFY(notes.open(QIODevice::WriteOnly));
            notes.write("Descrição;Área\nPasto;40\n");
        }
        QStringList files;
        // Absolute answers are kept as they are because at() takes only relative names.
        for (const QString& a : answers)
            files << (QDir::isAbsolutePath(a) ? a : at(a));
        // What the engine itself says about the same files.
        if (text.isEmpty()) {
            // The expected text is obtained by making the same operation fail directly. The
            // wording can then change in the engine without touching this test, while the window
            // must pass it on unaltered. The paths need the extension the window would add, as the
            // message may name the file.
            QString err;
            if (button == "gtXlsx")
                QVERIFY(!LandTable::writeXlsx(files[0], LandTable::Result(), LandTable::Config(), &err));
            else if (button == "gtPng")
                QVERIFY(!SafeWrite::write(files[0] + ".png", "PNG", &err));
            else if (button == "gtSaveAs")
                QVERIFY(!SafeWrite::write(files[0] + ".zvdatab", "{}", &err));
            else
                QVERIFY(!LandTable::sumXlsx(files.mid(0, 1), files[1], &err));
            // Without this an engine that failed silently would let an empty warning pass as
            // correct.
            QVERIFY(!err.isEmpty());
            text = err;
        }
        Standin::Host host;
        host.openDrawing(farm().build());
        for (const QString& f : files)
            host.qtDialogs().answerFileDialog(f);
        host.qtDialogs().answerMessageBox(QMessageBox::Ok);
        const int messages = host.statusMessages().size();
        QVERIFY(clickKeepsOpen(host, button));
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QCOMPARE(messageBoxes(host), title + " | " + text + " | gerarTabelaDialog | Ok");
        QCOMPARE(host.statusMessages().size(), messages);
        // Just the two files prepared above: neither a result nor a partial file. Capitals sort
        // before small letters, hence the order.
        QCOMPARE(QDir(work->path()).entryList(QDir::Files, QDir::Name), (QStringList{"Sítio A.xlsx", "notas.xlsx"}));
        QCOMPARE(setting(kFolderKey).toString(), folder);
    }

    // A disk that fills up while the file is written: the failure is told, the
    // previous file stays byte for byte and no temporary is left beside it. The
    // files are of their real size, a few kilobytes, so no write buffer hides
    // the failure; the same click without the limit then writes the file.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        // All four messages speak of a file too large, because the test sets a limit on file size
        // and does not really fill a disk.
        QTest::addColumn<QString>("text");  // %1: the target's path

        QTest::newRow("workbook") << "gtXlsx" << "Fazenda.xlsx" << "Excel"
                                  << "Falha ao gravar o conteúdo do arquivo: %1 — o arquivo passa do tamanho máximo "
                                     "que o disco ou o sistema permite.";
        QTest::newRow("image") << "gtPng" << "Fazenda.png" << "Imagem"
                               << "Falha ao gravar o conteúdo do arquivo: %1 — o arquivo passa do tamanho máximo "
                                  "que o disco ou o sistema permite.";
        QTest::newRow("template") << "gtSaveAs" << "Fazenda.zvdatab" << "Salvar Como"
                                  << "Falha ao gravar o conteúdo do arquivo: %1 — o arquivo passa do tamanho máximo "
                                     "que o disco ou o sistema permite.";
        QTest::newRow("sum") << "gtSum" << "Soma.xlsx" << "Somar"
                              << "Falha ao gravar o conteúdo do arquivo: %1 — o arquivo passa do tamanho máximo que "
                                 "o disco ou o sistema permite.";
    }

    void fullDisk()
    {
        QFETCH(QString, button);
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Low enough that each output runs into it during the write. The size check at the end of
        // the test confirms this; without it a smaller file could fit and the test would prove
        // nothing.
        const qint64 limit = 1024;
        workbook("Sítio A.xlsx", 40);
        setSetting(kFolderKey, work->path());
        const QString path = at(target);
        // 43 bytes repeated 100 times make 4300 bytes. Even this old file is larger than the
        // limit, so it must be written before the limit applies, and a restored or shortened copy
        // would show.
        const QByteArray previous = QByteArray("o arquivo de antes, que nada pode estragar\n").repeated(100);
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            QCOMPARE(old.write(previous), previous.size());
        }
        // Hidden files are listed as well, because temporary files often begin with a dot and
        // would otherwise go unnoticed.
        const QStringList files = QDir(work->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Shared by both runs, in the order in which the dialogs appear: the sum's input, the
        // target, then the question about replacing the existing file. The input is typed by name
        // only, which works because the remembered folder was set to the work folder.
        auto answer = [&](Standin::Host& host) {
            if (button == "gtSum")
                host.qtDialogs().answerFileDialog(R"("Sítio A.xlsx")");
            host.qtDialogs().answerFileDialog(path);
            host.qtDialogs().answerMessageBox(QMessageBox::Yes);  // replace the file
        };
        {
            Standin::Host host;
            host.openDrawing(farm().build());
            answer(host);
            host.qtDialogs().answerMessageBox(QMessageBox::Ok);
            const int messages = host.statusMessages().size();
            {
                // The limit holds for the click alone and ends with this block, before the checks
                // and the second run write anything.
                TestTools::FileSizeLimit full(limit);
                // If the limit could not be set, the write would succeed and the failure be blamed
                // on the window, so this is checked first.
                QVERIFY(full.active());
                QVERIFY(clickKeepsOpen(host, button));
            }
            QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
            // The question about replacing the file comes before the warning, so only the last
            // line is compared. This works because the warning's text has no line break.
            QCOMPARE(messageBoxes(host).split('\n').last(), title + " | " + (text.contains("%1") ? text.arg(path) : text) + " | gerarTabelaDialog | Ok");
            QCOMPARE(host.statusMessages().size(), messages);
        }
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), previous);
        old.close();
        QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);

        // The same click without the limit, on a new host. It shows that the limit was the cause
        // of the failure and that the failed attempt left nothing that blocks the next one.
        Standin::Host host;
        host.openDrawing(farm().build());
        answer(host);
        QVERIFY(clickKeepsOpen(host, button));
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QVERIFY(!host.statusMessages().isEmpty());
        QVERIFY(host.statusMessages().last().endsWith(QDir::toNativeSeparators(path)));
        // The new file is larger than the limit, so the first attempt could not have fitted.
        QVERIFY(QFileInfo(path).size() > limit);
        QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    }

    // ------------------------------------------------------------ templates

    void templateImport_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("message");  // the warning shown, %1 the file; empty: none
        QTest::addColumn<QString>("title");  // after the import
        // The document area expected in the stored configuration; the next column is the same
        // number as the field shows it, with a decimal comma and four places.
        QTest::addColumn<double>("realHa");
        QTest::addColumn<QString>("shownReal");
        QTest::addColumn<double>("rlPercent");
        QTest::addColumn<QString>("perimeter");  // shown in the top bar after the import

        // One message serves files that are not JSON, files whose top level is no object and
        // objects without any known key.
        const QString notATemplate =
            QStringLiteral("Não foi possível importar %1: o arquivo não contém uma configuração de tabela.");
        // A template of `count` feature rows of one layer each.
        auto withRows = [](int count) {
            QJsonArray rows;
            for (int i = 0; i < count; ++i)
                rows.append(QJsonObject{{"name", QStringLiteral("Talhão %1").arg(i)},
                                        {"layers", QJsonArray{QStringLiteral("Talhão %1").arg(i)}}});
            return QJsonDocument(QJsonObject{{"title", "Modelo Grande"}, {"others", rows}}).toJson();
        };

        // A realHa of 0 means the template carries no document area, so the window's 25 stays
        // while the title and the 35 % are taken over.
        QTest::newRow("from another property, no document area")
            << QByteArray(R"({"title":"Modelo Cerrado","realHa":0,"rlPercent":35})") << "cerrado.zvdatab" << false
            << QString() << "Modelo Cerrado" << 25.0 << "25,0000" << 35.0 << "Perimetro";
        QTest::newRow("with a document area")
            << QByteArray(R"({"title":"Modelo","realHa":80.5})") << "modelo.zvdatab" << false << QString() << "Modelo"
            << 80.5 << "80,5000" << 20.0 << "Perimetro";
        // Keys the file lacks take the defaults, not what the window had.
        QTest::newRow("absent keys take the defaults")
            << QByteArray(R"({"version":1})") << "versao.zvdatab" << false << QString() << kDefaultTitle << 25.0
            << "25,0000" << 20.0 << "Perimetro";
        QTest::newRow(".json accepted") << QByteArray(R"({"title":"Do JSON","rlPercent":80})") << "modelo.json" << false
                                        << QString() << "Do JSON" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        // The top bar shows the template's perimeter layer, the one the table now uses.
        QTest::newRow("perimeter layer of the template")
            << QByteArray(R"({"title":"Modelo","perimeterLayer":"Limite do Imóvel"})") << "limite.zvdatab" << false
            << QString() << "Modelo" << 25.0 << "25,0000" << 20.0 << QStringLiteral("Limite do Imóvel");
        QTest::newRow("not JSON refused") << QByteArray("Descrição;Área\nPasto;40\n") << "planilha.zvdatab" << true
                                          << notATemplate << "Fazenda Ipê" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        QTest::newRow("JSON array refused") << QByteArray(R"([{"title":"Modelo"}])") << "lista.json" << true
                                            << notATemplate << "Fazenda Ipê" << 25.0 << "25,0000" << 80.0
                                            << "Perimetro";
        QTest::newRow("empty file refused") << QByteArray() << "vazio.zvdatab" << true << notATemplate << "Fazenda Ipê"
                                            << 25.0 << "25,0000" << 80.0 << "Perimetro";
        // Objects, but none of the configuration's keys: a surveyor's everyday .json.
        QTest::newRow("empty object refused") << QByteArray("{}") << "vazio.json" << true << notATemplate
                                              << "Fazenda Ipê" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        QTest::newRow("GeoJSON refused")
            << QByteArray(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Pasto"},)"
                          R"("geometry":{"type":"Polygon","coordinates":[[[500000,7400000],[500100,7400000],)"
                          R"([500100,7400100],[500000,7400000]]]}}]})")
            << "talhoes.json" << true << notATemplate << "Fazenda Ipê" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        // One row over the maximum of 200. The whole template is refused: neither its title nor
        // the first 200 rows are taken.
        QTest::newRow("201 feature rows refused")
            << withRows(201) << "grande.zvdatab" << true
            << QStringLiteral("Não foi possível importar %1: o modelo tem 201 linhas de feições (o máximo é 200).")
            << "Fazenda Ipê" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        // A percentage no law asks keeps the window's and says so; the rest is taken.
        QTest::newRow("negative percentage kept")
            << QByteArray(R"({"title":"Modelo","rlPercent":-50})") << "negativo.zvdatab" << false
            << QStringLiteral("O modelo %1 pede Reserva Legal de -50% (aceito: acima de 0 até 100); mantido 80%.")
            << "Modelo" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        // A finite number that a double can still hold, so it passes the JSON parser and has to be
        // stopped by the range check. The message prints it as 1E+308.
        QTest::newRow("huge percentage kept")
            << QByteArray(R"({"title":"Modelo","rlPercent":1e308})") << "enorme.zvdatab" << false
            << QStringLiteral("O modelo %1 pede Reserva Legal de 1E+308% (aceito: acima de 0 até 100); mantido 80%.")
            << "Modelo" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        // Zero lies outside the range while 100 lies inside it, as the next row shows: above 0 and
        // up to 100.
        QTest::newRow("zero percentage kept")
            << QByteArray(R"({"title":"Modelo","rlPercent":0})") << "zero.zvdatab" << false
            << QStringLiteral("O modelo %1 pede Reserva Legal de 0% (aceito: acima de 0 até 100); mantido 80%.")
            << "Modelo" << 25.0 << "25,0000" << 80.0 << "Perimetro";
        QTest::newRow("100 percent accepted")
            << QByteArray(R"({"title":"Modelo","rlPercent":100})") << "cem.zvdatab" << false << QString() << "Modelo"
            << 25.0 << "25,0000" << 100.0 << "Perimetro";
    }

    void templateImport()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(bool, refused);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(double, realHa);
        QFETCH(QString, shownReal);
        QFETCH(double, rlPercent);
        QFETCH(QString, perimeter);
        {
            QFile f(at(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // Each value differs from the defaults and from the templates, so for every field it can
        // be told whether it was kept, imported or reset. The override and the Soja row must
        // disappear when a template without them is accepted.
        LandTable::Config start;
        start.title = "Fazenda Ipê";
        start.realHa = 25;
        start.rlPercent = 80;
        start.others = {{"Soja", {"Agricultura"}}};
        start.overrides.insert("pasto", 3.5);
        Standin::Host host;
        host.openDrawing(farm().json("gerarTabela", start.toJson()).build());
        host.qtDialogs().answerFileDialog(at(name));
        // An answer is queued for an accepted template too when it has a percentage out of range:
        // it is imported, but with a warning.
        if (!message.isEmpty())
            host.qtDialogs().answerMessageBox(QMessageBox::Ok);
        QString shown, percent, firstRow, shownPerimeter;
        int layerReads = -1;
        bool panelKept = false;
        runWindow(host, [&](GerarTabelaDialog& d) {
            // A QPointer turns null when its widget is destroyed, so it tells whether the panel
            // was rebuilt. A plain pointer would dangle, and a new widget of the same name would
            // look like the old one.
            const QPointer<QLineEdit> firstBefore = d.findChild<QLineEdit*>("gtOtherName0");
            host.log().clear();
            click(d, "gtImport");
            // The panel is rebuilt and the table recomputed at once, not by the timer.
            layerReads = host.log().count("layerNames");
            // Widgets released with deleteLater() are destroyed only when such events are handled,
            // which would not happen within this step. Sending them now makes the old field
            // disappear before the pointer is tested.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            panelKept = !firstBefore.isNull();
            shown = d.findChild<QLineEdit*>("gtReal")->text();
            // The loop copes with there being no such combo box, in which case the text stays
            // empty, and with several, of which the last one found counts.
            for (QComboBox* combo : d.findChildren<QComboBox*>("gtRlPercent"))
                percent = combo->currentText();
            auto* name0 = d.findChild<QLineEdit*>("gtOtherName0");
            firstRow = name0 ? name0->text() : QString();
            shownPerimeter = d.findChild<QComboBox*>("gtPerimeter")->currentText();
        });
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QCOMPARE(fileDialogs(host), QStringList{"Importar configuração da tabela | Modelo de tabela (*.zvdatab *.json) | "
                                                "gerarTabelaDialog"});
        QCOMPARE(shown, shownReal);
        QCOMPARE(messageBoxes(host), message.isEmpty() ? QString()
                                                       : "Importar | " + message.arg(QDir::toNativeSeparators(at(name))) +
                                                             " | gerarTabelaDialog | Ok");
        const QJsonObject back = stored(host);
        if (refused) {
            // Closing stores exactly what the drawing had.
            QCOMPARE(back, start.toJson());
            QCOMPARE(firstRow, QStringLiteral("Soja"));
            // Nothing rebuilt. (The table may still be recomputed: the warning
            // takes the focus from the document area, which confirms it.)
            QVERIFY(panelKept);
        } else {
            QVERIFY(layerReads > 0);
            // The expectation is built from the file alone, so keys it lacks take their defaults.
            // Only the area and the percentage are then set by hand, the two values that can come
            // from the window instead.
            QJsonObject want = LandTable::Config::fromJson(QJsonDocument::fromJson(file).object()).toJson();
            want["realHa"] = realHa;
            want["rlPercent"] = rlPercent;
            QCOMPARE(back, want);
            QCOMPARE(firstRow, LandTable::Config::fromJson(back).others.value(0).name);
        }
        const LandTable::Config after = LandTable::Config::fromJson(back);
        QCOMPARE(after.title, title);
        QCOMPARE(after.realHa, realHa);
        QCOMPARE(after.rlPercent, rlPercent);
        QCOMPARE(after.perimeterLayer, perimeter);
        QCOMPARE(shownPerimeter, perimeter);
        // The combo box text is compared only for these three values, for instance "80%" at its
        // start. For the 100 % row the stored configuration checked above is the evidence.
        if (rlPercent == 20.0 || rlPercent == 35.0 || rlPercent == 80.0)
            QVERIFY(percent.startsWith(QString::number(rlPercent) + "%"));
    }

    // A template saved on one property and imported on another brings every rule
    // and keeps that property's document area when it has none of its own.
    void templateRoundTrip()
    {
        // Uses lists with several layers, rows with several sources and an override, so that
        // nested values also have to survive the way through the file. It sets no document area.
        LandTable::Config source;
        source.title = "Modelo Mata Atlântica";
        source.rlPercent = 35;
        source.appLayers = {"APP rio", "APP nascente"};
        source.others = {{"Café", {"Cafezal", "Café novo"}}, {"Eucalipto", {"Silvicultura"}}};
        source.overrides.insert("cafe", 12.25);
        {
            Standin::Host host;
            host.openDrawing(farm().json("gerarTabela", source.toJson()).build());
            // Typed without an extension; the import below opens the completed name, so the two
            // windows have to agree on it.
            host.qtDialogs().answerFileDialog(at("mata"));
            runWindow(host, [](GerarTabelaDialog& d) { click(d, "gtSaveAs"); });
            QVERIFY(QFileInfo::exists(at("mata.zvdatab")));
        }
        // The only thing of this property that may survive the import is the 48.2 ha; its title
        // has to give way to the template's.
        LandTable::Config target;
        target.title = "Sítio Novo";
        target.realHa = 48.2;
        Standin::Host host;
        host.openDrawing(farm().json("gerarTabela", target.toJson()).build());
        host.qtDialogs().answerFileDialog(at("mata.zvdatab"));
        runWindow(host, [](GerarTabelaDialog& d) { click(d, "gtImport"); });
        // The whole object is compared, so a rule lost on the way fails the test just as a
        // leftover from the target would.
        QJsonObject want = source.toJson();
        want["realHa"] = 48.2;
        QCOMPARE(stored(host), want);
    }
};

// Creates a QApplication, which the widgets and the clipboard need, and runs the private slots. As
// the class with Q_OBJECT is defined in this source file, the generated .moc has to be included
// after it.
QTEST_MAIN(TestGerarTabelaAcoes)
#include "tst_gerartabela_acoes.moc"
