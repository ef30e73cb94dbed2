// The one safe write every writer of the module goes through: what it leaves on disk
// when it succeeds, and when it cannot.
#include "formats/SafeWrite.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Writes real files in throwaway folders through SafeWrite::write and checks what the folder holds
// afterwards, down to hidden leftovers. The helpers put a previous file in place, read it back and
// list the folder, so a test can show that a failed write changed nothing and a good one left only
// the target. Failing writes are provoked by a missing folder, a folder in the way, a file size
// limit, a forbidden place and a tiny mounted disk, and each must report its step and its message.
// The wording of causes is also tested alone, without touching the disk.
class TestSafeWrite : public QObject {
    Q_OBJECT

    static QByteArray bytesOf(const QString& path)
    {
        // A file that cannot be opened reads as empty, so a missing file and an empty one look the
        // same here; the tests compare with non-empty text to tell them apart.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failed check in here returns from this helper only: the test is marked as failed, but its
    // caller goes on.
    static void put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    static QStringList listing(const QTemporaryDir& dir)
    {
        // Hidden entries must be listed, because the temporary's name starts with a dot and would
        // otherwise go unnoticed. Sorting by name lets the result be compared with a fixed list.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void temporaryIsNamedAfterTheTarget()
    {
        // The temporary stays in the target's own folder, where a rename can replace the target
        // without crossing file systems. Spaces and accents pass through unchanged.
        QCOMPARE(SafeWrite::temporaryPath(QStringLiteral("/dados/Fazenda Açaí.xlsx")),
                 QStringLiteral("/dados/.Fazenda Açaí.xlsx.tmp"));
    }

    // Replacing keeps what the user set on the previous file, and a temporary a killed
    // write left (even one made read-only) is no obstacle.
    void replacesKeepingPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("modelo.zvdatab"));
        put(path, "antes");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        // Read back instead of reusing the flags set above, since the system may report them in
        // another combination.
        const QFile::Permissions before = QFile::permissions(path);
        const QString stale = SafeWrite::temporaryPath(path);
        // Far longer than the six bytes of "depois", so a write that reused this file without
        // emptying it would leave a tail of x behind.
        put(stale, QByteArray(4000, 'x'));
        QVERIFY(QFile::setPermissions(stale, QFile::ReadOwner));
        QString reason;
        QVERIFY2(SafeWrite::write(path, "depois", &reason), qPrintable(reason));
        QCOMPARE(bytesOf(path), QByteArray("depois"));
        QCOMPARE(QFile::permissions(path), before);
        // Also proves that the stale temporary is gone.
        QCOMPARE(listing(dir), QStringList{QStringLiteral("modelo.zvdatab")});
    }

    void failures_data()
    {
        QTest::addColumn<QString>("target");  // relative to the folder; absolute when it starts with "/"
        QTest::addColumn<int>("failure");
        // Both the expected listing, in name order, and the switch for whether the folder "pasta"
        // exists during the row.
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("reason");  // after the target's path
        QTest::newRow("missing folder") << "falta/a.xlsx" << int(SafeWrite::Failure::Create) << QStringList{"b.xlsx"}
                                        << "Não foi possível criar o arquivo: %1 — a pasta não existe.";
        // Nothing stops the content from being written beside the folder; only the last step,
        // putting it in place, fails. The listing then shows that the temporary was removed.
        QTest::newRow("a folder where the file goes")
            << "pasta" << int(SafeWrite::Failure::Replace) << QStringList{"b.xlsx", "pasta"}
            << "Não foi possível criar o arquivo: %1 — já existe uma pasta com esse nome.";
        // Produced by a file size limit and not by a full device, hence the words about a maximum
        // size. fullDevice covers the other message.
        QTest::newRow("full disk") << "b.xlsx" << int(SafeWrite::Failure::Write) << QStringList{"b.xlsx"}
                                   << "Falha ao gravar o conteúdo do arquivo: %1 — o arquivo passa do tamanho máximo "
                                      "que o disco ou o sistema permite.";
        // Even root may not create files there.
        QTest::newRow("no permission") << "/sys/verdanti.xlsx" << int(SafeWrite::Failure::Create)
                                       << QStringList{"b.xlsx"}
                                       << "Não foi possível criar o arquivo: %1 — sem permissão para gravar nesse local.";
    }

