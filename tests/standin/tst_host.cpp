// The stand-in host application: scripted answers, modal dialogs run for real,
// the driver of the module's own Qt dialogs, menus, icons, typed commands,
// the host's image resource and the forward UTM conversion.
#include "standin/DrawingBuilder.h"
#include "standin/Failure.h"
#include "standin/StandinHost.h"
#include "TestTools.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

using namespace Standin;

// Each test makes its own Host, so answers and logs never carry over. Answers are scripted first;
// a question, a dialog run by execDialog or a Qt dialog opened directly then takes one, and what
// was asked is read from the prompts, the log or the list of dialogs seen. A question without an
// answer is reported as a failure and gets the cancelling reply, so a test cannot hang on it.
class TestHost : public QObject {
    Q_OBJECT
private slots:
    void scriptedAnswers_data();
    void scriptedAnswers();
    void missingAnswer_data();
    void missingAnswer();
    void missingAnswerFailsTheTest();
    void unusedAnswersListed();
    void execDialogRunsModally_data();
    void execDialogRunsModally();
    void execDialogWithoutStep();
    void execDialogWatchdog();
    void moduleMessageBoxAnswered();
    void moduleFileDialogAnswered();
    void moduleDialogWithoutAnswer();
    void oneLogForHostAndDrawing();
    void drawingsInTheBackground();
    void menusAndToolbars();
    void icons();
    void typedCommands_data();
    void typedCommands();
    void hostResource();
    void geographicToUtm_data();
    void geographicToUtm();
    void loadModuleRefuses_data();
    void loadModuleRefuses();
};

// One QVariant column carries bool, int and string answers. Buttons are cast to int so that they
// compare with the int kept from the call. Null and real parents are spread over the rows.
void TestHost::scriptedAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("nullParent");
    QTest::newRow("yes/no yes") << "askYesNo" << QVariant(true) << true;
    QTest::newRow("yes/no no") << "askYesNo" << QVariant(false) << false;
    QTest::newRow("yes/no/cancel cancel") << "askYesNoCancel" << QVariant(int(QMessageBox::Cancel)) << true;
    QTest::newRow("yes/no/cancel no") << "askYesNoCancel" << QVariant(int(QMessageBox::No)) << false;
    QTest::newRow("zone") << "askUtmZone" << QVariant(23) << false;
    QTest::newRow("open file") << "getOpenFileName" << QVariant("/tmp/imovel.ret") << true;
    QTest::newRow("save file") << "getSaveFileName" << QVariant("/tmp/uso.gpkg") << false;
}

void TestHost::scriptedAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, answer);
    QFETCH(bool, nullParent);
    Host host;
    // Its object name is what the log writes for a parent, so it has to be set before the question
    // is asked.
    QWidget own;
    own.setObjectName("gtJanela");
    QWidget* parent = nullParent ? nullptr : &own;
    QVariant got;
    if (kind == "askYesNo") {
        host.answerYesNo(answer.toBool());
        got = host.askYesNo(parent, "Título", "Pergunta?");
    } else if (kind == "askYesNoCancel") {
        host.answerYesNoCancel(answer.toInt());
        got = host.askYesNoCancel(parent, "Título", "Pergunta?");
    } else if (kind == "askUtmZone") {
        host.answerUtmZone(answer.toInt());
        // The suggested zone is 22 and the scripted one 23, so returning the suggestion by mistake
        // would show.
        got = host.askUtmZone(parent, "Título", "Fuso:", 22);
    } else if (kind == "getOpenFileName") {
        host.answerOpenFile(answer.toString());
        got = host.getOpenFileName(parent, "Título", "Arquivo do CAR (*.ret *.car *.zip)");
    } else {
        host.answerSaveFile(answer.toString());
        got = host.getSaveFileName(parent, "Título", "uso.gpkg", "GeoPackage (*.gpkg)");
    }
    QCOMPARE(got, answer);
    QCOMPARE(host.prompts().size(), 1);
    const Prompt& p = host.prompts().first();
    // The prompt keeps both facts about the parent: that null was passed, and which window stood
    // in for it.
    QCOMPARE(p.kind, kind);
    QCOMPARE(p.title, QString("Título"));
    QCOMPARE(p.parentWasNull, nullParent);
    // A null parent means the main window.
    QCOMPARE(p.parent.data(), nullParent ? host.window() : &own);
    // The log differs from the prompt here: it records the argument as passed, "null" or the
    // object name, and not the main window put in its place.
    QCOMPARE(host.log().calls().first().args.first().toString(), nullParent ? QString("null") : QString("gtJanela"));
    // The answer was used up by the question; one still listed here would mean the reply came from
    // elsewhere.
    QVERIFY(host.unusedAnswers().isEmpty());
}

