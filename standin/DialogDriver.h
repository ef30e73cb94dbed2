#pragma once
// Answers the Qt file dialogs and message boxes that the module opens itself
// (QFileDialog::getSaveFileName, QMessageBox::warning, ...). Each one is
// answered from its own queue of scripted answers as soon as its modal loop
// runs; one that arrives with no answer left fails the test and is closed as
// the user would close it with Esc.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <deque>

namespace Standin {

struct SeenDialog {
    QString kind;  // "QMessageBox" or "QFileDialog"
    QString title;
    QString text;  // message text, or the file dialog's name filters joined by ";;"
    QString parent;  // object name or class name of the parent, "null" without one
    QString answer;  // the button pressed, or the path chosen; empty when closed unanswered
};

class DialogDriver : public QObject {
    Q_OBJECT
public:
    DialogDriver();
    ~DialogDriver() override;

    void answerMessageBox(QMessageBox::StandardButton button) { boxes_.push_back(button); }
    // An empty path cancels the file dialog.
    void answerFileDialog(const QString& path) { files_.push_back(path); }
    // The next file dialog or message box that gets a scripted answer is
    // pictured as a PNG just before it is answered.
    void pictureNextDialog(const QString& path) { pictures_.push_back(path); }

    // With a person at the desktop stand-in, a dialog that arrives with no
    // answer left is theirs to answer, not a failure.
    void setLeaveUnscripted(bool leave) { leaveUnscripted_ = leave; }

    const QVector<SeenDialog>& seen() const { return seen_; }
    QStringList unusedAnswers() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answerBox(QPointer<QMessageBox> box);
    void answerFile(QPointer<QWidget> dialog);
    void picture(QWidget* dialog);

    std::deque<QMessageBox::StandardButton> boxes_;
    std::deque<QString> files_;
    std::deque<QString> pictures_;
    QVector<SeenDialog> seen_;
    bool leaveUnscripted_ = false;
};

}  // namespace Standin