    // Each failure says which step failed, on which file and why, and leaves the folder as it was.
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(int, failure);
        QFETCH(QStringList, left);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        put(dir.filePath(QStringLiteral("b.xlsx")), "antes");
        // The folder is made for every row and taken out again just below where the row does not
        // list it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pasta")) || !left.contains(QStringLiteral("pasta")));
        if (!left.contains(QStringLiteral("pasta")))
            QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("pasta")));
        const QString path = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);
        QString got;
        // Both start at the values a failure must change, so a write that reports nothing cannot
        // pass.
        SafeWrite::Failure step = SafeWrite::Failure::None;
        bool written = true;
        {
            // With 1024 bytes allowed and 8000 to write, the write breaks off partway. The limit
            // object lives only for this block, before the results are read.
            TestTools::FileSizeLimit full(failure == int(SafeWrite::Failure::Write) ? 1024 : RLIM_INFINITY);
            written = SafeWrite::write(path, QByteArray(8000, 'y'), &got, &step);
        }
        QVERIFY(!written);
        QCOMPARE(int(step), failure);
        QCOMPARE(got, reason.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(listing(dir), left);
        // In the "full disk" row this file is the target itself; in the other rows it is a
        // bystander.
        QCOMPARE(bytesOf(dir.filePath(QStringLiteral("b.xlsx"))), QByteArray("antes"));
    }

    // A device that really fills up (a tiny tmpfs) is named for what it is, and keeps the
    // previous file.
    void fullDevice()
    {
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath(QStringLiteral("cheio"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (!TestTools::runTool(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint}).ok())
            QSKIP("no tiny tmpfs can be mounted here (needs root)");
        // Unmounts on every way out, including a failed check that returns early. Declared after
        // dir, it is destroyed first, so the mount is gone before the temporary folder is deleted.
        struct Unmount {
            QString point;
            ~Unmount() { TestTools::runTool(QStringLiteral("umount"), {point}); }
        } unmount{mountPoint};
        const QString path = mountPoint + QStringLiteral("/imovel.zvd.json");
        put(path, "antes");
        QString reason;
        SafeWrite::Failure step = SafeWrite::Failure::None;
        // 200 KiB cannot fit in a disk of 64 KiB, while the five bytes of "antes" did.
        QVERIFY(!SafeWrite::write(path, QByteArray(200 * 1024, 'x'), &reason, &step));
        QCOMPARE(int(step), int(SafeWrite::Failure::Write));
        QCOMPARE(reason, "Falha ao gravar o conteúdo do arquivo: " + QDir::toNativeSeparators(path) +
                             " — sem espaço em disco.");
        QCOMPARE(bytesOf(path), QByteArray("antes"));
    }

    // The cause in the user's words for what the system reports, its own text where none fits.
    void causes_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no space") << int(std::errc::no_space_on_device) << "sem espaço em disco";
        QTest::newRow("read-only disk") << int(std::errc::read_only_file_system) << "o disco é somente leitura";
        QTest::newRow("busy") << int(std::errc::device_or_resource_busy) << "o arquivo está em uso por outro programa";
        // A different code from the usual "permission denied", but the user reads the same words.
        QTest::newRow("not permitted") << int(std::errc::operation_not_permitted)
                                       << "sem permissão para gravar nesse local";
        // An error no file write would give, so it must fall back to the system's own text; so
        // must code 0, which means no error.
        QTest::newRow("other") << int(std::errc::connection_refused) << "texto do sistema";
        QTest::newRow("none") << 0 << "texto do sistema";
    }

    void causes()
    {
        QFETCH(int, error);
        QFETCH(QString, cause);
        QCOMPARE(SafeWrite::cause(std::error_code(error, std::generic_category()), QStringLiteral("texto do sistema")),
                 cause);
    }
};

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