// What the host returns when nothing was scripted, the same as a user backing out: no, Cancel,
// zone 0 or an empty path.
void TestHost::missingAnswer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("cancelling");
    QTest::newRow("yes/no") << "askYesNo" << QVariant(false);
    QTest::newRow("yes/no/cancel") << "askYesNoCancel" << QVariant(int(QMessageBox::Cancel));
    QTest::newRow("zone") << "askUtmZone" << QVariant(0);
    QTest::newRow("open file") << "getOpenFileName" << QVariant(QString());
    QTest::newRow("save file") << "getSaveFileName" << QVariant(QString());
}

void TestHost::missingAnswer()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, cancelling);
    Host host;
    // Without this the reported failure would fail the test itself, as missingAnswerFailsTheTest
    // shows.
    FailureCapture failures;
    QVariant got;
    if (kind == "askYesNo")
        got = host.askYesNo(nullptr, "Inserir APP", "Há nascente?");
    else if (kind == "askYesNoCancel")
        got = host.askYesNoCancel(nullptr, "Inserir APP", "Há nascente?");
    else if (kind == "askUtmZone")
        got = host.askUtmZone(nullptr, "Inserir APP", "Fuso:", 23);
    else if (kind == "getOpenFileName")
        got = host.getOpenFileName(nullptr, "Inserir APP", "*.ret");
    else
        got = host.getSaveFileName(nullptr, "Inserir APP", "a.zip", "*.zip");
    QCOMPARE(got, cancelling);
    QCOMPARE(failures.messages().size(), 1);
    // The message must name the call, so that whoever reads a failed run knows which answer to
    // script.
    QVERIFY2(failures.messages().first().contains(kind), qPrintable(failures.messages().first()));
    QVERIFY(failures.messages().first().contains("no scripted answer"));
}

void TestHost::missingAnswerFailsTheTest()
{
    Host host;
    // No FailureCapture here, so the failure reaches Qt Test, where this line marks it as
    // expected. If the host stayed silent the test would fail, since Qt Test objects to an
    // expected failure that no check follows.
    QEXPECT_FAIL("", "a question nobody scripted must fail the running test", Continue);
    host.askYesNo(nullptr, "Exportar", "Substituir?");
}

void TestHost::unusedAnswersListed()
{
    Host host;
    host.answerYesNo(true);
    host.answerSaveFile("/tmp/x.zip");
    host.qtDialogs().answerMessageBox(QMessageBox::Ok);
    // Nothing is asked, so the three answers are left. Each is listed as its kind and value in
    // words, and those for Qt's own dialogs come under "message box".
    QCOMPARE(host.unusedAnswers(),
             QStringList({"askYesNo: yes", "getSaveFileName: /tmp/x.zip", "message box: Ok"}));
}

// The results are QDialog's own codes: 1 for accepted and 0 for rejected.
void TestHost::execDialogRunsModally_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::newRow("accepted") << true << 1;
    QTest::newRow("rejected") << false << 0;
}

void TestHost::execDialogRunsModally()
{
    QFETCH(bool, accept);
    QFETCH(int, result);
    Host host;
    // Created on the heap and deleted by the test at the end: execDialog leaves the dialog alive,
    // and its visibility is read after the call.
    auto* dialog = new QDialog(host.window());
    dialog->setObjectName("appDialog");
    // What a module dialog relies on inside the modal loop: its own timers,
    // deferred deletes and the finished signal.
    bool timerFired = false;
    // A zero timer fires only once an event loop turns. Nothing turns one before execDialog, so a
    // fired timer proves that the dialog ran in a real loop.
    QTimer::singleShot(0, dialog, [&] { timerFired = true; });
    // QPointer becomes null when its object is destroyed, which shows whether the deferred delete
    // was carried out.
    QPointer<QObject> deferred = new QObject;
    int finishedWith = -1;
    QObject::connect(dialog, &QDialog::finished, [&](int r) { finishedWith = r; });
    bool wasModal = false;
    // The step is stored here and runs later, from inside execDialog, with the dialog already
    // open. It must arrange for the dialog to close, or the watchdog has to.
    host.answerDialog([&, accept](QDialog& d) {
        wasModal = d.isVisible() && QApplication::activeModalWidget() == &d;
        deferred->deleteLater();
        // The close waits one more turn of the loop, as a user's click would.
        QTimer::singleShot(0, &d, [&d, accept] { accept ? d.accept() : d.reject(); });
    });
    QCOMPARE(host.execDialog(dialog), result);
    QVERIFY(wasModal);
    QVERIFY(timerFired);
    QVERIFY(deferred.isNull());
    // The code given by the signal and the one returned by execDialog have to agree.
    QCOMPARE(finishedWith, result);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(host.log().texts(), QStringList({"execDialog(appDialog)"}));
    delete dialog;
}

