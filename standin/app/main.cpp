// zavrida-standin: the stand-in host as a desktop program, with the module
// loaded from its plug-in file. See --help.
#include "Desktop.h"
#include "ScriptRunner.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <iostream>

using namespace StandinApp;

namespace {

// Both parsers are built from these same objects, the probe in onlyPrints and the real one in
// main, so they accept the same options. An option with a value name takes an argument; noModule
// has none and is a plain flag.
struct Options {
    // The default path is fixed at build time, so main gets a file to load even when the option is
    // not typed.
    QCommandLineOption module{QStringLiteral("module"), QStringLiteral("Arquivo do plug-in a carregar."),
                              QStringLiteral("arquivo"), QStringLiteral(VERDANTI_PLUGIN_FILE)};
    QCommandLineOption noModule{QStringLiteral("no-module"), QStringLiteral("Não carrega módulo nenhum.")};
    QCommandLineOption run{QStringLiteral("run"), QStringLiteral("Comando digitado ao abrir (ex.: TABUSO)."),
                           QStringLiteral("comando")};
    QCommandLineOption script{QStringLiteral("script"), QStringLiteral("Roteiro de passos a executar."),
                              QStringLiteral("arquivo")};
    QCommandLineOption log{QStringLiteral("log"), QStringLiteral("Grava o registro de chamadas ao sair."),
                           QStringLiteral("arquivo")};
    QCommandLineOption shot{QStringLiteral("screenshot"),
                            QStringLiteral("Grava a janela ativa como PNG após --delay e sai (sem roteiro)."),
                            QStringLiteral("arquivo")};
    QCommandLineOption delay{QStringLiteral("delay"), QStringLiteral("Espera antes da imagem, em ms."),
                             QStringLiteral("ms"), QStringLiteral("1500")};
    // main compares this with the exact word light; any other value leaves the window dark.
    QCommandLineOption theme{QStringLiteral("theme"), QStringLiteral("Tema inicial: dark ou light."),
                             QStringLiteral("tema"), QStringLiteral("dark")};

    void addTo(QCommandLineParser& cli) const
    {
        cli.setApplicationDescription(
            QStringLiteral("O Zavrida de bancada: desenhos do stand-in com o módulo Verdanti."));
        cli.addHelpOption();
        cli.addVersionOption();
        cli.addPositionalArgument(QStringLiteral("desenho"), QStringLiteral("Desenho (.json) a abrir."),
                                  QStringLiteral("[desenho]"));
        cli.addOptions({module, noModule, run, script, log, shot, delay, theme});
    }
};

// --help and --version only print: they are answered without a window system,
// so they work over ssh and in scripts with no display.
bool onlyPrints(int argc, char** argv, const Options& options)
{
    // There is no application object yet to ask for the arguments, so they are decoded here from
    // argv.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser probe;
    options.addTo(probe);
    // parse() only returns false on an unknown option or a missing value, where process() would
    // end the program. The caller then goes on to QApplication and its own parser reports the
    // mistake.
    return probe.parse(args) && (probe.isSet(QStringLiteral("help")) || probe.isSet(QStringLiteral("help-all")) ||
                                  probe.isSet(QStringLiteral("version")));
}

}  // namespace

