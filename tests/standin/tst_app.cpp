// The desktop stand-in: its scripts, the runner that plays them against the
// window (questions, picks, inputs, clicks in modal dialogs), the program run
// from the command line with the real plug-in, and the drawing file it opens
// and saves, with the shipped sample property checked by GDAL/GEOS.
#include "standin/app/Canvas.h"
#include "standin/app/Desktop.h"
#include "standin/DrawingBuilder.h"
#include "standin/app/ScriptRunner.h"
#include "standin/SettingsFolder.h"
#include "TestTools.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace StandinApp;

namespace {

// The fractions .375 and .625 are exact in binary, so these values survive being written to a file
// and read back, and can be compared as text.
const double E0 = 512000.375;
const double N0 = 7412000.625;

QString samplePath()
{
    return TestTools::sourcePath(QStringLiteral("standin/samples/fazenda-santa-helena.json"));
}

// A few commands of a module, each asking the host one thing and writing what
// came back into the list.
void registerProbeCommands(Standin::Host& host, const std::shared_ptr<QStringList>& events)
{
    // Three decimals show the coordinates used here in full, so 512250.5 appears as 512250.500.
    // The callbacks below take copies of this function and of the shared list because they may run
    // after the command has returned.
    auto num = [](double v) { return QString::number(v, 'f', 3); };
    host.registerCommand({QStringLiteral("PERGUNTA")}, QStringLiteral("Pergunta"), {}, [&host, events, num] {
        // The answer comes back as a message box button. Yes and Cancel are tested by name, and
        // whatever else comes counts as "não".
        const int a = host.askYesNoCancel(nullptr, QStringLiteral("Pergunta"), QStringLiteral("Há nascentes?"));
        *events << (a == QMessageBox::Yes      ? QStringLiteral("resposta sim")
                    : a == QMessageBox::Cancel ? QStringLiteral("resposta cancelar")
                                               : QStringLiteral("resposta não"));
        // Only Cancel ends the command here; after "não" it still goes on to ask for a point.
        if (a == QMessageBox::Cancel)
            return;
        // One of the two callbacks will run later: the first with the point clicked, the second
        // when the user gives up.
        host.activeDrawing()->pickPoint(
            [events, num](const QPointF& p) { *events << QStringLiteral("ponto %1 %2").arg(num(p.x()), num(p.y())); },
            [events] { *events << QStringLiteral("desistiu"); });
    });
    host.registerCommand({QStringLiteral("ANEL")}, QStringLiteral("Anel"), {}, [&host, events] {
        // The size includes the repeated closing point, so a rectangle is reported as 5 vertices.
        host.activeDrawing()->pickClosedPolyline(
            [events](const ZavriRing& r) { *events << QStringLiteral("anel %1 vértices").arg(r.size()); },
            [events] { *events << QStringLiteral("desistiu"); });
    });
    host.registerCommand({QStringLiteral("TRACO")}, QStringLiteral("Traço"), {}, [&host, events] {
        // There is one mark for each stretch between vertices, so three vertices come with two
        // marks.
        host.activeDrawing()->inputPolyline([events](const ZavriRing& r, const QVector<int>& marks) {
            QStringList m;
            for (int k : marks)
                m << QString::number(k);
            *events << QStringLiteral("traço %1 vértices, marcas %2").arg(r.size()).arg(m.join(QLatin1Char(' ')));
        });
    });
    host.registerCommand({QStringLiteral("TABELA")}, QStringLiteral("Tabela"), {}, [&host] {
        // Nothing is written to the list here. runner() reads the placed tables from the drawing
        // once the script has ended.
        host.activeDrawing()->placeTable(QStringLiteral("Quadro"), {QStringLiteral("A"), QStringLiteral("B")},
                                         {{QStringLiteral("1"), QStringLiteral("2")}}, 2.5);
    });
    host.registerCommand({QStringLiteral("JANELA")}, QStringLiteral("Janela"), {}, [&host, events] {
        // The dialog stays on the stack while execDialog() runs it, and the result goes into the
        // list: 1 when the button accepted it, 0 when it was rejected.
        QDialog dialog(host.mainWindow());
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        // The object name is what a "click okButton" step looks for.
        ok->setObjectName(QStringLiteral("okButton"));
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        (new QVBoxLayout(&dialog))->addWidget(ok);
        *events << QStringLiteral("janela %1").arg(host.execDialog(&dialog));
    });
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure, not just a file that can't be opened.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList readLines(const QString& path)
{
    // A file that is missing gives an empty list, so a caller that expects lines fails in its own
    // comparison.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What one run of the program left behind. An exit code of -1 means that it never started, did not
// finish in time or crashed.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Without `display` the program runs as it would over ssh: no platform chosen
// and no display of any kind.
ProgramRun runProgram(const QStringList& args, const QString& workDir, bool display = true)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display) {
        // The offscreen platform lets the program open its windows on a machine without a screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // All four variables go, because Qt could pick a platform from one that was left.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            env.remove(QLatin1String(name));
    }
    // The module keeps settings in the user's folder: never the real one.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir + QStringLiteral("/config"));
    p.setProcessEnvironment(env);
    // Relative paths in the arguments and in the script then land in the caller's temporary
    // folder.
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(VERDANTI_APP_FILE), args);
    ProgramRun r;
    // The result still holds its starting values here, so the caller sees exit code -1 with empty
    // texts.
    if (!p.waitForStarted(30000))
        return r;
    if (!p.waitForFinished(240000)) {
        // After the kill the process is waited for, so that it is gone before the QProcess object
        // is destroyed.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    // The exit code of a crashed process means nothing, so it is replaced by -1 and can't pass for
    // a success.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// True when every pattern starts some line, in this order.
bool inOrder(const QStringList& lines, const QStringList& patterns, QString* missing)
{
    // The position only moves forward. With lines a, b, c the patterns a, c pass; the patterns c,
    // a fail, since c uses up the last line and a is reported as missing.
    int at = 0;
    for (const QString& want : patterns) {
        while (at < lines.size() && !lines[at].startsWith(want))
            ++at;
        if (at == lines.size()) {
            *missing = want;
            return false;
        }
        // Steps past the matched line, so that two equal patterns need two lines. The biome test
        // relies on this for its repeated calls.
        ++at;
    }
    return true;
}

}  // namespace

// Qt Test runs these slots in the order they are declared, and each one ending in _data supplies
// the rows of the slot it is named after. Most tests either drive a Desktop inside this process or
// start the real program through runProgram().
class TestApp : public QObject {
    Q_OBJECT
private slots:
    void parseScript_data();
    void parseScript();
    void runner_data();
    void runner();
    void programRunsGerarTabela();
    void gerarTabelaSampleReplays();
    void programRunsBiomaImovel();
    void programRuns_data();
    void programRuns();
    void sampleSessions_data();
    void sampleSessions();
    void sampleRoundTrip();
    void ownEditsSaved();
    void mouseAndKeys();
    void printsWithoutDisplay_data();
    void printsWithoutDisplay();
    void tablePlacedByClick();
    void zoneAnswerKept();
    void tickedBoxesVisible_data();
    void tickedBoxesVisible();
    void sampleProperty();
    void sampleRegenerates();
    void biomeSampleRegenerates();
    // Last: the catalogue stays installed for the rest of the process.
    void qtTextsInPortuguese();
};

// The second column has two uses: the steps as Step::text() writes them, or a single message that
// begins with "linha " for a script that must be refused.
void TestApp::parseScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");  // readable steps, or the error for a bad script
    // One script with nearly all the verbs. It also shows that blank lines and comments drop out,
    // that a comment may follow a step, and that quotes keep a path with a space together.
    QTest::newRow("steps, comments, quotes")
        << "# a run\n\nopen \"/tmp/com espaço/a.json\"\nrun TABUSO   # typed\nanswer yesnocancel cancel\n"
           "answer file cancel\nanswer box Ok\npick 512000.5 7412000.25\npoints 1 2 3 4\nwait 250\ntheme light\n"
           "screenshot out/a.png\nscreenshot out/b.png janela\nscreenshot-dialog out/c.png\nlog out/calls.txt\nquit\n"
        << QStringList{"open /tmp/com espaço/a.json", "run TABUSO", "answer yesnocancel cancel",
                       "answer file cancel", "answer box Ok", "pick 512000.5 7412000.25", "points 1 2 3 4",
                       "wait 250", "theme light", "screenshot out/a.png", "screenshot out/b.png janela",
                       "screenshot-dialog out/c.png",
                       "log out/calls.txt", "quit"};
    QTest::newRow("empty") << "\n# nothing\n" << QStringList();
    // The message counts lines of the text and not steps. The good first line does not save the
    // script: it is refused as a whole.
    QTest::newRow("unknown step") << "run TABUSO\nclique gtXlsx\n" << QStringList{"linha 2: passo desconhecido “clique”"};
    QTest::newRow("missing argument") << "click\n" << QStringList{"linha 1: espera 1 argumento(s), recebeu 0"};
    QTest::newRow("extra argument") << "quit now\n" << QStringList{"linha 1: espera 0 argumento(s), recebeu 1"};
    // A screenshot takes a file and, if wanted, a window name, as in the first row; a third
    // argument is too many.
    QTest::newRow("screenshot of too much") << "screenshot a.png b c\n"
                                           << QStringList{"linha 1: espera 1 argumento(s), recebeu 3"};
    QTest::newRow("yes/no answer") << "answer yesno talvez\n" << QStringList{"linha 1: responda yes ou no"};
    QTest::newRow("unknown question") << "answer cor azul\n" << QStringList{"linha 1: pergunta desconhecida “cor”"};
    QTest::newRow("unknown button") << "answer box Talvez\n"
                                    << QStringList{"linha 1: “Talvez” não é um botão de caixa de mensagem"};
    QTest::newRow("coordinate") << "pick 512000 N\n" << QStringList{"linha 1: “N” não é uma coordenada"};
    // "inf" can be read as a number, so finite values need a check of their own.
    QTest::newRow("not finite") << "pick inf 7412000\n" << QStringList{"linha 1: “inf” não é uma coordenada"};
    QTest::newRow("odd points") << "points 1 2 3\n" << QStringList{"linha 1: espera pares de coordenadas E N"};
    // Without coordinates the step stands for Enter on an empty input. With marks, three vertices
    // have two stretches and so need two marks.
    QTest::newRow("Enter on an empty input, a trace with its marks")
        << "points\npoints 1 2 3 4 5 6 marks 0 1\n" << QStringList{"points", "points 1 2 3 4 5 6 marks 0 1"};
    QTest::newRow("a mark short") << "points 1 2 3 4 5 6 marks 1\n"
                                  << QStringList{"linha 1: espera uma marca por trecho (2)"};
    // A mark is a kind of stretch, not a count: only 0 for the axis and 1 for the side are
    // accepted.
    QTest::newRow("a mark that is no side") << "points 1 2 3 4 marks 2\n"
                                            << QStringList{"linha 1: marca “2”: use 0 (eixo) ou 1 (lateral)"};
    QTest::newRow("negative wait") << "wait -5\n" << QStringList{"linha 1: “-5” não é um tempo em milissegundos"};
    QTest::newRow("theme") << "theme azul\n" << QStringList{"linha 1: tema “azul”: use dark ou light"};
    QTest::newRow("open quote") << "open \"a.json\nquit\n" << QStringList{"linha 1: aspas sem fechamento"};
}