void TestHost::execDialogWithoutStep()
{
    Host host;
    QDialog dialog;
    dialog.setObjectName("roadDialog");
    FailureCapture failures;
    // Never shown: a dialog nobody answers would wait for the watchdog.
    bool ranLoop = false;
    // Becomes true only if the timer fires while the dialog is on screen, that is, if execDialog
    // showed it and ran a loop.
    QTimer::singleShot(0, &dialog, [&] { ranLoop = dialog.isVisible(); });
    // Returns 0, as if rejected, and reports one failure that names the dialog.
    QCOMPARE(host.execDialog(&dialog), 0);
    QCOMPARE(failures.messages().size(), 1);
    QVERIFY(failures.messages().first().contains("roadDialog"));
    // Lets the timer fire now, if it has not yet. The dialog is hidden, so the flag stays false.
    QCoreApplication::processEvents();
    QVERIFY(!ranLoop);
}

void TestHost::execDialogWatchdog()
{
    Host host;
    // Shortened so that the test does not sit through the usual wait.
    host.setDialogWatchdog(300);
    QDialog dialog;
    dialog.setObjectName("gtDialog");
    host.answerDialog([](QDialog&) { /* leaves the dialog open, as a broken step would */ });
    FailureCapture failures;
    // The step returns with the dialog still open, so only the watchdog can end the loop. It
    // closes the dialog as rejected and reports one failure.
    QCOMPARE(host.execDialog(&dialog), 0);
    QCOMPARE(failures.messages().size(), 1);
    QVERIFY(failures.messages().first().contains("watchdog"));
    QVERIFY(!dialog.isVisible());
}

void TestHost::moduleMessageBoxAnswered()
{
    Host host;
    QDialog dialog(host.window());
    dialog.setObjectName("gtDialog");
    // Answers for dialogs that code opens directly through Qt have their own list, apart from the
    // steps given to answerDialog. This test needs one of each.
    host.qtDialogs().answerMessageBox(QMessageBox::No);
    int asked = -1;
    // The question blocks inside the step, in a loop nested in the dialog's own, until the
    // scripted button is pressed. Only then does the step go on and accept the outer dialog.
    host.answerDialog([&](QDialog& d) {
        // The module's own warning, over its own window, inside the modal loop.
        asked = QMessageBox::question(&d, "Gerar Tabela", "Substituir a tabela?");
        d.accept();
    });
    QCOMPARE(host.execDialog(&dialog), 1);
    QCOMPARE(asked, int(QMessageBox::No));
    // Only the message box is listed; the dialog run by execDialog does not appear among the Qt
    // dialogs seen.
    QCOMPARE(host.qtDialogs().seen().size(), 1);
    const SeenDialog& seen = host.qtDialogs().seen().first();
    QCOMPARE(seen.kind, QString("QMessageBox"));
    QCOMPARE(seen.title, QString("Gerar Tabela"));
    QCOMPARE(seen.text, QString("Substituir a tabela?"));
    QCOMPARE(seen.parent, QString("gtDialog"));
    QCOMPARE(seen.answer, QString("No"));
}

