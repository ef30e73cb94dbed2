/*
 * Plays the parsed steps on the desktop window from the event loop, starting at most one per timer
 * turn. tick holds a step back until what it needs is there, then moves the position on, arms the
 * next turn and calls execute, so later steps can play inside a modal dialog an earlier one
 * opened. A step's own error, a wait that lasts too long and a failure reported by the desktop all
 * meet in failAt. end takes effect once, whichever path reaches it first.
 */
#include "ScriptRunner.h"

#include "Canvas.h"
#include "Desktop.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaEnum>
#include <QTimer>

#include <iostream>

namespace StandinApp {

namespace {

// Disabled actions are passed over, so a click step waits for the action to become enabled instead
// of triggering it without effect.
QAction* findAction(QWidget* window, const QString& name)
{
    if (QApplication::activeModalWidget())
        return nullptr;  // nobody reaches a menu past a modal dialog
    for (QAction* a : window->findChildren<QAction*>(name))
        if (a->isEnabled())
            return a;
    return nullptr;
}

QMessageBox::StandardButton buttonNamed(const QString& name)
{
    const QMetaObject& meta = QMessageBox::staticMetaObject;
    const QMetaEnum e = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
    // keyToValue gives -1 for an unknown key, so the name must already have passed the parser's
    // check, which uses the same enumerator.
    return QMessageBox::StandardButton(e.keyToValue(name.toLatin1().constData()));
}

bool isInput(Canvas::Mode m)
{
    return m == Canvas::Mode::InputPoints || m == Canvas::Mode::InputPolyline || m == Canvas::Mode::OwnPolyline;
}

}  // namespace

// Disabled or hidden widgets do not count, and when several share the name the first one found
// wins. Null means there is nothing to click at present, which waitingFor treats as a reason to
// wait.
QWidget* findVisibleWidget(const QString& objectName)
{
    QList<QWidget*> roots;
    if (QWidget* modal = QApplication::activeModalWidget())
        roots << modal;  // a person can only click inside it
    else
        roots = QApplication::topLevelWidgets();
    for (QWidget* root : roots) {
        if (!root->isVisible())
            continue;
        // findChildren does not include the widget it is called on, so the root is tested
        // separately.
        if (root->objectName() == objectName && root->isEnabled())
            return root;
        for (QWidget* w : root->findChildren<QWidget*>(objectName))
            if (w->isVisible() && w->isEnabled())
                return w;
    }
    return nullptr;
}

// The desktop is held by reference and used again in the destructor, so it must outlive the
// runner.
ScriptRunner::ScriptRunner(Desktop& desktop, QVector<Step> steps, QObject* parent)
    : QObject(parent), desktop_(desktop), steps_(std::move(steps))
{
}

ScriptRunner::~ScriptRunner()
{
    // The installed callback captures this and must not outlast the runner. After a normal end it
    // has already been removed.
    if (!ended_)
        desktop_.setUnattended({});
}

void ScriptRunner::start()
{
    // Installed before the first turn, so a question nobody scripted an answer for fails the run
    // instead of waiting for a person.
    desktop_.setUnattended([this](const QString& why) { fail(why); });
    since_.start();
    stepStart_ = 0;
    started_ = true;
    schedule();
}

// A fresh single-shot timer per turn: Qt does not fire a timer again while its
// own timeout is still running, as it is when a step waits in a modal dialog.
void ScriptRunner::schedule()
{
    // Passing this as the context drops the pending turn if the runner is destroyed first.
    QTimer::singleShot(20, this, &ScriptRunner::tick);
}

void ScriptRunner::tick()
{
    // A turn armed before the run ended can still arrive.
    if (ended_)
        return;
    if (next_ >= steps_.size()) {
        end(true);
        return;
    }
    if (since_.elapsed() < waitUntil_) {
        schedule();
        return;
    }
    const Step step = steps_[next_];
    const QString waiting = waitingFor(step);
    if (!waiting.isEmpty()) {
        if (since_.elapsed() - stepStart_ > patienceMs_) {
            // The awaited step has not run, so current_ still names an earlier one; without this
            // the message would show the wrong line.
            current_ = next_;
            fail(QStringLiteral("esperou %1 s por %2").arg(patienceMs_ / 1000.0).arg(waiting));
        } else {
            schedule();
        }
        return;
    }
    // Moved on before running: a step that opens a modal dialog returns only
    // when it closes, and the next steps run inside it meanwhile.
    current_ = next_++;
    // Waiting for the following step is measured from this moment.
    stepStart_ = since_.elapsed();
    // Armed before execute, because execute may sit in a dialog's own event loop. Armed
    // afterwards, no turn would come to play the steps that answer and close that dialog.
    schedule();
    const QString why = execute(step);
    // Uses the local copy, as current_ may have moved on. If step 4 opens a dialog and steps 5 and
    // 6 play inside it, an error from step 4 still carries its own line.
    if (!why.isEmpty())
        failAt(step, why);
}

// Gives what the step is waiting for, or an empty string when it can run. It is asked again each
// turn and changes nothing; verbs not handled here are never held back.
QString ScriptRunner::waitingFor(const Step& step) const
{
    const QString& v = step.verb;
    if (v == QLatin1String("click")) {
        if (findVisibleWidget(step.args[0]) || findAction(desktop_.window(), step.args[0]))
            return {};
        return QStringLiteral("“%1” visível").arg(step.args[0]);
    }
    const Canvas::Mode mode = desktop_.canvas()->mode();
    if ((v == QLatin1String("pick") || v == QLatin1String("cancel")) && mode == Canvas::Mode::Idle)
        return QStringLiteral("um pedido de clique no desenho");
    if (v == QLatin1String("points") && !isInput(mode))
        return QStringLiteral("uma entrada de pontos no desenho");
    return {};
}

// An empty result means success. Arguments are indexed and converted unchecked, relying on the
// parser having verified their count and form.
QString ScriptRunner::execute(const Step& step)
{
    const QString& v = step.verb;
    const QStringList& a = step.args;
    Standin::Host& host = desktop_.host();
    QString error;
    if (v == QLatin1String("open"))
        return desktop_.openDrawing(a[0], &error) ? QString() : error;
    if (v == QLatin1String("save"))
        return desktop_.saveDrawing(a[0], &error) ? QString() : error;
    if (v == QLatin1String("run"))
        return desktop_.runCommand(a[0]) ? QString() : QStringLiteral("comando desconhecido “%1”").arg(a[0]);
    if (v == QLatin1String("click")) {
        // Looks in the same order as waitingFor: a widget takes precedence over an action of the
        // same name.
        if (QWidget* w = findVisibleWidget(a[0])) {
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (!button)
                return QStringLiteral("“%1” não é um botão (%2)").arg(a[0], w->metaObject()->className());
            button->click();
        } else if (QAction* action = findAction(desktop_.window(), a[0])) {
            action->trigger();
        } else {
            return QStringLiteral("“%1” sumiu antes do clique").arg(a[0]);
        }
        return {};
    }
    if (v == QLatin1String("answer")) {
        const QString& kind = a[0];
        // File dialogs resolve a bare name against their own folder; the
        // script means the folder the program was started in.
        const bool path = kind == QLatin1String("open") || kind == QLatin1String("save") ||
                          (kind == QLatin1String("file") && a[1] != QLatin1String("cancel"));
        // A file really called cancel can be given as ./cancel: it differs from the keyword and
        // becomes an absolute path, so it is not taken for a dismissal below.
        const QString value = path ? QFileInfo(a[1]).absoluteFilePath() : a[1];
        if (kind == QLatin1String("yesno"))
            host.answerYesNo(value == QLatin1String("yes"));
        else if (kind == QLatin1String("yesnocancel"))
            host.answerYesNoCancel(value == QLatin1String("yes")  ? int(QMessageBox::Yes)
                                   : value == QLatin1String("no") ? int(QMessageBox::No)
                                                                  : int(QMessageBox::Cancel));
        else if (kind == QLatin1String("zone"))
            host.answerUtmZone(value.toInt());
        else if (kind == QLatin1String("open"))
            host.answerOpenFile(value);
        else if (kind == QLatin1String("save"))
            host.answerSaveFile(value);
        else if (kind == QLatin1String("file"))
            host.qtDialogs().answerFileDialog(value == QLatin1String("cancel") ? QString() : value);
        else if (kind == QLatin1String("box"))
            host.qtDialogs().answerMessageBox(buttonNamed(value));
        return {};
    }
    if (v == QLatin1String("pick")) {
        const QPointF at(a[0].toDouble(), a[1].toDouble());
        return desktop_.canvas()->clickAt(at) ? QString()
                                              : QStringLiteral("nada no desenho aceitou o clique em (%1, %2)")
                                                    .arg(a[0], a[1]);
    }
    if (v == QLatin1String("points")) {
        ZavriRing points;
        for (int i = 0; i + 1 < a.size(); i += 2)
            points << QPointF(a[i].toDouble(), a[i + 1].toDouble());
        return desktop_.canvas()->inputAll(points) ? QString() : QStringLiteral("a entrada de pontos não aceitou");
    }
    if (v == QLatin1String("cancel"))
        return desktop_.canvas()->cancel() ? QString() : QStringLiteral("nada a cancelar");
    if (v == QLatin1String("wait")) {
        // Only sets a deadline, so the program keeps handling events. With 1200 ms elapsed, "wait
        // 500" holds the next step until 1700.
        waitUntil_ = since_.elapsed() + a[0].toInt();
        return {};
    }
    if (v == QLatin1String("theme")) {
        desktop_.setDark(a[0] == QLatin1String("dark"));
        return {};
    }
    if (v == QLatin1String("screenshot")) {
        if (!desktop_.screenshot(a[0], &error))
            return error;
        std::cout << "screenshot: " << a[0].toStdString() << std::endl;
        return {};
    }
    if (v == QLatin1String("screenshot-dialog")) {
        host.qtDialogs().pictureNextDialog(QFileInfo(a[0]).absoluteFilePath());
        return {};
    }
    if (v == QLatin1String("log"))
        return desktop_.writeLog(a[0], &error) ? QString() : error;
    if (v == QLatin1String("quit")) {
        // An answer nothing asked for means the session took another course than the script
        // expects, so it fails the run and quitRequested is not sent.
        const QStringList unused = host.unusedAnswers();
        if (!unused.isEmpty())
            return QStringLiteral("respostas do roteiro que nada perguntou: %1").arg(unused.join(QStringLiteral("; ")));
        // Ending first makes fail ignore whatever is reported while the program shuts down;
        // finished is emitted before quitRequested.
        end(true);
        emit quitRequested(0);
        return {};
    }
    return QStringLiteral("passo desconhecido");
}

void ScriptRunner::fail(const QString& why)
{
    if (ended_)
        return;
    if (current_ >= 0 && current_ < steps_.size())
        failAt(steps_[current_], why);
    else
        failAt(Step{0, QStringLiteral("(início)"), {}}, why);
}

void ScriptRunner::failAt(const Step& step, const QString& why)
{
    // Only the first failure is kept. Closing the dialogs can let a blocked outer step return with
    // an error of its own, which is then dropped.
    if (ended_)
        return;
    error_ = QStringLiteral("linha %1 (%2): %3").arg(step.line).arg(step.text(), why);
    std::cerr << "roteiro: " << error_.toStdString() << std::endl;
    end(false);
}

void ScriptRunner::end(bool ok)
{
    if (ended_)
        return;
    // Set before the dialogs are closed, since that can bring control back into this class.
    ended_ = true;
    // A failed script leaves no dialog waiting for answers that will not come;
    // after a good one whatever is still open is the person's again.
    if (!ok)
        Desktop::closeModals();
    // Removed only after the dialogs are closed, so a question raised by their closing still goes
    // to the callback, which ignores it by now, and not to a person.
    desktop_.setUnattended({});
    emit finished(ok);
}

}  // namespace StandinApp