void TestApp::parseScript()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    // The output starts with one made-up step. After a failure it must still be there alone; after
    // a success the comparison of the whole list shows that it has been replaced.
    QVector<Step> parsed{Step{99, QStringLiteral("kept"), {}}};
    QString error;
    const bool ok = StandinApp::parseScript(text, &parsed, &error);
    // Tells the two uses of the column apart; no readable step begins with "linha ".
    const bool bad = steps.size() == 1 && steps.first().startsWith(QLatin1String("linha "));
    QCOMPARE(ok, !bad);
    if (bad) {
        QCOMPARE(error, steps.first());
        QCOMPARE(parsed.size(), 1);  // untouched on failure
        QCOMPARE(parsed.first().verb, QString("kept"));
        return;
    }
    QStringList readable;
    for (const Step& s : parsed)
        readable << s.text();
    QCOMPARE(readable, steps);
}

// Each script plays against the drawing that runner() builds, with the commands of
// registerProbeCommands(). The error column holds only the beginning of the message.
void TestApp::runner_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("error");  // empty: the script must end well, through quit

    QTest::newRow("answer then point") << "answer yesnocancel yes\nrun PERGUNTA\npick 512250.5 7412300.25\nquit"
                                       << QStringList{"resposta sim", "ponto 512250.500 7412300.250"} << "";
    QTest::newRow("answer cancels") << "answer yesnocancel cancel\nrun PERGUNTA\nquit"
                                    << QStringList{"resposta cancelar"} << "";
    QTest::newRow("Esc on the point") << "answer yesnocancel no\nrun PERGUNTA\ncancel\nquit"
                                      << QStringList{"resposta não", "desistiu"} << "";
    // The point lies in the outer rectangle but outside the small outline, so the ring found has 4
    // corners and the closing point.
    QTest::newRow("click inside a closed polyline")
        << "run ANEL\npick 512500 7412400\nquit" << QStringList{"anel 5 vértices"} << "";
    // The point lies inside both outlines, 110 m or so from the lower left corner. The smaller one
    // must win: 5 corners and the closing point make 6.
    QTest::newRow("smallest closed polyline around the click")
        << "run ANEL\npick 512110 7412110\nquit" << QStringList{"anel 6 vértices"} << "";
    // A click that nothing takes does not end the pending question, so neither callback writes to
    // the list.
    QTest::newRow("click outside every closed polyline")
        << "run ANEL\npick 400000 7000000\nquit" << QStringList{}
        << "linha 2 (pick 400000 7000000): nada no desenho aceitou o clique";
    // When the step gives no marks, each stretch is an axis, hence "0 0".
    QTest::newRow("trace of three vertices") << "run TRACO\npoints 512000 7412000 512100 7412050 512200 7412000\nquit"
                                             << QStringList{"traço 3 vértices, marcas 0 0"} << "";
    QTest::newRow("trace with a side stretch")
        << "run TRACO\npoints 512000 7412000 512100 7412050 512200 7412000 marks 0 1\nquit"
        << QStringList{"traço 3 vértices, marcas 0 1"} << "";
    QTest::newRow("table placed by one click")
        << "run TABELA\npick 512010 7412790\nquit" << QStringList{"tabela Quadro em 512010.000 7412790.000"} << "";
    QTest::newRow("button of a modal window") << "run JANELA\nclick okButton\nquit" << QStringList{"janela 1"} << "";
    // A question the script did not foresee is answered as cancelled, so the command ends, and the
    // script fails with the name of the question.
    QTest::newRow("question without an answer")
        << "run PERGUNTA\nquit" << QStringList{"resposta cancelar"}
        << "linha 1 (run PERGUNTA): askYesNoCancel “Pergunta” sem resposta no roteiro";
    // Answers left over at quit are an error too. Otherwise a script could go on passing after a
    // command had stopped asking.
    QTest::newRow("answer nobody asked for")
        << "answer zone 23\nquit" << QStringList{}
        << "linha 2 (quit): respostas do roteiro que nada perguntou: askUtmZone: 23";
    // The step waits for something to click on and fails when the patience runs out. Only the
    // start of the message is compared, up to "esperou".
    QTest::newRow("pick with nothing pending")
        << "pick 512000 7412000\nquit" << QStringList{} << "linha 1 (pick 512000 7412000): esperou";
    QTest::newRow("picture of a window that is not shown")
        << "screenshot x.png semJanela\nquit" << QStringList{}
        << "linha 1 (screenshot x.png semJanela): nenhuma janela “semJanela” aberta";
    QTest::newRow("unknown command") << "run NADA\nquit" << QStringList{}
                                     << "linha 1 (run NADA): comando desconhecido “NADA”";
    // The click on okButton is never reached, since the script stops at the step before it; the
    // dialog therefore ends as rejected, with 0.
    QTest::newRow("another drawing under a module window")
        << "run JANELA\nopen d.json\nclick okButton\nquit" << QStringList{"janela 0"}
        << "linha 2 (open d.json): feche a janela aberta antes de abrir outro desenho";
}

