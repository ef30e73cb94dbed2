#pragma once
// The stand-in host application: a hidden main window with real menus and
// toolbars, the registries of typed commands and painted icons, scripted
// answers for every question the host asks the user, modal dialogs run for
// real, and an ordered log of every call the module makes. One instance per
// test; it needs a QApplication.
#include "CallLog.h"
#include "DialogDriver.h"
#include "StandinDesenho.h"
#include "module/ZavriHost.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QMainWindow;

namespace Standin {

// One question or message the module put to the user through the host.
struct Prompt {
    QString kind;  // "messageBox", "askYesNo", "askYesNoCancel", "askUtmZone", "getOpenFileName", "getSaveFileName"
    QPointer<QWidget> parent;  // null parents already replaced by the main window
    bool parentWasNull = false;
    QString title;
    QString text;  // the text, label or filter
    QString suggestion;  // suggested file name or zone
};

struct Command {
    QStringList names;
    QString title;
    QString description;
    ZavriHandler handler;
};

// A step run inside a modal dialog once its event loop runs; it may accept,
// reject, click or start timers of its own.
using DialogStep = std::function<void(QDialog& dialog)>;

class Host : public ZavriHost {
public:
    Host();
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- the host application interface, every call logged ---------------
    QWidget* mainWindow() override;
    QMenu* menu(const QString& title) override;
    QToolBar* toolBar(const QString& title, const QString& objectName) override;
    void setActionIcon(QAction* action, const QString& iconName) override;
    void showMessage(const QString& text) override;
    void importGeoTiff() override;
    void addOnlineLayer() override;
    void clipRasterByPerimeter() override;
    void importShp() override;
    ZavriDesenho* activeDrawing() override;
    void refreshViews() override;
    void showDialog(QDialog* dialog) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedName,
                            const QString& filter) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    void openFile(const QString& path) override;
    void messageBox(QWidget* parent, const QString& title, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    void registerCommand(const QStringList& names, const QString& title, const QString& description,
                         ZavriHandler handler) override;
    void registerIcon(const QString& name, ZavriIconPainter painter) override;
    int utmZone() override;
    int askUtmZone(QWidget* parent, const QString& title, const QString& label, int suggested) override;
    QPointF utmToGeographic(const QPointF& eastNorth, int zone) override;
    QPointF geographicToUtm(const QPointF& lonLat, int zone) override;
    int execDialog(QDialog* dialog) override;
    int askYesNoCancel(QWidget* parent, const QString& title, const QString& text) override;
    void endCommand() override;
    void satelliteImages() override;

    // --- test side: not logged -------------------------------------------
    CallLog& log() { return *log_; }
    const std::shared_ptr<CallLog>& sharedLog() const { return log_; }

    // The drawing becomes the active one and writes into this host's log.
    Desenho* openDrawing(std::unique_ptr<Desenho> drawing = {});
    // Closes the active drawing; drawings open in the background stay open, and none is active.
    void closeDrawing();
    // Opens a drawing beside the active one, as a host with several documents
    // does: the active drawing stays open in the background, untouched and
    // with its pending requests, and the new one becomes active.
    Desenho* openAnotherDrawing(std::unique_ptr<Desenho> drawing = {});
    // Makes an open drawing the active one; false for a drawing that is not open.
    bool activateDrawing(Desenho* drawing);

    // Loads a module library as the host does (Qt plug-in loader, interface
    // identifier checked, cast to ZavriModule) and installs it on this host.
    bool loadModule(const QString& path, QString* error = nullptr);
    Desenho* drawing() const { return drawing_.get(); }
    QMainWindow* window() const { return window_.get(); }

    // Scripted answers, used in the order given, one per question. A question
    // without an answer fails the test and gets the cancelling answer
    // (false, Cancel, zone 0, empty path, dialog rejected without running).
    void answerYesNo(bool yes) { yesNo_.push_back(yes); }
    void answerYesNoCancel(int button) { yesNoCancel_.push_back(button); }
    // A zone answered (1 to 60) becomes the zone of a drawing that has none.
    void answerUtmZone(int zone) { zones_.push_back(zone); }
    void answerOpenFile(const QString& path) { openFiles_.push_back(path); }
    void answerSaveFile(const QString& path) { saveFiles_.push_back(path); }
    void answerDialog(DialogStep step) { dialogSteps_.push_back(std::move(step)); }
    // Who answers a question once its scripted answers are used up: a person
    // at the desktop stand-in, through real dialogs. The answer is a bool,
    // an int (button or zone) or a path; an invalid one counts as cancelled.
    // Modal dialogs without a step then run until the person closes them, and
    // message boxes are shown to the answerer too.
    // Without an answerer such a question fails the test.
    using Answerer = std::function<QVariant(const Prompt& prompt)>;
    void setAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
    // Answers scripted but never asked for, as readable lines; empty when all were used.
    QStringList unusedAnswers() const;

    // A modal dialog still open after this long is closed and fails the test.
    void setDialogWatchdog(int milliseconds) { watchdogMs_ = milliseconds; }
    // The Qt file dialogs and message boxes the module opens itself.
    DialogDriver& qtDialogs() { return *driver_; }

    const QVector<Prompt>& prompts() const { return prompts_; }
    const QStringList& statusMessages() const { return status_; }
    const QStringList& openedFiles() const { return opened_; }
    QVector<QDialog*> shownDialogs() const;

    const QVector<Command>& commands() const { return commands_; }
    // Runs the command registered under the name (letter case ignored, as the
    // host's command line does); false when no command has that name.
    bool runCommand(const QString& name);

    QStringList iconNames() const;
    bool hasIcon(const QString& name) const;
    // The icon painted at size x size pixels; a null image for an unknown name.
    QImage renderIcon(const QString& name, const QColor& color, int size = 40) const;
    // The host's own icons that the module may name without registering them.
    static QStringList ownIconNames();
    // The colour the host paints icons in for its current theme.
    QColor iconColor() const;

private:
    void call(const QString& op, const QVariantList& args = {}) { log_->add(op, args); }
    QWidget* prompt(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                    const QString& suggestion = {});
    QVariant unanswered(const QString& what);

    std::shared_ptr<CallLog> log_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<DialogDriver> driver_;
    std::unique_ptr<Desenho> drawing_;
    std::vector<std::unique_ptr<Desenho>> background_;
    QVector<Command> commands_;
    QVector<QPair<QString, ZavriIconPainter>> icons_;
    std::deque<bool> yesNo_;
    std::deque<int> yesNoCancel_;
    std::deque<int> zones_;
    std::deque<QString> openFiles_;
    std::deque<QString> saveFiles_;
    std::deque<DialogStep> dialogSteps_;
    Answerer answerer_;
    int watchdogMs_ = 15000;
    QVector<Prompt> prompts_;
    QStringList status_;
    QStringList opened_;
    QVector<QPointer<QDialog>> shown_;
};

// How the log and the failure messages name a widget: "null", "mainWindow",
// its object name, or its class name.
QString widgetName(const QWidget* widget, const QWidget* mainWindow);

}  // namespace Standin
