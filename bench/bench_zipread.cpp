// Reading a large deflated ZIP archive: OdsWriter::ZipArchive beside Python's zipfile, on an
// archive generated at run time from the files a Debian machine has under /usr/share and
// /usr/lib (every so many files of up to 12 MiB, in path order, so that text, images, fonts
// and libraries are all in it), written by Debian's python3 zipfile with ZIP_DEFLATED at its
// default level. The full archive is about 310 MB of 38,000 files decoding to about 900 MiB
// (`--full`); the default run uses an eighth of the files. It is made once per run, in a
// temporary folder, or kept at the path given as `--archive=PATH` (made there if missing) so
// that runs of two builds read the same file.
//
// Both readers do the same work, timed in CPU time of the reading thread (the machine is
// shared, so wall time would count the neighbours' load): the file read whole from disk into
// memory (ours: QFile::readAll; Python: open().read() into an io.BytesIO), the directory
// opened, then every entry decoded and its CRC-32 checked, one at a time, each dropped before
// the next. Python's time is taken inside the interpreter with time.thread_time, so its
// start-up is not counted. The decoded byte counts of both are compared. The summary also
// splits each time into the file read into memory (on a virtual machine mostly the kernel's
// copy and first touches of fresh pages, alike for both) and the rest, the reader's own work.
//
// Then one entry, the largest deflated one, read by a fresh process of each (this program in
// its `--peak` mode; python3 likewise), which prints its peak resident size (VmHWM) before and
// after: the growth is set beside the archive's size plus the entry's.
#include "Median.h"
#include "formats/Zip.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFullFiles = 38000;
int archiveFiles = kFullFiles / 8;
QString keptArchive;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

const char* const kMakeArchive = R"PY(
import os, stat, sys, zipfile
out, count = sys.argv[1], int(sys.argv[2])
files = []
for root in ('/usr/share', '/usr/lib'):
    for d, dirs, names in os.walk(root):
        dirs.sort()
        for n in sorted(names):
            p = os.path.join(d, n)
            try:
                st = os.lstat(p)
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode) and st.st_size <= 12 << 20 and os.access(p, os.R_OK):
                files.append(p)
stride = len(files) / min(count, len(files))
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(min(count, len(files))):
        p = files[int(i * stride)]
        try:
            z.write(p, p[1:])
        except OSError:
            pass
)PY";

const char* const kPythonReadAll = R"PY(
import io, sys, time, zipfile
t = time.thread_time()
with open(sys.argv[1], 'rb') as f:
    data = f.read()
read = time.thread_time() - t
total = 0
with zipfile.ZipFile(io.BytesIO(data)) as z:
    for info in z.infolist():
        total += len(z.read(info))
print(time.thread_time() - t, read, total)
)PY";

const char* const kPythonPeak = R"PY(
import io, sys, zipfile
def hwm():
    for line in open('/proc/self/status'):
        if line.startswith('VmHWM:'):
            return int(line.split()[1])
before = hwm()
with open(sys.argv[1], 'rb') as f:
    data = f.read()
with zipfile.ZipFile(io.BytesIO(data)) as z:
    n = len(z.read(sys.argv[2]))
print(before, hwm(), n)
)PY";

struct Archive {
    QString path;
    qint64 bytes = 0;
    int entries = 0;
    qint64 decodedBytes = 0;
    QString largest;  // the largest deflated entry
    qint64 largestBytes = 0;
};

const Archive& archive()
{
    static QTemporaryDir dir;
    static const Archive a = [] {
        Archive r;
        r.path = keptArchive.isEmpty() ? dir.filePath(QStringLiteral("usr.zip")) : keptArchive;
        if (!QFile::exists(r.path)) {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromUtf8(kMakeArchive), r.path, QString::number(archiveFiles)});
            if (!p.waitForFinished(-1) || p.exitCode() != 0) {
                std::fprintf(stderr, "archive not written: %s\n", p.readAllStandardError().constData());
                return r;
            }
        }
        QFile f(r.path);
        if (!f.open(QIODevice::ReadOnly))
            return r;
        const QByteArray bytes = f.readAll();
        OdsWriter::ZipArchive zip(bytes);
        r.bytes = bytes.size();
        r.entries = int(zip.entries().size());
        for (const OdsWriter::ZipEntryInfo& e : zip.entries()) {
            r.decodedBytes += e.uncompressedSize;
            if (e.method == 8 && e.uncompressedSize > r.largestBytes) {
                r.largest = e.name;
                r.largestBytes = e.uncompressedSize;
            }
        }
        return r;
    }();
    return a;
}

void ours(benchmark::State& state)
{
    const Archive& a = archive();
    for (auto _ : state) {
        const double start = threadSeconds();
        QFile f(a.path);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("archive not readable");
            return;
        }
        const QByteArray bytes = f.readAll();
        state.counters["read"] = threadSeconds() - start;
        OdsWriter::ZipArchive zip(bytes);
        qint64 total = 0;
        for (int i = 0; i < zip.entries().size(); ++i) {
            QString error;
            total += zip.decode(i, &error).size();
            if (!error.isEmpty()) {
                state.SkipWithError(error.toUtf8().constData());
                return;
            }
        }
        state.SetIterationTime(threadSeconds() - start);
        if (!zip.error().isEmpty() || total != a.decodedBytes) {
            state.SkipWithError("wrong entries");
            return;
        }
    }
}