void TestApp::runner()
{
    QFETCH(QString, script);
    QFETCH(QStringList, events);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A perimeter with a smaller closed outline inside, at UTM magnitudes.
    const QString file = dir.filePath(QStringLiteral("d.json"));
    // The outer rectangle serves the clicks that need a closed outline around them. The inner one
    // has five corners, so that its vertex count tells the two apart.
    auto built = Standin::DrawingBuilder()
                     .zone(23)
                     .rect("Perimetro", E0, N0, 1000, 800)
                     .polygon("Pasto", {{E0 + 100, N0 + 100}, {E0 + 150, N0 + 100}, {E0 + 150, N0 + 150},
                                        {E0 + 125, N0 + 160}, {E0 + 100, N0 + 150}})
                     .build();
    // Goes through a file because the desktop opens drawings by path.
    QVERIFY(built->save(file));

    Desktop desktop;
    QVERIFY(desktop.openDrawing(file));
    // The list is shared with the callbacks, which hold on to it for as long as they exist.
    auto seen = std::make_shared<QStringList>();
    registerProbeCommands(desktop.host(), seen);

    QVector<Step> steps;
    QVERIFY(StandinApp::parseScript(script, &steps));
    ScriptRunner runner(desktop, steps);
    // Some rows wait for something that never comes; a short patience keeps them from taking long.
    runner.setPatience(300);
    bool quit = false;
    connect(&runner, &ScriptRunner::quitRequested, this, [&quit] { quit = true; });
    // The spy has to exist before the script starts, or it could miss the signal that ends it.
    QSignalSpy finished(&runner, &ScriptRunner::finished);
    runner.start();
    QVERIFY(finished.wait(30000));
    // Closes modal windows before the drawing is read and the desktop is destroyed.
    Desktop::closeModals();

    // Tables are added to the list after the script's own events, as one line each with title and
    // position, which is the form the table row expects.
    for (const Standin::Table& t : desktop.host().drawing()->tables())
        *seen << QStringLiteral("tabela %1 em %2 %3")
                     .arg(t.title, QString::number(t.position.x(), 'f', 3), QString::number(t.position.y(), 'f', 3));
    QCOMPARE(*seen, events);
    // The signal's argument, the quit request, the error text and the failed flag must all tell
    // the same story about the end of the script.
    QCOMPARE(finished.first().first().toBool(), error.isEmpty());
    QCOMPARE(quit, error.isEmpty());
    // A script that ends well must leave no message at all; for the others the message must begin
    // as the row says.
    QVERIFY2(error.isEmpty() ? runner.error().isEmpty() : runner.error().startsWith(error), qPrintable(runner.error()));
    QCOMPARE(runner.failed(), !error.isEmpty());
}

