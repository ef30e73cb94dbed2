/*
 * Turns script text into a list of steps and turns down a malformed script as a whole. loadScript
 * reads the file and hands its text to parseScript, which splits each line with tokenize, takes
 * the first word as the verb and has check judge the rest. Whoever runs the steps can therefore
 * index and convert their arguments without testing them again. Errors gain the line number in
 * parseScript and the path in loadScript.
 */
#include "Script.h"

#include <QFile>
#include <QMessageBox>
#include <QMetaEnum>

#include <cmath>

namespace StandinApp {

namespace {

// A '#' starts a comment only where a word would begin: "run A#1" keeps A#1 whole, while "run A
// #1" gives run and A. Quotes likewise open only at the start of a word and have no escape. A
// blank or comment-only line succeeds with no words.
bool tokenize(const QString& line, QStringList* words, QString* why)
{
    words->clear();
    int i = 0;
    const int n = int(line.size());
    while (i < n) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        if (line[i] == QLatin1Char('#'))
            break;
        QString word;
        if (line[i] == QLatin1Char('"')) {
            const int end = int(line.indexOf(QLatin1Char('"'), i + 1));
            if (end < 0) {
                *why = QStringLiteral("aspas sem fechamento");
                return false;
            }
            // Empty quotes still add a word, so they count as an argument.
            word = line.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const int start = i;
            while (i < n && !line[i].isSpace())
                ++i;
            word = line.mid(start, i - start);
        }
        *words << word;
    }
    return true;
}

bool isNumber(const QString& s)
{
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok && std::isfinite(v);
}

bool isCount(const QString& s)
{
    bool ok = false;
    // The conversion has to come first in this expression, since it sets ok. Zero passes; a number
    // too large for int fails like any other bad text.
    return s.toInt(&ok) >= 0 && ok;
}

bool isButton(const QString& s)
{
    const QMetaObject& meta = QMessageBox::staticMetaObject;
    const QMetaEnum e = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
    bool ok = false;
    // Keys match with their letter case, so "Cancel" is a button and "cancel" is not.
    e.keyToValue(s.toLatin1().constData(), &ok);
    return ok;
}

// Empty when the step is well formed, otherwise what is wrong with it.
QString check(const QString& verb, const QStringList& a)
{
    auto count = [&a](int want) {
        return a.size() == want ? QString()
                                : QStringLiteral("espera %1 argumento(s), recebeu %2").arg(want).arg(a.size());
    };
    if (verb == QLatin1String("open") || verb == QLatin1String("save") || verb == QLatin1String("run") ||
        verb == QLatin1String("click") || verb == QLatin1String("screenshot") || verb == QLatin1String("log") ||
        verb == QLatin1String("screenshot-dialog"))
        return count(1);
    if (verb == QLatin1String("cancel") || verb == QLatin1String("quit"))
        return count(0);
    if (verb == QLatin1String("wait")) {
        // The count is settled before a[0] is read, because the list may be empty.
        if (!count(1).isEmpty())
            return count(1);
        return isCount(a[0]) ? QString() : QStringLiteral("“%1” não é um tempo em milissegundos").arg(a[0]);
    }
    if (verb == QLatin1String("theme")) {
        if (!count(1).isEmpty())
            return count(1);
        return a[0] == QLatin1String("dark") || a[0] == QLatin1String("light")
                   ? QString()
                   : QStringLiteral("tema “%1”: use dark ou light").arg(a[0]);
    }
    if (verb == QLatin1String("pick") || verb == QLatin1String("points")) {
        if (verb == QLatin1String("pick") && a.size() != 2)
            return count(2);
        // Zero is even, so an empty list needs its own test. Five numbers leave one over and are
        // refused; six make three vertices.
        if (a.isEmpty() || a.size() % 2)
            return QStringLiteral("espera pares de coordenadas E N");
        for (const QString& s : a)
            if (!isNumber(s))
                return QStringLiteral("“%1” não é uma coordenada").arg(s);
        return {};
    }
    if (verb == QLatin1String("answer")) {
        if (a.size() != 2)
            return QStringLiteral("espera o tipo de pergunta e a resposta");
        const QString& kind = a[0];
        const QString& v = a[1];
        if (kind == QLatin1String("yesno"))
            return v == QLatin1String("yes") || v == QLatin1String("no") ? QString()
                                                                         : QStringLiteral("responda yes ou no");
        if (kind == QLatin1String("yesnocancel"))
            return v == QLatin1String("yes") || v == QLatin1String("no") || v == QLatin1String("cancel")
                       ? QString()
                       : QStringLiteral("responda yes, no ou cancel");
        if (kind == QLatin1String("zone"))
            return isCount(v) ? QString() : QStringLiteral("“%1” não é um fuso").arg(v);
        if (kind == QLatin1String("open") || kind == QLatin1String("save") || kind == QLatin1String("file"))
            return {};
        if (kind == QLatin1String("box"))
            return isButton(v) ? QString() : QStringLiteral("“%1” não é um botão de caixa de mensagem").arg(v);
        return QStringLiteral("pergunta desconhecida “%1”").arg(kind);
    }
    return QStringLiteral("passo desconhecido “%1”").arg(verb);
}

}  // namespace

QString Step::text() const
{
    // Meant for messages: quotes are not put back, so an argument holding blanks would not parse
    // again as one word.
    return (QStringList{verb} + args).join(QLatin1Char(' '));
}

bool parseScript(const QString& text, QVector<Step>* steps, QString* error)
{
    QVector<Step> out;
    // Empty lines are kept, so i + 1 is the line number in the file. A carriage return before the
    // line break counts as a blank in tokenize.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QStringList words;
        QString why;
        if (tokenize(lines[i], &words, &why) && !words.isEmpty()) {
            const QString verb = words.takeFirst();
            why = check(verb, words);
            if (why.isEmpty()) {
                out << Step{i + 1, verb, words};
                continue;
            }
        }
        // A blank line gets here with no reason set and is passed over; only a line with a reason
        // stops the parse.
        if (!why.isEmpty()) {
            if (error)
                *error = QStringLiteral("linha %1: %2").arg(i + 1).arg(why);
            return false;
        }
    }
    *steps = std::move(out);
    return true;
}

bool loadScript(const QString& path, QVector<Step>* steps, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("não foi possível abrir %1: %2").arg(path, f.errorString());
        return false;
    }
    QString why;
    if (!parseScript(QString::fromUtf8(f.readAll()), steps, &why)) {
        // Filling both places in one call keeps a "%2" inside the path from being replaced by the
        // reason.
        if (error)
            *error = QStringLiteral("%1, %2").arg(path, why);
        return false;
    }
    return true;
}

}  // namespace StandinApp
