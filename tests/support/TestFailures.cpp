// Linked into every suite that runs the stand-in host: inside a Qt Test function a failure on the
// host's side (a question nobody scripted, a dialog that never closed) fails the current test;
// outside one it stays the stand-in's warning.
#include "standin/Failure.h"

#include <QDebug>
#include <QtTest/qtestcase.h>

namespace {

void reportInTest(const QString& message)
{
    if (QTest::currentTestFunction()) {
        const QByteArray text = "stand-in host: " + message.toUtf8();
        QTest::qFail(text.constData(), __FILE__, __LINE__);
    } else {
        qWarning().noquote() << "stand-in host:" << message;
    }
}

const bool installed = (Standin::setFailureReporter(reportInTest), true);

}  // namespace
