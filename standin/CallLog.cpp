/*
 * Keeps calls in the order they were made and turns them into text that can be compared. add()
 * appends first and notifies the listener afterwards; the queries walk the list from the front and
 * return copies, so their results survive a later clear().
 */
#include "CallLog.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>

namespace Standin {

QString readable(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QPointF: {
        // Three fixed decimals: (1, 2.5) reads "(1.000, 2.500)", so finer differences can
        // disappear from the text.
        const QPointF p = value.toPointF();
        return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3);
    }
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexArgb);
    case QMetaType::QStringList:
        return QLatin1Char('[') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(']');
    case QMetaType::QVariantList: {
        QStringList parts;
        // Each element goes through readable() again, so nested lists give nested brackets.
        for (const QVariant& v : value.toList())
            parts << readable(v);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QJsonObject:
        return QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        if (value.isNull())
            return QStringLiteral("null");
        return value.toString();
    }
}

QString Call::text() const
{
    // No arguments gives the bare name, while a single empty string gives "op()", so the two
    // remain distinct.
    if (args.isEmpty())
        return op;
    QStringList parts;
    for (const QVariant& a : args)
        parts << readable(a);
    return op + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void CallLog::add(const QString& op, const QVariantList& args)
{
    calls_.push_back(Call{op, args});
    if (listener_) {
        // A nested add() may move the vector's storage and leave a reference to this element
        // dangling. The outer call is already stored, so it comes before the nested ones.
        const Call recorded = calls_.last();  // the listener may record calls of its own
        listener_(recorded);
    }
}

QStringList CallLog::texts() const
{
    QStringList out;
    for (const Call& c : calls_)
        out << c.text();
    return out;
}

QStringList CallLog::ops() const
{
    QStringList out;
    for (const Call& c : calls_)
        out << c.op;
    return out;
}

int CallLog::count(const QString& op) const
{
    int n = 0;
    for (const Call& c : calls_)
        n += c.op == op;
    return n;
}

QVector<Call> CallLog::of(const QString& op) const
{
    QVector<Call> out;
    for (const Call& c : calls_)
        if (c.op == op)
            out << c;
    return out;
}

}  // namespace Standin