void TestApp::programRunsGerarTabela()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString drawing = dir.filePath(QStringLiteral("propriedade.json"));
    // Only some of the layers that the command's configuration names exist here, so the command
    // has to create the others, which the log and the saved file show below.
    QVERIFY(Standin::DrawingBuilder()
                .zone(23)
                .layer("Perimetro", QColor("#e53935"))
                .rect("Perimetro", E0, N0, 1000, 800)
                .rect("Vegetação Nativa", E0 + 100, N0 + 100, 200, 200)
                .rect("Pasto", E0 + 400, N0 + 100, 500, 600)
                .build()
                ->save(drawing));
    const QString script = dir.filePath(QStringLiteral("run.script"));
    // The file answer comes before the click that opens the save dialog, because the click itself
    // leads to the question. The paths are relative and end up in the temporary folder.
    QVERIFY(writeFile(script, "run TABUSO\nscreenshot-dialog salvar.png\nanswer file tabela.xlsx\nclick gtXlsx\n"
                              "click gtClose\nsave saida.json\nlog roteiro.txt\nquit\n"));

    // The script writes one log with its own step, and the program writes a second one when it
    // exits. The two are compared below.
    const ProgramRun run = runProgram({drawing, QStringLiteral("--module"), QStringLiteral(VERDANTI_PLUGIN_FILE),
                                       QStringLiteral("--script"), script, QStringLiteral("--log"),
                                       QStringLiteral("ao-sair.txt")},
                                      dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    const QStringList log = readLines(dir.filePath(QStringLiteral("roteiro.txt")));
    QString missing;
    // These are beginnings of calls, in order; other calls may stand between them. They follow the
    // command from reading its stored data, through the new layers and the dialog, to storing the
    // configuration.
    QVERIFY2(inOrder(log,
                     {"showMessage(Zavrida VERDANTI — menu Verdanti disponível.)", "activeDrawing",
                      "jsonData(gerarTabela)", "addLayer(Reserva Legal, ", "addLayer(APP, ", "refreshViews",
                      "showMessage(Gerar Tabela: 7 camada(s) criada(s)", "mainWindow",
                      "execDialog(gerarTabelaDialog)", "setJsonData(gerarTabela, {", "refreshViews"},
                     &missing),
             qPrintable(missing));
    // Nothing happened between the script's log and the end of the program.
    QCOMPARE(readLines(dir.filePath(QStringLiteral("ao-sair.txt"))), log);
    QVERIFY(run.out.contains(QStringLiteral("status: Gerar Tabela: 7 camada(s) criada(s)")));
    // Qt's save dialog, pictured as it stood before the script answered it.
    const QImage dialogShot(dir.filePath(QStringLiteral("salvar.png")));
    // The picture only has to be as large as a real dialog; what it shows is not compared.
    QVERIFY(dialogShot.width() >= 300 && dialogShot.height() >= 200);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("tabela.xlsx"))).size() > 0);

    // The saved drawing read back by Python: the fixture's geometry, the
    // layers the command created and the configuration the window stored.
    const TestTools::ToolRun py = TestTools::runPython(
        QStringLiteral(
            "import json,sys\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "cfg=json.load(open(sys.argv[2],encoding='utf-8'))\n"
            "names=[l['name'] for l in d['layers']]\n"
            "want=[cfg['perimeterLayer'],cfg['rlLayer'],cfg['vnLayer']]+cfg['appLayers']+"
            "[x for o in cfg['others'] for x in o['layers']]\n"
            "print('faltam', [w for w in want if w not in names])\n"
            "print('zona', d['utmZone'])\n"
            "per=[e['points'] for e in d['entities'] if e['layer']=='Perimetro']\n"
            "print('perimetro', per[0][0], per[0][2], len(per[0]))\n"
            "print('config', d['store']['gerarTabela']['perimeterLayer'], d['store']['gerarTabela']['rlPercent'])\n"),
        {dir.filePath(QStringLiteral("saida.json")), TestTools::sourcePath("tests/landuse/data/config-default.json")});
    QVERIFY2(py.ok(), py.err.constData());
    // The third point is the opposite corner of the rectangle: 512000.375 + 1000 and 7412000.625 +
    // 800. An empty list after "faltam" means that every configured layer was created, and the
    // last line comes from the configuration the window stored.
    QCOMPARE(QString::fromUtf8(py.out),
             QString("faltam []\nzona 23\nperimetro [512000.375, 7412000.625] [513000.375, 7412800.625] 5\n"
                     "config Perimetro 20\n"));
}

// The shipped biome sample script, played from a folder of its own that sees the project's
// samples: both themes pictured, the window and the drawing, and the result applied twice
// without piling layers up.
// The shipped Gerar Tabela session played twice in one folder, as a person
// replays it after scripts/run.sh: the second run finds the workbook of the
// first and is asked whether to replace it, and both runs end.
void TestApp::gerarTabelaSampleReplays()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The workbook checked below goes into this folder, so it is there before the first run.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out")));
    const QString workbook = dir.filePath(QStringLiteral("out/tabela-uso-do-solo.xlsx"));
    // Both runs share the folder on purpose: the workbook left by the first is what makes the
    // second one different.
    for (int run = 1; run <= 2; ++run) {
        const ProgramRun played =
            runProgram({samplePath(), QStringLiteral("--module"), QStringLiteral(VERDANTI_PLUGIN_FILE),
                        QStringLiteral("--script"), TestTools::sourcePath(QStringLiteral("standin/samples/gerar-tabela.script"))},
                       dir.path());
        // The run number goes into the message, since a failure in the second run points at the
        // question about replacing the file.
        QVERIFY2(played.exitCode == 0, qPrintable(QStringLiteral("run %1: ").arg(run) + played.out + played.err));
        QVERIFY2(played.out.contains(QStringLiteral("status: Gerar Tabela: Excel salvo em ")), qPrintable(played.out));
        QVERIFY(QFileInfo(workbook).size() > 0);
    }
    // What the second run left is a whole workbook, not the name taken for the question.
    const TestTools::ToolRun py = TestTools::runPython(
        QStringLiteral("import sys,zipfile\n"
                       "z=zipfile.ZipFile(sys.argv[1])\n"
                       "print(z.testzip(), 'xl/workbook.xml' in z.namelist())\n"),
        {workbook});
    QVERIFY2(py.ok(), py.err.constData());
    // testzip() returns None when every entry matches its checksum, so "None True" means an
    // undamaged archive that holds a workbook.
    QCOMPARE(QString::fromUtf8(py.out).trimmed(), QStringLiteral("None True"));
}

void TestApp::programRunsBiomaImovel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link lets paths beginning with standin/ resolve from the temporary folder, while the
    // pictures and the log go to an out folder there and not into the project.
    QVERIFY(QFile::link(TestTools::sourcePath("standin"), dir.filePath(QStringLiteral("standin"))));
    const ProgramRun run = runProgram({samplePath(), QStringLiteral("--module"), QStringLiteral(VERDANTI_PLUGIN_FILE),
                                       QStringLiteral("--script"),
                                       TestTools::sourcePath("standin/samples/bioma-imovel.script")},
                                      dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The first pair shows the command's window in each theme and the second the whole drawing,
    // hence the larger sizes asked for further down. Only the sizes are checked.
    for (const char* name : {"bioma-claro.png", "bioma-escuro.png"}) {
        const QImage shot(dir.filePath(QStringLiteral("out/") + name));
        QVERIFY2(shot.width() >= 560 && shot.height() >= 400, name);
    }
    for (const char* name : {"bioma-desenho-claro.png", "bioma-desenho-escuro.png"}) {
        const QImage shot(dir.filePath(QStringLiteral("out/") + name));
        QVERIFY2(shot.width() >= 1000 && shot.height() >= 600, name);
    }
    const QString status = QStringLiteral("status: Bioma do Imóvel: Mata Atlântica (53,1%) / Cerrado (46,9%) · "
                                          "3 camada(s) BIOMA - ... · Bloco: Bioma = ");
    // The same status must appear once for each of the two times the result is applied, with the
    // same shares.
    QCOMPARE(run.out.count(status), 2);
    const QStringList log = readLines(dir.filePath(QStringLiteral("out/bioma-chamadas.txt")));
    QString missing;
    // The second half of the list is the point of this test: the three layers of the first result
    // are removed before new ones are added. Without those removals the layers would pile up.
    QVERIFY2(inOrder(log,
                     {"activeDrawing", "utmZone", "identificationBlock", "showDialog(verdantiBiomaDialog)",
                      "getOpenFileName(verdantiBiomaDialog, ", "getOpenFileName(verdantiBiomaDialog, ",
                      "addLayer(BIOMA - Cerrado, ", "addLayer(BIOMA - Mata Atlântica, ",
                      "addLayer(BIOMA - Lei 11.428 (área de aplicação), ", "setJsonData(verdantiBioma, {",
                      "showDialog(verdantiBiomaDialog)", "removeLayer(BIOMA - Cerrado)",
                      "removeLayer(BIOMA - Mata Atlântica)", "removeLayer(BIOMA - Lei 11.428 (área de aplicação))",
                      "addLayer(BIOMA - Cerrado, ", "setJsonData(verdantiBioma, {"},
                     &missing),
             qPrintable(missing));
}

