#pragma once
// The ordered record of every call the module makes on the stand-in host and
// its drawings. Several readers and the registration are defined by the order
// of their host calls, so tests compare this record rather than only results.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>

namespace Standin {

struct Call {
    QString op;
    QVariantList args;
    // "op" or "op(arg, arg)", arguments in their readable form.
    QString text() const;
};

class CallLog {
public:
    void add(const QString& op, const QVariantList& args = {});
    void clear() { calls_.clear(); }
    // Told of every call as it is recorded: the desktop stand-in redraws and
    // shows status lines from here. Empty: nobody listens.
    void setListener(std::function<void(const Call&)> listener) { listener_ = std::move(listener); }

    const QVector<Call>& calls() const { return calls_; }
    // The readable form of every call, in order.
    QStringList texts() const;
    // Only the operation names, in order.
    QStringList ops() const;
    int count(const QString& op) const;
    // Calls whose operation name is op, in order.
    QVector<Call> of(const QString& op) const;

private:
    QVector<Call> calls_;
    std::function<void(const Call&)> listener_;
};

// A readable form for log texts and failure messages: points as "(x, y)",
// lists in brackets, strings as they are.
QString readable(const QVariant& value);

}  // namespace Standin