void python(benchmark::State& state)
{
    const Archive& a = archive();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonReadAll), a.path});
        const bool finished = p.waitForFinished(-1) && p.exitCode() == 0;
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        if (!finished || out.size() != 3 || out[2].toLongLong() != a.decodedBytes) {
            state.SkipWithError("python zipfile failed");
            return;
        }
        state.SetIterationTime(out[0].toDouble());
        state.counters["read"] = out[1].toDouble();
    }
}

// This program's `--peak ARCHIVE ENTRY` mode: what one entry read costs in memory.
int peakMode(const char* path, const char* name)
{
    const qint64 before = statusKb("VmHWM:");
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    OdsWriter::ZipArchive zip(f.readAll());
    f.close();
    QString error;
    const QByteArray data = zip.decode(zip.indexOf(QString::fromUtf8(name)), &error);
    if (!error.isEmpty())
        return 1;
    std::printf("%lld %lld %lld\n", before, statusKb("VmHWM:"), qint64(data.size()));
    return 0;
}

struct Peak {
    qint64 growthKb = -1;
    qint64 entryBytes = -1;
};

Peak peakOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Peak r;
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return r;
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    if (v.size() == 3) {
        r.growthKb = v[1].toLongLong() - v[0].toLongLong();
        r.entryBytes = v[2].toLongLong();
    }
    return r;
}

// Keeps the times of every repetition so the summary can set them side by side: the whole
// reading, the file read into memory within it, and the rest (the reader's own work).
class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;  // "reader/part" -> seconds, each repetition

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations != 1 || r.run_type != Run::RT_Iteration)
                continue;
            const std::string& name = r.run_name.function_name;
            const auto read = r.counters.find("read");
            const double fileRead = read == r.counters.end() ? 0.0 : double(read->second);
            seconds[name + "/total"].push_back(r.real_accumulated_time);
            seconds[name + "/read"].push_back(fileRead);
            seconds[name + "/rest"].push_back(r.real_accumulated_time - fileRead);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return peakMode(argv[2], argv[3]);
    // Repetitions of the two readers are run in random order, so that a change in the
    // machine's load falls on both alike; a flag given on the command line still wins.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args = {argv[0], interleave};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0)
            archiveFiles = kFullFiles;
        else if (std::strncmp(argv[i], "--archive=", 10) == 0)
            keptArchive = QFile::decodeName(argv[i] + 10);
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());

    benchmark::RegisterBenchmark("zipread/ours", &ours)->UseManualTime()->Unit(benchmark::kMillisecond)
        ->Iterations(1)->Repetitions(7);
    benchmark::RegisterBenchmark("zipread/python", &python)->UseManualTime()->Unit(benchmark::kMillisecond)
        ->Iterations(1)->Repetitions(7);
    benchmark::Initialize(&count, args.data());
    const Archive& a = archive();
    if (a.entries == 0) {
        std::fprintf(stderr, "no archive\n");
        return 1;
    }
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();

    std::printf("\narchive: %d entries, %.1f MiB, decoding to %.1f MiB\n", a.entries, double(a.bytes) / (1 << 20),
                double(a.decodedBytes) / (1 << 20));
    const auto ms = [&](const std::string& name) {
        const auto it = summary.seconds.find(name);
        return it == summary.seconds.end() ? 0.0 : median(it->second) * 1e3;
    };
    std::printf("%-28s %10s %10s %12s\n", "every entry (CPU ms, median)", "ours", "python", "ours/python");
    for (auto [part, label] : {std::make_pair("/total", "whole reading"), std::make_pair("/read", "  file into memory"),
                               std::make_pair("/rest", "  open, decode, CRC")}) {
        const double t0 = ms(std::string("zipread/ours") + part);
        const double t1 = ms(std::string("zipread/python") + part);
        std::printf("%-28s %10.1f %10.1f %12.3f\n", label, t0, t1, t1 > 0 ? t0 / t1 : 0.0);
    }

    // One entry: the growth of the peak resident size over the archive plus that entry.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const Peak mine = peakOf(self, {QStringLiteral("--peak"), a.path, a.largest});
    const Peak theirs = peakOf(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral("-c"), QString::fromUtf8(kPythonPeak), a.path, a.largest});
    const double targetMiB = double(a.bytes + a.largestBytes) / (1 << 20);
    std::printf("\none entry: %s, %.1f MiB; archive + entry = %.1f MiB\n", a.largest.toUtf8().constData(),
                double(a.largestBytes) / (1 << 20), targetMiB);
    std::printf("%-28s %10s %10s %12s %14s\n", "peak growth (MiB)", "ours", "python", "ours/target",
                "python/target");
    std::printf("%-28s %10.1f %10.1f %12.3f %14.3f\n", "VmHWM after - before", double(mine.growthKb) / 1024,
                double(theirs.growthKb) / 1024, double(mine.growthKb) / 1024 / targetMiB,
                double(theirs.growthKb) / 1024 / targetMiB);
    if (mine.entryBytes != a.largestBytes || theirs.entryBytes != a.largestBytes) {
        std::printf("(an entry read failed: ours %lld, python %lld bytes)\n", mine.entryBytes, theirs.entryBytes);
        return 1;
    }
    return 0;
}