// The rows show three exit codes: 0 for a good end, 1 for a script that fails while it plays, and
// 2 when the script, drawing or module can't be read at the start.
void TestApp::programRuns_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("command without a drawing")
        << "run TABUSO\nquit\n" << QStringList() << 0 << "messageBox: Gerar Tabela: Abra um desenho primeiro.";
    // An empty script means that the option is left out altogether, so the program takes its
    // picture and ends without any steps.
    QTest::newRow("screenshot without a script")
        << "" << QStringList{"--screenshot", "janela.png", "--delay", "0"} << 0 << "screenshot: janela.png";
    QTest::newRow("bad script") << "run TABUSO\nclique gtXlsx\n" << QStringList() << 2 << "linha 2: passo desconhecido";
    QTest::newRow("unknown command") << "run TABUZO\nquit\n" << QStringList() << 1
                                     << "roteiro: linha 1 (run TABUZO): comando desconhecido";
    QTest::newRow("message box nobody answers")
        << "answer box Ok\nquit\n" << QStringList() << 1 << "respostas do roteiro que nada perguntou: message box: Ok";
    // The double dash ends the options, so what follows is taken as the drawing. The file is plain
    // text and thus not valid JSON.
    QTest::newRow("drawing that is not one") << "quit\n" << QStringList{"--", "/etc/hostname"} << 2
                                             << "/etc/hostname não é JSON válido";
    // The sample drawing exists and is readable but is no library, which tests the loading and not
    // just a missing file.
    QTest::newRow("module that is not one")
        << "quit\n" << QStringList{"--module", samplePath()} << 2 << "não é um módulo do Zavrida";
}

void TestApp::programRuns()
{
    QFETCH(QString, script);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("s.script"));
    QVERIFY(writeFile(file, script.toUtf8()));
    QStringList args;
    if (!script.isEmpty())
        args << QStringLiteral("--script") << file;
    // The real plug-in is added unless the row brings a module of its own.
    if (!extra.contains(QStringLiteral("--module")))
        args << QStringLiteral("--module") << QStringLiteral(VERDANTI_PLUGIN_FILE);
    const ProgramRun run = runProgram(args + extra, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    // Messages of a failed run are looked for in the error output, those of a good run in the
    // normal output.
    QVERIFY2((exitCode ? run.err : run.out).contains(message), qPrintable(run.out + run.err));
    if (extra.contains(QStringLiteral("--screenshot"))) {
        // The main window with the module's menu and toolbar, as the window shows it.
        QImage shot(dir.filePath(QStringLiteral("janela.png")));
        QVERIFY(shot.width() >= 1000 && shot.height() >= 600);
    }
}

// Each session is listed with the start of its status lines, because the lines go on with text
// that the rows leave open.
void TestApp::sampleSessions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("status");  // beginnings of the status lines, in order
    QTest::addColumn<QStringList>("shots");
    // The session marks a spring and creates the area, then starts again and cancels, so both ways
    // out of the command are covered.
    QTest::newRow("Inserir APP")
        << "inserir-app.script"
        << QStringList{"status: Inserir APP: 1 nascente(s) marcada(s).",
                       "status: APP criada na camada APP: 1 polígono(s), ",
                       "status: Inserir APP: cancelado (nada foi criado)."}
        << QStringList{"inserir-app-claro.png", "inserir-app-desenho-claro.png", "inserir-app-escuro.png"};
    QTest::newRow("Inserir Estrada")
        << "inserir-estrada.script"
        << QStringList{"status: Estrada criada na camada Estradas: 1 polígono(s), ",
                       "status: Estrada: cancelada (o traçado não foi guardado)."}
        << QStringList{"inserir-estrada-claro.png", "inserir-estrada-desenho-claro.png", "inserir-estrada-escuro.png"};
}

// The shipped sessions of the two buffer commands play to their end on the sample property.
void TestApp::sampleSessions()
{
    QFETCH(QString, script);
    QFETCH(QStringList, status);
    QFETCH(QStringList, shots);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ProgramRun run =
        runProgram({samplePath(), QStringLiteral("--module"), QStringLiteral(VERDANTI_PLUGIN_FILE),
                    QStringLiteral("--script"), TestTools::sourcePath(QStringLiteral("standin/samples/") + script)},
                   dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QStringList lines;
    // Keeps the status lines alone and drops those that mention VERDANTI, such as the greeting the
    // module shows when it is ready.
    for (const QString& l : run.out.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("status: ")) && !l.contains(QLatin1String("VERDANTI")))
            lines << l;
    QString missing;
    // The message lists the status lines that did appear, so a changed text can be seen without
    // playing the session again.
    QVERIFY2(inOrder(lines, status, &missing), qPrintable(missing + "\n" + lines.join('\n')));
    // Only a least size is asked for, which also catches a picture that was never written: an
    // image that fails to load has width 0.
    for (const QString& shot : shots) {
        const QImage image(dir.filePath(QStringLiteral("out/") + shot));
        QVERIFY2(image.width() >= 400 && image.height() >= 300, qPrintable(shot));
    }
}

void TestApp::sampleRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Desktop desktop;
    QString error;
    QVERIFY2(desktop.openDrawing(samplePath(), &error), qPrintable(error));
    // Opening a file alone must not count as a change.
    QVERIFY(!desktop.isModified());
    const QString copy = dir.filePath(QStringLiteral("copia.json"));
    QVERIFY2(desktop.saveDrawing(copy, &error), qPrintable(error));
    // Saving under a new name makes that file the current drawing.
    QCOMPARE(desktop.drawingPath(), copy);

    // Python's json module as the outside reader: the same drawing, value for value.
    const TestTools::ToolRun py = TestTools::runPython(
        QStringLiteral("import json,sys\n"
                       "a=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                       "b=json.load(open(sys.argv[2],encoding='utf-8'))\n"
                       "print(sorted(k for k in set(a)|set(b) if a.get(k)!=b.get(k)))\n"),
        {samplePath(), copy});
    QVERIFY2(py.ok(), py.err.constData());
    // Python prints the top-level keys whose values differ or that only one file has. An empty
    // list therefore means that nothing was lost, added or altered on the way.
    QCOMPARE(QString::fromUtf8(py.out).trimmed(), QString("[]"));
}