// Exit codes: 2 when an unattended run cannot load its script, module or drawing, 1 when a run
// already started fails, otherwise 0 or the code of the script's quit step.
int main(int argc, char** argv)
{
    // The host's own names: the module's settings and dialogs follow them.
    QCoreApplication::setOrganizationName(QStringLiteral("Zavrida"));
    QCoreApplication::setApplicationName(QStringLiteral("Zavrida"));
    QCoreApplication::setApplicationVersion(QStringLiteral("stand-in " VERDANTI_VERSION));
    const Options options;
    QCommandLineParser cli;
    options.addTo(cli);
    if (onlyPrints(argc, argv, options)) {
        QCoreApplication app(argc, argv);
        cli.process(app);  // prints and ends the program
        return 0;
    }

    QApplication app(argc, argv);
    cli.process(app);
    auto complain = [](const QString& text) { std::cerr << "zavrida-standin: " << text.toStdString() << std::endl; };
    QString error;
    // Missing translations are reported but do not stop the program.
    if (!installQtTranslations(&error))
        complain(error);
    // With a script or a screenshot nobody is there to close a message box, so the load errors
    // below return 2 instead of opening one.
    const bool unattended = cli.isSet(options.script) || cli.isSet(options.shot);

    QVector<Step> steps;
    // Loaded before the desktop is built, so a bad script ends the run without a window appearing.
    if (cli.isSet(options.script) && !loadScript(cli.value(options.script), &steps, &error)) {
        complain(error);
        return 2;
    }

    Desktop desktop;
    desktop.setDark(cli.value(options.theme) != QLatin1String("light"));
    if (!cli.isSet(options.noModule) && !desktop.loadModule(cli.value(options.module), &error)) {
        complain(error);
        if (unattended)
            return 2;
        QMessageBox::warning(desktop.window(), QStringLiteral("Zavrida"), error);
    }
    // Only the first positional argument is opened. After a warning in an attended run the window
    // still comes up, just without that drawing.
    if (!cli.positionalArguments().isEmpty() && !desktop.openDrawing(cli.positionalArguments().first(), &error)) {
        complain(error);
        if (unattended)
            return 2;
        QMessageBox::warning(desktop.window(), QStringLiteral("Abrir desenho"), error);
    }
    desktop.window()->show();

    const QString logPath = cli.value(options.log);
    // Open modal dialogs are closed before the event loop is told to leave; the code then comes
    // out of app.exec() below.
    auto finish = [](int code) {
        Desktop::closeModals();
        QCoreApplication::exit(code);
    };

    // Declared after desktop, so it is destroyed first and its reference stays valid. Without a
    // script it has no steps and is not started.
    ScriptRunner runner(desktop, steps);
    QObject::connect(&runner, &ScriptRunner::quitRequested, &app, finish);
    // A script that ends well without a quit step leaves the window open; only a failure ends the
    // program here.
    QObject::connect(&runner, &ScriptRunner::finished, &app, [&finish](bool ok) {
        if (!ok)
            finish(1);
    });
    if (cli.isSet(options.run)) {
        const QString name = cli.value(options.run);
        // Queued so that it runs inside the event loop. If the command opens a modal dialog, the
        // script start and the screenshot timer set up below can still fire in that dialog's loop.
        QTimer::singleShot(0, &desktop, [&desktop, name, complain] {
            if (!desktop.runCommand(name))
                complain(QStringLiteral("comando desconhecido “%1”").arg(name));
        });
    }
    if (cli.isSet(options.script))
        QTimer::singleShot(0, &runner, &ScriptRunner::start);
    if (cli.isSet(options.shot)) {
        const QString path = cli.value(options.shot);
        const bool scripted = cli.isSet(options.script);
        if (!scripted)
            desktop.setUnattended([&finish, complain](const QString& why) {
                complain(why);
                finish(1);
            });
        // A delay that is not a whole number becomes 0. With a script the picture does not end the
        // run, as that is left to the script, but a picture that fails ends it with 1 either way.
        QTimer::singleShot(cli.value(options.delay).toInt(), &desktop, [&desktop, path, scripted, complain, &finish] {
            QString why;
            if (!desktop.screenshot(path, &why)) {
                complain(why);
                finish(1);
                return;
            }
            std::cout << "screenshot: " << path.toStdString() << std::endl;
            if (!scripted)
                finish(0);
        });
    }

    const int code = app.exec();
    // Written after the loop has ended, so it holds the calls made up to the exit. A failed write
    // turns 0 into 1 but keeps any other code, so the first failure is the one reported.
    if (!logPath.isEmpty() && !desktop.writeLog(logPath, &error)) {
        complain(error);
        return code ? code : 1;
    }
    return code;
}
