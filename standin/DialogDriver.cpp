/*
 * Watches the application for message boxes and file dialogs being shown and closes them with the
 * next answer queued for their kind. The event filter just schedules the work; answerBox() or
 * answerFile() does it from the event loop, once the dialog's own modal loop is running. Answers
 * have to be queued in the order in which the dialogs of that kind will open. What was seen, and
 * how it was answered, is kept in seen_.
 */
#include "DialogDriver.h"

#include "Failure.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTimer>

namespace Standin {

namespace {

// Marks a dialog already taken, so that a second Show event of the same object does not use up
// another answer.
const char kHandled[] = "standinDriverHandled";

QString parentName(const QWidget* w)
{
    const QWidget* p = w->parentWidget();
    if (!p)
        return QStringLiteral("null");
    return p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
}

QString buttonName(QMessageBox::StandardButton b)
{
    const QMetaObject& meta = QMessageBox::staticMetaObject;
    // The enumerator is registered under its flags name, but its keys are the single buttons. A
    // value without a key is printed as a number.
    const QMetaEnum e = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
    const char* key = e.isValid() ? e.valueToKey(b) : nullptr;
    return key ? QString::fromLatin1(key) : QString::number(int(b));
}

}  // namespace

DialogDriver::DialogDriver()
{
    // The filter sits on the application object, which must exist before the driver is created.
    qApp->installEventFilter(this);
}

DialogDriver::~DialogDriver()
{
    // The application may already be gone when the driver is destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

QStringList DialogDriver::unusedAnswers() const
{
    // Anything listed here was scripted but not used, which shows that an expected dialog did not
    // open.
    QStringList out;
    for (QMessageBox::StandardButton b : boxes_)
        out << QStringLiteral("message box: %1").arg(buttonName(b));
    for (const QString& f : files_)
        out << QStringLiteral("file dialog: %1").arg(f.isEmpty() ? QStringLiteral("cancel") : f);
    for (const QString& p : pictures_)
        out << QStringLiteral("dialog picture: %1").arg(p);
    return out;
}

void DialogDriver::picture(QWidget* dialog)
{
    if (pictures_.empty())
        return;
    const QString path = pictures_.front();
    // Removed before saving, so a picture that fails is not tried again on the next dialog.
    pictures_.pop_front();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!dialog->grab().save(path, "PNG"))
        fail(QStringLiteral("could not write the picture of “%1” to %2").arg(dialog->windowTitle(), path));
}

bool DialogDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType() || watched->property(kHandled).toBool())
        return false;
    // Answered from inside the dialog's own loop, which starts right after it shows.
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        // Returns before the mark is set, so this box can still be taken if it is shown again once
        // an answer is queued.
        if (leaveUnscripted_ && boxes_.empty())
            return false;
        box->setProperty(kHandled, true);
        QPointer<QMessageBox> guard(box);
        // The box is also the timer's context: if it is deleted first, the answer is not
        // delivered.
        QTimer::singleShot(0, box, [this, guard] { answerBox(guard); });
    } else if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
        if (leaveUnscripted_ && files_.empty())
            return false;
        dialog->setProperty(kHandled, true);
        QPointer<QWidget> guard(dialog);
        QTimer::singleShot(0, dialog, [this, guard] { answerFile(guard); });
    }
    // The event is passed on in every case, since the dialog must still appear.
    return false;
}

void DialogDriver::answerBox(QPointer<QMessageBox> box)
{
    if (!box)
        return;
    SeenDialog seen{QStringLiteral("QMessageBox"), box->windowTitle(), box->text(), parentName(box), {}};
    if (boxes_.empty()) {
        seen_ << seen;
        fail(QStringLiteral("message box “%1” (%2) opened with no scripted answer").arg(seen.title, seen.text));
        if (QAbstractButton* esc = box->escapeButton())
            esc->click();
        else
            box->reject();
        return;
    }
    picture(box);
    const QMessageBox::StandardButton want = boxes_.front();
    // Removed before the click, because the click may lead to another box, which must get the
    // following answer.
    boxes_.pop_front();
    seen.answer = buttonName(want);
    seen_ << seen;
    if (QAbstractButton* button = box->button(want)) {
        button->click();
    } else {
        fail(QStringLiteral("message box “%1” has no button %2").arg(seen.title, seen.answer));
        box->reject();
    }
}

void DialogDriver::answerFile(QPointer<QWidget> widget)
{
    auto* dialog = qobject_cast<QFileDialog*>(widget.data());
    if (!dialog)
        return;
    SeenDialog seen{QStringLiteral("QFileDialog"), dialog->windowTitle(), dialog->nameFilters().join(QStringLiteral(";;")),
                    parentName(dialog), {}};
    if (files_.empty()) {
        seen_ << seen;
        fail(QStringLiteral("file dialog “%1” opened with no scripted answer").arg(seen.title));
        dialog->reject();
        return;
    }
    picture(dialog);
    const QString path = files_.front();
    files_.pop_front();
    seen.answer = path;
    seen_ << seen;
    if (path.isEmpty()) {
        dialog->reject();
        return;
    }
    // accept() is protected in QFileDialog but public in QDialog, and the virtual call still
    // reaches the file dialog's version. An overwrite question it raises is a message box of its
    // own and takes its answer from boxes_.
    dialog->selectFile(path);
    // Through QDialog: the file dialog's own checks (folder, overwrite) still run.
    static_cast<QDialog*>(dialog)->accept();
}

}  // namespace Standin
