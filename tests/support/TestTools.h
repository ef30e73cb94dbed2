#pragma once
// Helpers shared by the test suites: running the outside oracles (GDAL, pyshp,
// openpyxl, PROJ, zipfile), locating test data, and comparing rings exactly.
#include <QByteArray>
#include <QPointF>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <csignal>
#include <sys/resource.h>

namespace TestTools {

// Built with AddressSanitizer: suites run the same shapes at sizes that keep each test
// function well within QtTest's watchdog there, and skip what the sanitizer distorts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

inline QString python() { return QStringLiteral(VERDANTI_PYTHON); }
inline QString dataPath(const QString& name) { return QStringLiteral(VERDANTI_TEST_DATA "/") + name; }
inline QString sourcePath(const QString& rel) { return QStringLiteral(VERDANTI_SOURCE_DIR "/") + rel; }

struct ToolRun {
    int exitCode = -1;  // -1: did not start or did not finish
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Runs a program to completion; the oracles must never be left hanging a suite.
inline ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                       int timeoutMs = 300000)
{
    ToolRun r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        r.err = "could not start " + program.toUtf8();
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out: " + program.toUtf8();
        r.out = p.readAllStandardOutput();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Runs a Python snippet with Debian's interpreter (the one with osgeo, shapefile, openpyxl);
// arguments arrive in sys.argv[1:].
inline ToolRun runPython(const QString& code, const QStringList& args = {}, const QByteArray& input = {})
{
    return runTool(python(), QStringList{QStringLiteral("-c"), code} + args, input);
}

// While alive, no file of this process can grow past `bytes`: a write beyond fails with
// EFBIG as a write to a full disk fails with ENOSPC (SIGXFSZ is ignored, so the write
// returns an error instead of killing the suite). Files already larger stay readable.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        active_ = active_ && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (active_)
            setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

// Whether the rings hold the very same coordinates, bit for bit (QPointF's == allows a
// relative fuzz).
inline bool samePoints(const QVector<QVector<QPointF>>& a, const QVector<QVector<QPointF>>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype k = 0; k < a[i].size(); ++k)
            if (a[i][k].x() != b[i][k].x() || a[i][k].y() != b[i][k].y())
                return false;
    }
    return true;
}

}  // namespace TestTools
