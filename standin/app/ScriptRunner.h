#pragma once
// Plays a script of steps on the desktop stand-in from the event loop, one
// step per turn. The loop keeps turning inside modal dialogs, so a step that
// opens one (run, click) is followed by the steps that work it. A step that
// needs something not there yet (a widget to click, a request to complete)
// waits for it, up to a limit; the first step that fails ends the script.
#include "Script.h"

#include <QElapsedTimer>
#include <QObject>

namespace StandinApp {

class Desktop;

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    ScriptRunner(Desktop& desktop, QVector<Step> steps, QObject* parent = nullptr);
    ~ScriptRunner() override;

    void start();
    // How long a step may wait for what it needs.
    void setPatience(int milliseconds) { patienceMs_ = milliseconds; }

    bool isRunning() const { return started_ && !ended_; }
    bool failed() const { return !error_.isEmpty(); }
    // "linha N (step): why" of the step that failed.
    QString error() const { return error_; }
    // Ends the script with an error at the current step.
    void fail(const QString& why);

signals:
    // After the last step, after quit, or at the first failure.
    void finished(bool ok);
    // The quit step: the program should end with this exit code.
    void quitRequested(int exitCode);

private:
    void schedule();
    void tick();
    // Empty when the step can run now; otherwise what it waits for.
    QString waitingFor(const Step& step) const;
    // Empty on success; otherwise why it failed.
    QString execute(const Step& step);
    void failAt(const Step& step, const QString& why);
    void end(bool ok);

    Desktop& desktop_;
    QVector<Step> steps_;
    int next_ = 0;
    int current_ = -1;
    QElapsedTimer since_;
    qint64 stepStart_ = 0;
    qint64 waitUntil_ = 0;
    int patienceMs_ = 20000;
    QString error_;
    bool started_ = false;
    bool ended_ = false;
};

// The visible, enabled widget with that object name, looked for in the active
// modal dialog first, then in every window.
QWidget* findVisibleWidget(const QString& objectName);

}  // namespace StandinApp