void TestHost::moduleFileDialogAnswered()
{
    Host host;
    QTemporaryDir dir;
    const QString path = dir.filePath("tabela.xlsx");
    host.qtDialogs().answerFileDialog(path);
    // Answers are taken in the order given: the path goes to the first dialog, and the empty
    // string makes the second one end as cancelled.
    host.qtDialogs().answerFileDialog(QString());
    const QString chosen = QFileDialog::getSaveFileName(host.window(), "Salvar tabela", dir.path(),
                                                        "Planilha (*.xlsx)");
    QCOMPARE(chosen, path);
    const QString cancelled = QFileDialog::getOpenFileName(host.window(), "Abrir modelo", dir.path(),
                                                           "Modelo (*.zvdatab *.json)");
    QVERIFY(cancelled.isEmpty());
    QCOMPARE(host.qtDialogs().seen().size(), 2);
    QCOMPARE(host.qtDialogs().seen()[0].title, QString("Salvar tabela"));
    // For a file dialog the recorded text is its name filter, where a message box records its
    // message.
    QCOMPARE(host.qtDialogs().seen()[0].text, QString("Planilha (*.xlsx)"));
    QCOMPARE(host.qtDialogs().seen()[1].answer, QString());
}

void TestHost::moduleDialogWithoutAnswer()
{
    Host host;
    FailureCapture failures;
    const auto button = QMessageBox::warning(host.window(), "Exportar", "Nada a exportar.");
    QCOMPARE(failures.messages().size(), 1);
    QVERIFY(failures.messages().first().contains("Nada a exportar."));
    // Which button comes back is left open, except that it must not be Yes: an unscripted box must
    // never agree to anything.
    QVERIFY(button != QMessageBox::Yes);
    QTemporaryDir dir;
    // The file dialog is treated alike: an empty path, as on cancel, and a second failure in the
    // same capture.
    QVERIFY(QFileDialog::getOpenFileName(host.window(), "Abrir", dir.path()).isEmpty());
    QCOMPARE(failures.messages().size(), 2);
}

void TestHost::oneLogForHostAndDrawing()
{
    Host host;
    host.openDrawing(DrawingBuilder().layer("Perímetro").build());
    // Host and drawing are called through their interfaces, as a module would.
    ZavriHost* h = &host;
    ZavriDesenho* d = h->activeDrawing();
    d->addLayer("APP", QColor("#2e7d32"));
    h->refreshViews();
    h->showMessage("Inserir APP: cancelado.");
    h->endCommand();
    // One log for both keeps the order across them: the drawing's addLayer stands between two
    // calls of the host. The colour is written with its alpha first, so #2e7d32 becomes #ff2e7d32.
    // The builder's own layer is not in the log.
    QCOMPARE(host.log().texts(), QStringList({"activeDrawing", "addLayer(APP, #ff2e7d32)", "refreshViews",
                                              "showMessage(Inserir APP: cancelado.)", "endCommand"}));
    QCOMPARE(host.statusMessages(), QStringList({"Inserir APP: cancelado."}));
    host.closeDrawing();
    QVERIFY(h->activeDrawing() == nullptr);
    // Without an active drawing the zone is 0, not the last one known.
    QCOMPARE(h->utmZone(), 0);
}

// A host with several documents: a drawing left in the background keeps its
// content and its pending request, and can become the active one again.
void TestHost::drawingsInTheBackground()
{
    Host host;
    // The host takes over the built drawing and hands back a plain pointer, which the test uses to
    // reach it while another one is active.
    Desenho* a = host.openDrawing(DrawingBuilder().zone(22).rect("Perímetro", 500000, 7400000, 10, 10).build());
    bool picked = false;
    a->pickPoint([&picked](const QPointF&) { picked = true; }, [] {});
    // The new drawing becomes the active one. It has no zone yet, so the host reports 0 instead of
    // the 22 of the first.
    Desenho* b = host.openAnotherDrawing();
    QCOMPARE(host.activeDrawing(), static_cast<ZavriDesenho*>(b));
    QCOMPARE(host.utmZone(), 0);
    QVERIFY(a->pickPointPending());
    // The request belongs to the drawing and not to the host, so it can be completed while its
    // drawing is in the background.
    QVERIFY(a->completePickPoint({1, 2}));
    QVERIFY(picked);
    QVERIFY(host.activateDrawing(a));
    QCOMPARE(host.activeDrawing(), static_cast<ZavriDesenho*>(a));
    QCOMPARE(host.utmZone(), 22);
    QCOMPARE(a->entitiesOn("Perímetro").size(), 1);
    // Closes the active drawing, the first one. The other does not step in by itself: there is no
    // active drawing until one is activated. The pointer to the closed drawing is not used after
    // this.
    host.closeDrawing();
    QVERIFY(host.activeDrawing() == nullptr);
    QVERIFY(host.activateDrawing(b));
    Desenho outside;
    // A drawing the host never opened is refused, and the active one stays as it was.
    QVERIFY(!host.activateDrawing(&outside));
    QCOMPARE(host.activeDrawing(), static_cast<ZavriDesenho*>(b));
}