void TestApp::ownEditsSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("d.json"));
    QVERIFY(Standin::DrawingBuilder().layer("Perimetro").layer("Pasto").current("Pasto")
                .rect("Perimetro", E0, N0, 1000, 800).build()->save(file));
    Desktop desktop;
    QVERIFY(desktop.openDrawing(file));
    Canvas* canvas = desktop.canvas();

    // The stand-in's own polyline tool, as typed: three clicks and C closes it.
    QVERIFY(desktop.runCommand(QStringLiteral("pl")));
    QCOMPARE(canvas->mode(), Canvas::Mode::OwnPolyline);
    for (const QPointF& p : {QPointF(E0 + 10, N0 + 10), QPointF(E0 + 90, N0 + 10), QPointF(E0 + 50, N0 + 70)})
        QVERIFY(canvas->clickAt(p));
    // The argument asks for a closed polyline, so the three clicks are stored as four points, the
    // last equal to the first.
    QVERIFY(canvas->finish(true));
    QCOMPARE(canvas->mode(), Canvas::Mode::Idle);
    QVERIFY(desktop.isModified());
    // An open one needs two vertices: one click and Enter adds nothing.
    QVERIFY(desktop.runCommand(QStringLiteral("POLILINHA")));
    QVERIFY(canvas->clickAt(QPointF(E0, N0)));
    // The refused finish leaves the tool running, which is why it has to be cancelled before the
    // next click can select.
    QVERIFY(!canvas->finish());
    QVERIFY(canvas->cancel());
    // Selecting by a click near an outline leaves the file alone.
    QVERIFY(canvas->clickAt(QPointF(E0 + 500, N0 + 0.5)));
    // The click was half a metre above the lower edge of the rectangle, which is the first entity
    // and so has index 0.
    QCOMPARE(desktop.host().drawing()->selection(), QVector<int>{0});

    const QString saved = dir.filePath(QStringLiteral("editado.json"));
    QVERIFY(desktop.saveDrawing(saved));
    // The flag is checked after the selecting click and the save: saving clears the change made by
    // the new polyline.
    QVERIFY(!desktop.isModified());
    // The file is read back into a fresh drawing, so the check does not rest on what the desktop
    // still holds in memory.
    Standin::Desenho back;
    QVERIFY(back.load(saved));
    // Two entities, the rectangle and the closed polyline; the single click of the abandoned one
    // left nothing behind.
    QCOMPARE(back.entities().size(), 2);
    QCOMPARE(back.entities()[1].layer, QString("Pasto"));
    QCOMPARE(back.entities()[1].points,
             ZavriRing({{E0 + 10, N0 + 10}, {E0 + 90, N0 + 10}, {E0 + 50, N0 + 70}, {E0 + 10, N0 + 10}}));
}

void TestApp::mouseAndKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("d.json"));
    QVERIFY(Standin::DrawingBuilder().layer("Perimetro").rect("Perimetro", E0, N0, 1000, 800).build()->save(file));
    Desktop desktop;
    QVERIFY(desktop.openDrawing(file));
    auto seen = std::make_shared<QStringList>();
    registerProbeCommands(desktop.host(), seen);
    desktop.window()->show();
    // The window must be on screen before mouse and key events are sent and positions on the
    // canvas are measured.
    QVERIFY(QTest::qWaitForWindowExposed(desktop.window()));
    Canvas* canvas = desktop.canvas();
    // Fits the drawing into the view so that the points clicked below lie on the canvas. All later
    // conversions depend on this scale.
    canvas->fit();
    auto* line = desktop.window()->findChild<QLineEdit*>(QStringLiteral("zavridaCommandLine"));
    QVERIFY(line);
    // Sends a command the way a user does, key by key and then Return, so the command line takes
    // part in the test as well.
    auto type = [line](const QString& command) {
        QTest::keyClicks(line, command);
        QTest::keyClick(line, Qt::Key_Return);
    };
    // A mouse event falls on a whole pixel, so the world position that arrives may differ a little
    // from the one asked for.
    auto click = [canvas](const QPointF& world, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(canvas, Qt::LeftButton, keys, canvas->toScreen(world).toPoint());
    };
    // Where a click lands, to the pixel.
    const double pixel = (canvas->toWorld(QPointF(1, 0)) - canvas->toWorld(QPointF(0, 0))).x();

    type(QStringLiteral("pl"));
    QCOMPARE(canvas->mode(), Canvas::Mode::OwnPolyline);
    const ZavriRing corners = {{E0 + 100, N0 + 100}, {E0 + 400, N0 + 100}, {E0 + 250, N0 + 500}};
    for (const QPointF& p : corners)
        click(p);
    // The key goes to the canvas and not to the command line, where it would be typed as text.
    QTest::keyClick(canvas, Qt::Key_C);
    QCOMPARE(desktop.host().drawing()->entities().size(), 2);
    const ZavriRing drawn = desktop.host().drawing()->entities()[1].points;
    // Three clicked corners and the closing point.
    QCOMPARE(drawn.size(), 4);
    QCOMPARE(drawn.last(), drawn.first());
    // Each vertex may be off by at most the width of one pixel in world units, which covers the
    // rounding of the click.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::hypot(drawn[i].x() - corners[i].x(), drawn[i].y() - corners[i].y()) <= pixel,
                 qPrintable(QStringLiteral("vertex %1 off by more than a pixel").arg(i)));

    // The module's trace: Shift+click draws a side segment, Backspace drops a vertex, Enter ends.
    type(QStringLiteral("traco"));
    QCOMPARE(canvas->mode(), Canvas::Mode::InputPolyline);
    // The second click, with Shift, makes the first stretch a side one, with mark 1. The third
    // click is dropped by Backspace together with its stretch, and the fourth takes its place with
    // mark 0. That leaves three vertices and the marks 1 0.
    click({E0 + 100, N0 + 600});
    click({E0 + 300, N0 + 650}, Qt::ShiftModifier);
    click({E0 + 900, N0 + 50});
    QTest::keyClick(canvas, Qt::Key_Backspace);
    click({E0 + 500, N0 + 600});
    QTest::keyClick(canvas, Qt::Key_Return);
    // Esc in the command line cancels the point the command asks for.
    desktop.host().answerYesNoCancel(QMessageBox::Yes);
    // The answer to the question is queued beforehand, because the command asks it as soon as it
    // runs.
    type(QStringLiteral("PERGUNTA"));
    // The command has returned by now, and the canvas alone remembers that a point is wanted.
    QCOMPARE(canvas->mode(), Canvas::Mode::PickPoint);
    QTest::keyClick(line, Qt::Key_Escape);
    // The events of both commands in order. The trace is reported when Enter ends it, and
    // "desistiu" comes from the callback for giving up.
    QCOMPARE(*seen, QStringList({"traço 3 vértices, marcas 1 0", "resposta sim", "desistiu"}));
    QCOMPARE(canvas->mode(), Canvas::Mode::Idle);

    type(QStringLiteral("NADA"));
    QCOMPARE(desktop.window()->statusBar()->currentMessage(), QString("Comando desconhecido: “NADA”."));
    // Moving the mouse shows where it is and leaves the message alone.
    QTest::mouseMove(canvas, canvas->toScreen({E0 + 250, N0 + 300}).toPoint());
    QCOMPARE(desktop.window()->statusBar()->currentMessage(), QString("Comando desconhecido: “NADA”."));
    auto* where = desktop.window()->findChild<QLabel*>(QStringLiteral("zavridaCoordinates"));
    // The point is at 512250.375 and 7412300.625. Only the leading digits are compared, as the
    // mouse stands on a whole pixel and not exactly on the point.
    QVERIFY(where && where->text().startsWith(QLatin1String("E 5122")) && where->text().contains(QLatin1String("N 74123")));

    // The wheel zooms about the point under the mouse.
    const QPoint at = canvas->toScreen({E0 + 250, N0 + 300}).toPoint();
    // Taken from the whole pixel and not from the point above, so that before and after refer to
    // the same spot.
    const QPointF before = canvas->toWorld(at);
    // A wheel notch counts as 120, so this is two notches forward.
    QWheelEvent wheel(at, canvas->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    const QPointF after = canvas->toWorld(at);
    // The world point under the mouse has to stay where it was; zooming about the centre of the
    // view would move it.
    QVERIFY(std::hypot(after.x() - before.x(), after.y() - before.y()) < 1e-6);
    // A pixel must now cover less ground than before, by a factor of more than 1.2.
    QVERIFY((canvas->toWorld(QPointF(1, 0)) - canvas->toWorld(QPointF(0, 0))).x() < pixel / 1.2);
}

