#pragma once
// How the stand-in reports a test that went wrong on the host's side: a
// question nobody scripted an answer for, a request completed that was never
// made, a dialog that never closed. By default it is a warning; the suites
// install a reporter that fails the current test function with the message.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Standin {

using FailureReporter = std::function<void(const QString& message)>;

void fail(const QString& message);
// Replaces the reporter; an empty one restores the default. Returns the previous.
FailureReporter setFailureReporter(FailureReporter reporter);

// Captures failures for the lifetime of the object instead of failing the test,
// for tests of the stand-in's own failure paths.
class FailureCapture {
public:
    FailureCapture();
    ~FailureCapture();
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;
    const QStringList& messages() const { return *messages_; }

private:
    FailureReporter previous_;
    std::shared_ptr<QStringList> messages_;
};

}  // namespace Standin
