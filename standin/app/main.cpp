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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The host's own names: the module's settings and dialogs follow them.
    QApplication::setOrganizationName(QStringLiteral("Zavrida"));
    QApplication::setApplicationName(QStringLiteral("Zavrida"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("O Zavrida de bancada: desenhos do stand-in com o módulo Verdanti."));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("desenho"), QStringLiteral("Desenho (.json) a abrir."), QStringLiteral("[desenho]"));
    const QCommandLineOption moduleOpt(QStringLiteral("module"), QStringLiteral("Arquivo do plug-in a carregar."),
                                       QStringLiteral("arquivo"), QStringLiteral(VERDANTI_PLUGIN_FILE));
    const QCommandLineOption noModuleOpt(QStringLiteral("no-module"), QStringLiteral("Não carrega módulo nenhum."));
    const QCommandLineOption runOpt(QStringLiteral("run"), QStringLiteral("Comando digitado ao abrir (ex.: TABUSO)."),
                                    QStringLiteral("comando"));
    const QCommandLineOption scriptOpt(QStringLiteral("script"), QStringLiteral("Roteiro de passos a executar."),
                                       QStringLiteral("arquivo"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Grava o registro de chamadas ao sair."),
                                    QStringLiteral("arquivo"));
    const QCommandLineOption shotOpt(QStringLiteral("screenshot"),
                                     QStringLiteral("Grava a janela ativa como PNG após --delay e sai (sem roteiro)."),
                                     QStringLiteral("arquivo"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Espera antes da imagem, em ms."),
                                      QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption themeOpt(QStringLiteral("theme"), QStringLiteral("Tema inicial: dark ou light."),
                                      QStringLiteral("tema"), QStringLiteral("dark"));
    cli.addOptions({moduleOpt, noModuleOpt, runOpt, scriptOpt, logOpt, shotOpt, delayOpt, themeOpt});
    cli.process(app);

    auto complain = [](const QString& text) { std::cerr << "zavrida-standin: " << text.toStdString() << std::endl; };
    const bool unattended = cli.isSet(scriptOpt) || cli.isSet(shotOpt);

    QVector<Step> steps;
    QString error;
    if (cli.isSet(scriptOpt) && !loadScript(cli.value(scriptOpt), &steps, &error)) {
        complain(error);
        return 2;
    }

    Desktop desktop;
    desktop.setDark(cli.value(themeOpt) != QLatin1String("light"));
    if (!cli.isSet(noModuleOpt) && !desktop.loadModule(cli.value(moduleOpt), &error)) {
        complain(error);
        if (unattended)
            return 2;
        QMessageBox::warning(desktop.window(), QStringLiteral("Zavrida"), error);
    }
    if (!cli.positionalArguments().isEmpty() && !desktop.openDrawing(cli.positionalArguments().first(), &error)) {
        complain(error);
        if (unattended)
            return 2;
        QMessageBox::warning(desktop.window(), QStringLiteral("Abrir desenho"), error);
    }
    desktop.window()->show();

    const QString logPath = cli.value(logOpt);
    auto finish = [](int code) {
        Desktop::closeModals();
        QCoreApplication::exit(code);
    };

    ScriptRunner runner(desktop, steps);
    QObject::connect(&runner, &ScriptRunner::quitRequested, &app, finish);
    QObject::connect(&runner, &ScriptRunner::finished, &app, [&finish](bool ok) {
        if (!ok)
            finish(1);
    });
    if (cli.isSet(runOpt)) {
        const QString name = cli.value(runOpt);
        QTimer::singleShot(0, &desktop, [&desktop, name, complain] {
            if (!desktop.runCommand(name))
                complain(QStringLiteral("comando desconhecido “%1”").arg(name));
        });
    }
    if (cli.isSet(scriptOpt))
        QTimer::singleShot(0, &runner, &ScriptRunner::start);
    if (cli.isSet(shotOpt)) {
        const QString path = cli.value(shotOpt);
        const bool scripted = cli.isSet(scriptOpt);
        if (!scripted)
            desktop.setUnattended([&finish, complain](const QString& why) {
                complain(why);
                finish(1);
            });
        QTimer::singleShot(cli.value(delayOpt).toInt(), &desktop, [&desktop, path, scripted, complain, &finish] {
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
    if (!logPath.isEmpty() && !desktop.writeLog(logPath, &error)) {
        complain(error);
        return code ? code : 1;
    }
    return code;
}
