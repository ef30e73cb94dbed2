#pragma once
// The steps of a stand-in run, one per line, so a session can be repeated
// unattended (under Xvfb, in the suites). '#' starts a comment; words are
// separated by blanks; a last word may hold blanks when quoted ("...").
//
//   open PATH            open a drawing file
//   save PATH            save the drawing
//   run NAME             type a command (waits while it runs modally)
//   click NAME           click the visible widget with that object name
//   answer yesno yes|no          the next askYesNo
//   answer yesnocancel yes|no|cancel
//   answer zone N                the next askUtmZone
//   answer open PATH | answer save PATH   the next host file question
//   answer file PATH|cancel      the next Qt file dialog
//   answer box BUTTON            the next Qt message box (Ok, Yes, No, Cancel, Save, Discard...)
//   pick E N             click at drawing coordinates: a pending point, closed
//                        polyline or table placement
//   points E N [E N...]  the vertices of a pending point or line input, then Enter
//   cancel               Esc on the pending request
//   wait MS              let the program run that long before the next step
//   theme dark|light     switch the theme
//   screenshot PATH      picture of the active window
//   screenshot-dialog PATH   picture of the next Qt file dialog or message box,
//                        taken just before its scripted answer
//   log PATH             write the call log so far
//   quit                 close open dialogs and end the program
//
// Without quit the program stays open once the script has run, for a person
// to go on; the first failing step closes open dialogs and ends it with an error.
#include <QString>
#include <QStringList>
#include <QVector>

namespace StandinApp {

struct Step {
    int line = 0;
    QString verb;
    QStringList args;
    QString text() const;
};

// False with "linha N: ..." on the first line that is not a valid step; steps
// is left as it was then.
bool parseScript(const QString& text, QVector<Step>* steps, QString* error = nullptr);
bool loadScript(const QString& path, QVector<Step>* steps, QString* error = nullptr);

}  // namespace StandinApp