void TestHost::menusAndToolbars()
{
    Host host;
    ZavriHost* h = &host;
    QMenu* menu = h->menu("Verdanti");
    QVERIFY(menu);
    // Asking for the same title again gives the same menu, so several callers can add to one menu
    // without making a double.
    QCOMPARE(h->menu("Verdanti"), menu);
    QVERIFY(h->menu("Outro") != menu);
    QToolBar* bar = h->toolBar("Verdanti", "verdantiPalette");
    QVERIFY(bar);
    QCOMPARE(h->toolBar("Verdanti", "verdantiPalette"), bar);
    QCOMPARE(bar->objectName(), QString("verdantiPalette"));
    QCOMPARE(bar->parentWidget(), host.window());
    // Two menus after three requests by two titles: "Verdanti" and "Outro".
    QCOMPARE(host.window()->menuBar()->actions().size(), 2);
    // Asking for menus and toolbars must not bring the window up on screen.
    QVERIFY(!host.window()->isVisible());
    QCOMPARE(h->mainWindow(), host.window());
}

void TestHost::icons()
{
    Host host;
    ZavriHost* h = &host;
    // Fills from 10 to 30 in both directions, on the 40-unit square, leaving a border of 10 units
    // untouched.
    h->registerIcon("road", [](QPainter& p, const QColor& c) { p.fillRect(QRectF(10, 10, 20, 20), c); });
    QVERIFY(host.hasIcon("road"));
    // The painter draws on a 40 x 40 square whatever the pixel size.
    for (int size : {40, 80}) {
        const QImage img = host.renderIcon("road", QColor("#ff0000"), size);
        QCOMPARE(img.size(), QSize(size, size));
        // At size 80 the sampled pixels are 40, 10 and 70, that is 20, 5 and 35 units: the middle
        // lies in the filled part and the other two outside it. A painter left unscaled would fill
        // only pixels 10 to 30 and miss the middle.
        QCOMPARE(img.pixelColor(size / 2, size / 2), QColor("#ff0000"));
        QCOMPARE(img.pixelColor(size / 8, size / 8).alpha(), 0);
        QCOMPARE(img.pixelColor(size * 7 / 8, size * 7 / 8).alpha(), 0);
    }
    QVERIFY(host.renderIcon("nada", Qt::red).isNull());
    // This test never registers that name, so the host must bring the icon itself.
    QVERIFY(!host.renderIcon("infoblock", Qt::white).isNull());

    QAction action("Inserir Estrada");
    h->setActionIcon(&action, "road");
    QVERIFY(!action.icon().isNull());
    // The icon's name stays on the action as a property, from which it can be read back; the
    // picture alone would not tell it.
    QCOMPARE(action.property("zavridaIcon").toString(), QString("road"));
    // Placed after the valid call, so the count below belongs only to the unknown name, which is
    // reported and leaves the action without an icon.
    FailureCapture failures;
    QAction other("Outra");
    h->setActionIcon(&other, "semIcone");
    QCOMPARE(failures.messages().size(), 1);
    QVERIFY(other.icon().isNull());
}

// Names match whole and without regard to case. "TABU" begins a registered name, yet it must run
// nothing.
void TestHost::typedCommands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("runs");
    QTest::newRow("primary") << "TABUSO" << 1;
    QTest::newRow("alias") << "USOEOCUPACAO" << 1;
    QTest::newRow("lower case") << "tabelauso" << 1;
    QTest::newRow("prefix only") << "TABU" << 0;
    QTest::newRow("unknown") << "NADA" << 0;
}

void TestHost::typedCommands()
{
    QFETCH(QString, typed);
    QFETCH(int, runs);
    Host host;
    int count = 0;
    // Four names for one command: whichever is typed runs the same handler, and the list of
    // commands still has one entry.
    host.registerCommand({"TABUSO", "TABELAUSO", "USOOCUPACAO", "USOEOCUPACAO"}, "Gerar Tabela", "Quadro",
                         [&] { ++count; });
    // The return value tells whether a command was found, and the counter shows that the handler
    // really ran, and only once.
    QCOMPARE(host.runCommand(typed), runs == 1);
    QCOMPARE(count, runs);
    QCOMPARE(host.commands().size(), 1);
    QCOMPARE(host.commands().first().title, QString("Gerar Tabela"));
}