void TestApp::printsWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("--help") << QStringList{"--help"}
                            << QStringList{"zavrida-standin", "--script <arquivo>", "--theme <tema>", "desenho"};
    // The drawing named here does not exist in the empty folder. Help must be printed before the
    // program tries to open it.
    QTest::newRow("-h with a drawing") << QStringList{"desenho.json", "-h"} << QStringList{"--module <arquivo>"};
    QTest::newRow("--version") << QStringList{"--version"} << QStringList{"Zavrida stand-in 1.0.0"};
}

void TestApp::printsWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, printed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The last argument takes the display settings away, so a program that set up its windows
    // first would fail here.
    const ProgramRun run = runProgram(args, dir.path(), false);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    for (const QString& text : printed)
        QVERIFY2(run.out.contains(text), qPrintable(run.out));
    // Qt names the platform plug-in in its complaint when it can't reach a display; no such text
    // may appear, even with exit code 0.
    QVERIFY2(!run.err.contains(QLatin1String("platform")), qPrintable(run.err));
}

// The module's status line asks for the click that places the table; after it
// the line says what happened, and the drawing has something to save.
void TestApp::tablePlacedByClick()
{
    // Declared before the desktop, so this folder is in place when the module loads and is removed
    // only after the desktop is gone.
    Standin::SettingsFolder settings;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("d.json"));
    QVERIFY(Standin::DrawingBuilder().zone(23).rect("Perimetro", E0, N0, 1000, 800).build()->save(file));
    Desktop desktop;
    QString error;
    QVERIFY2(desktop.loadModule(QStringLiteral(VERDANTI_PLUGIN_FILE), &error), qPrintable(error));
    QVERIFY(desktop.openDrawing(file));
    QStatusBar* status = desktop.window()->statusBar();
    // The first round places the table and the second gives up. The order matters: the question
    // about an existing table comes only when there is one.
    for (const bool placed : {true, false}) {
        if (!placed)  // "Substituir a tabela existente?": no, place another
            desktop.host().qtDialogs().answerMessageBox(QMessageBox::No);
        // The command runs its dialog before it returns, so the click on the insert button has to
        // be prepared before the command starts.
        desktop.host().answerDialog([](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("gtInsert"))->click(); });
        QVERIFY(desktop.runCommand(QStringLiteral("TABUSO")));
        QCOMPARE(status->currentMessage(), QStringLiteral("Gerar Tabela — clique no desenho para posicionar a tabela"));
        // Saving at this point clears the modified flag. Whatever it says afterwards comes from
        // the click or the cancel alone.
        QVERIFY(desktop.saveDrawing(file));
        if (placed) {
            QVERIFY(desktop.canvas()->clickAt(QPointF(E0 + 1100, N0 + 800)));
            QCOMPARE(status->currentMessage(),
                     QStringLiteral("Tabela “QUADRO DE USO E OCUPAÇÃO DO SOLO” inserida no desenho."));
            QVERIFY(desktop.isModified());
        } else {
            QVERIFY(desktop.canvas()->cancel());
            QCOMPARE(status->currentMessage(), QStringLiteral("Inserção da tabela cancelada."));
            // A cancelled insertion must not make the user save a drawing that has not changed.
            QVERIFY(!desktop.isModified());
        }
    }
    // One table after two rounds: the cancelled one added nothing and the first was not removed.
    QCOMPARE(desktop.host().drawing()->tables().size(), 1);
}

// The zone answered once is the drawing's: the next export does not ask, and
// the saved file keeps it.
void TestApp::zoneAnswerKept()
{
    Standin::SettingsFolder settings;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("d.json"));
    // No zone is given to this drawing, so it starts at 0, meaning unknown, and the export has to
    // ask.
    QVERIFY(Standin::DrawingBuilder()
                .rect("Perimetro", E0, N0, 1000, 800)
                .rect("Pasto", E0 + 100, N0 + 100, 300, 300)
                .build()
                ->save(file));
    Desktop desktop;
    QString error;
    QVERIFY2(desktop.loadModule(QStringLiteral(VERDANTI_PLUGIN_FILE), &error), qPrintable(error));
    QVERIFY(desktop.openDrawing(file));
    desktop.host().answerUtmZone(0);  // cancelled: nothing kept
    QVERIFY(desktop.runCommand(QStringLiteral("EXPUSO")));
    QCOMPARE(desktop.host().drawing()->utmZone(), 0);
    // A cancelled question must leave neither a zone nor a reason to save.
    QVERIFY(!desktop.isModified());
    desktop.host().answerUtmZone(22);
    // There is one answer for two runs. The first run uses it up, and the second has to take the
    // zone from the drawing.
    for (int run = 0; run < 2; ++run) {
        // The export window is dismissed each time, so the zone is kept even when nothing is
        // exported.
        desktop.host().answerDialog([](QDialog& d) { d.reject(); });
        QVERIFY(desktop.runCommand(QStringLiteral("EXPUSO")));
    }
    // No answer is left over, which shows that the zone and both dialog handlers were asked for.
    QVERIFY(desktop.host().unusedAnswers().isEmpty());
    // Two questions for three runs: the cancelled one and the one answered with 22.
    QCOMPARE(desktop.host().log().count("askUtmZone"), 2);
    // Tries again for a while, as the flag may change only once events have been processed.
    QTRY_VERIFY(desktop.isModified());
    QVERIFY(desktop.saveDrawing(file));
    const TestTools::ToolRun py = TestTools::runPython(
        QStringLiteral("import json,sys\nprint(json.load(open(sys.argv[1],encoding='utf-8'))['utmZone'])\n"), {file});
    QVERIFY2(py.ok(), py.err.constData());
    // Python reads the saved file, so the zone is known to be in the file and not just in memory.
    QCOMPARE(py.out.trimmed(), QByteArray("22"));
}

