/*
 * Sends failure messages to one process-wide reporter, which a capture object swaps out on
 * construction and puts back on destruction.
 */
#include "Failure.h"

#include <QDebug>

namespace Standin {

namespace {

void defaultReport(const QString& message)
{
    qWarning().noquote() << "stand-in host:" << message;
}

FailureReporter& reporter()
{
    static FailureReporter r;
    return r;
}

}  // namespace

void fail(const QString& message)
{
    if (reporter())
        reporter()(message);
    else
        defaultReport(message);
}

FailureReporter setFailureReporter(FailureReporter r)
{
    FailureReporter previous = std::move(reporter());
    reporter() = std::move(r);
    return previous;
}

FailureCapture::FailureCapture() : messages_(std::make_shared<QStringList>())
{
    // The lambda holds its own reference to the list, so it does not depend on the capture
    // object's address.
    auto sink = messages_;
    previous_ = setFailureReporter([sink](const QString& m) { sink->append(m); });
}

FailureCapture::~FailureCapture()
{
    setFailureReporter(std::move(previous_));
}

}  // namespace Standin