void TestHost::hostResource()
{
    Host host;
    const QImage img(":/ui/check_white.png");
    QVERIFY(!img.isNull());
    // White strokes on a transparent ground, for a check box on a dark fill.
    bool opaqueWhite = false, transparent = false;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // One such pixel anywhere is enough. Half-transparent pixels, as on smoothed edges,
            // count for neither flag.
            opaqueWhite |= c.alpha() == 255 && c.red() == 255 && c.green() == 255 && c.blue() == 255;
            transparent |= c.alpha() == 0;
        }
    }
    QVERIFY(opaqueWhite);
    QVERIFY(transparent);
}

// Degrees, longitude first, negative for west and south. The last row lies just south of the
// equator, where southern northings come close to their 10 000 000 m origin.
void TestHost::geographicToUtm_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<int>("zone");
    QTest::newRow("zone 23 Minas Gerais") << -45.0321 << -23.4567 << 23;
    QTest::newRow("zone 22 Paraná, west edge") << -53.9 << -25.5 << 22;
    QTest::newRow("zone 24 Bahia, beyond east edge") << -38.7 << -12.9 << 24;
    QTest::newRow("zone 21 Mato Grosso") << -56.1 << -15.6 << 21;
    QTest::newRow("zone 20 near the equator") << -62.5 << -0.05 << 20;
}

void TestHost::geographicToUtm()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(int, zone);
    // PROJ's cs2cs serves as the independent reference. 31960 plus the zone gives the EPSG code of
    // SIRGAS 2000 UTM south, so zone 23 is 31983. EPSG:4674 expects latitude first, hence the
    // swapped order of the input.
    const TestTools::ToolRun run = TestTools::runTool(
        "cs2cs", {"-f", "%.4f", "EPSG:4674", QString("EPSG:%1").arg(31960 + zone)},
        QString("%1 %2\n").arg(lat, 0, 'f', 10).arg(lon, 0, 'f', 10).toUtf8());
    QVERIFY2(run.ok(), run.err.constData());
    // The output mixes tabs and spaces and may carry a height, so it is simplified first and only
    // the first two numbers are used.
    const QStringList parts = QString::fromUtf8(run.out).simplified().split(' ');
    QVERIFY(parts.size() >= 2);
    Host host;
    const QPointF got = host.geographicToUtm(QPointF(lon, lat), zone);
    // The reference is printed to a tenth of a millimetre, fine enough for a tolerance of one
    // millimetre.
    QVERIFY2(std::abs(got.x() - parts[0].toDouble()) < 0.001, qPrintable(QString::number(got.x(), 'f', 4) + " " + parts[0]));
    QVERIFY2(std::abs(got.y() - parts[1].toDouble()) < 0.001, qPrintable(QString::number(got.y(), 'f', 4) + " " + parts[1]));
    // And back: the inverse brings the metres to the same degrees (1e-8 degree is about 1 mm).
    const QPointF back = host.utmToGeographic(got, zone);
    QVERIFY2(std::abs(back.x() - lon) < 1e-8 && std::abs(back.y() - lat) < 1e-8,
             qPrintable(QString("%1 %2").arg(back.x(), 0, 'f', 10).arg(back.y(), 0, 'f', 10)));
}

void TestHost::loadModuleRefuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing file") << "nao-existe.so";
    QTest::newRow("not a library") << "texto.so";
}

void TestHost::loadModuleRefuses()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    // Written in both rows, but only the second row loads it. The first asks for a name that is
    // not in the folder.
    QFile text(dir.filePath("texto.so"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a module");
    text.close();
    Host host;
    QString error;
    // Both the absent file and the one that is no library must return false with a message naming
    // the file, and leave no command registered.
    QVERIFY(!host.loadModule(dir.filePath(file), &error));
    QVERIFY2(error.contains(file), qPrintable(error));
    QVERIFY(host.commands().isEmpty());
}

// With widgets in the build this creates a QApplication, which the windows, menus and dialogs of
// these tests need before any of them is made.
QTEST_MAIN(TestHost)
#include "tst_host.moc"