void TestApp::tickedBoxesVisible_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The Gerar Tabela window draws ticked boxes with the host's white check
// image: the host's theme must give it a coloured box to stand on.
void TestApp::tickedBoxesVisible()
{
    QFETCH(bool, dark);
    Standin::SettingsFolder settings;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("d.json"));
    QVERIFY(Standin::DrawingBuilder().zone(23).rect("Perimetro", E0, N0, 1000, 800).build()->save(file));
    Desktop desktop;
    // The theme is set before the module is loaded and before its window opens, so the window is
    // drawn in it from the start.
    desktop.setDark(dark);
    QString error;
    QVERIFY2(desktop.loadModule(QStringLiteral(VERDANTI_PLUGIN_FILE), &error), qPrintable(error));
    QVERIFY(desktop.openDrawing(file));
    QStringList ticked;
    QStringList faint;
    desktop.host().answerDialog([&](QDialog& d) {
        // The indicator can only be judged once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (QCheckBox* box : d.findChildren<QCheckBox*>()) {
            // Boxes that are unticked or hidden have no tick to look at.
            if (!box->isChecked() || !box->isVisible())
                continue;
            ticked << box->text();
            QStyleOptionButton option;
            option.initFrom(box);
            // The style is asked where it draws the indicator, so the picture holds the box
            // without its label.
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage image = box->grab(indicator).toImage();
            // The tick is white; the box behind it must be far from white.
            int strong = 0;
            int white = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Adds 1 for each pixel that is both fairly dark and clearly coloured; grey or
                    // pale pixels do not count as a box to stand on.
                    strong += c.lightness() < 140 && c.saturation() > 100;
                    white += c.lightness() > 235;
                }
            // At least a third of the pixels must be coloured and at least one must be white. For
            // an indicator of 16 by 16 pixels that means 85 of 256.
            if (strong < image.width() * image.height() / 3 || white == 0)
                faint << QStringLiteral("%1 (%2 coloured, %3 white of %4)")
                             .arg(box->text())
                             .arg(strong)
                             .arg(white)
                             .arg(image.width() * image.height());
        }
        // Ends the dialog, so that the command below can return.
        d.reject();
    });
    QVERIFY(desktop.runCommand(QStringLiteral("TABUSO")));
    // Proves that at least one known box was examined; with no ticked box found, the empty list in
    // the next check would pass by itself.
    QVERIFY(ticked.contains(QStringLiteral("Incluir")));
    // Compared with an empty list and not just tested for emptiness, so that a failure prints the
    // faint boxes with their counts.
    QCOMPARE(faint, QStringList());
}

void TestApp::qtTextsInPortuguese()
{
    QString error;
    QVERIFY2(installQtTranslations(&error), qPrintable(error));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // One text from a message box button and one from the file dialog are tried. The second check
    // asks only that the text is no longer the English one.
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));
    QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QLatin1String("Look in:"));
}

void TestApp::sampleProperty()
{
    // GDAL/GEOS on the shipped file: a realistic property at its UTM place,
    // every closed outline a valid polygon, every land-use outline inside the
    // perimeter, the Reserva Legal above the legal 20 %, and every layer the
    // default table configuration names.
    const TestTools::ToolRun py = TestTools::runPython(
        QStringLiteral(
            "import json,sys\n"
            "from osgeo import gdal, ogr\n"
            "gdal.PushErrorHandler('CPLQuietErrorHandler')\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "cfg=json.load(open(sys.argv[2],encoding='utf-8'))\n"
            "def poly(pts):\n"
            "    r=ogr.Geometry(ogr.wkbLinearRing)\n"
            "    for x,y in pts: r.AddPoint_2D(x,y)\n"
            "    g=ogr.Geometry(ogr.wkbPolygon); g.AddGeometry(r); return g\n"
            "closed=[(e['layer'],poly(e['points'])) for e in d['entities'] if len(e['points'])>3 and "
            "e['points'][0]==e['points'][-1]]\n"
            "per=[g for l,g in closed if l==cfg['perimeterLayer']]\n"
            "print('perimetros', len(per), per[0].IsValid())\n"
            "print('invalidos', [(l,i) for i,(l,g) in enumerate(closed) if not g.IsValid()])\n"
            "ha=per[0].GetArea()/1e4\n"
            "print('area', 200<ha<320)\n"
            "xs=[p[0] for e in d['entities'] for p in e['points']]; ys=[p[1] for e in d['entities'] for p in e['points']]\n"
            "print('utm', d['utmZone'], 166000<min(xs) and max(xs)<834000, 7e6<min(ys) and max(ys)<8e6)\n"
            "fora=[l for l,g in closed if l not in ('Perimetro','Edificações') and not per[0].Buffer(0.05).Contains(g)]\n"
            "print('fora', sorted(set(fora)))\n"
            "rl=sum(g.GetArea() for l,g in closed if l==cfg['rlLayer'])/1e4\n"
            "print('rl', rl/ha>=0.2)\n"
            "names=[l['name'] for l in d['layers']]\n"
            "want=[cfg['perimeterLayer'],cfg['rlLayer'],cfg['vnLayer']]+cfg['appLayers']+cfg['appVegLayers']+"
            "cfg['appNoVegLayers']+[x for o in cfg['others'] for x in o['layers']]\n"
            "print('faltam', [w for w in want if w not in names])\n"
            "drawn=set(l for l,g in closed)\n"
            "print('vazias', [w for w in want if w not in drawn])\n"
            "print('linhas', sorted(set(e['layer'] for e in d['entities'] if e['points'][0]!=e['points'][-1])))\n"
            "hint=d['areaHints'][0].split(' ')[0].replace(',','.')\n"
            "print('dica', abs(float(hint)-ha)/ha<0.01)\n"),
        {samplePath(), TestTools::sourcePath("tests/landuse/data/config-default.json")});
    QVERIFY2(py.ok(), py.err.constData());
    // Each line answers one check. The perimeter must measure between 200 and 320 ha, and outlines
    // other than buildings must lie inside it with 5 cm to spare. The two APP layers split by
    // vegetation exist but are empty, fences and streams are the only open lines, and the area
    // hint, with its decimal comma turned into a point, must be within 1 % of the measured area.
    QCOMPARE(QString::fromUtf8(py.out),
             QString("perimetros 1 True\ninvalidos []\narea True\nutm 23 True True\nfora []\nrl True\nfaltam []\n"
                     "vazias ['APP com Vegetação', 'APP sem Vegetação']\nlinhas ['Cercas', 'Hidrografia']\n"
                     "dica True\n"));
}

void TestApp::sampleRegenerates()
{
    // The shipped sample is what its generator writes: edits go through the generator.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("amostra.json"));
    const TestTools::ToolRun run =
        TestTools::runTool(TestTools::python(), {TestTools::sourcePath("standin/samples/generate_sample.py"), out});
    QVERIFY2(run.ok(), run.err.constData());
    QFile a(out), b(samplePath());
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The files must match byte for byte, so the generator has to give the same output on every
    // run: no times, no unseeded random numbers and no changing order of keys.
    QVERIFY(a.readAll() == b.readAll());
}

// The biome maps beside the sample are what their generator writes.
void TestApp::biomeSampleRegenerates()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // This generator takes a folder and writes both archives into it under the names used below.
    const TestTools::ToolRun run = TestTools::runTool(
        TestTools::python(), {TestTools::sourcePath("standin/samples/generate_biomas.py"), dir.path()});
    QVERIFY2(run.ok(), run.err.constData());
    for (const char* name : {"biomas-amostra.zip", "lei-11428-amostra.zip"}) {
        QFile a(dir.filePath(name)), b(TestTools::sourcePath(QStringLiteral("standin/samples/") + name));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // A zip archive stores a time for each entry, so equal bytes also require the generator to
        // write fixed times and not the current one.
        QVERIFY2(a.readAll() == b.readAll(), name);
    }
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
