// The one safe write every writer of the module goes through: what it leaves on disk
// when it succeeds, and when it cannot.
#include "SafeWrite.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSafeWrite : public QObject {
    Q_OBJECT

    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    static QStringList listing(const QTemporaryDir& dir)
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void temporaryIsNamedAfterTheTarget()
    {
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
        const QFile::Permissions before = QFile::permissions(path);
        const QString stale = SafeWrite::temporaryPath(path);
        put(stale, QByteArray(4000, 'x'));
        QVERIFY(QFile::setPermissions(stale, QFile::ReadOwner));
        QString reason;
        QVERIFY2(SafeWrite::write(path, "depois", &reason), qPrintable(reason));
        QCOMPARE(bytesOf(path), QByteArray("depois"));
        QCOMPARE(QFile::permissions(path), before);
        QCOMPARE(listing(dir), QStringList{QStringLiteral("modelo.zvdatab")});
    }

    void failures_data()
    {
        QTest::addColumn<QString>("target");  // relative to the folder
        QTest::addColumn<int>("failure");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("missing folder") << "falta/a.xlsx" << int(SafeWrite::Failure::Create) << QStringList{"b.xlsx"};
        QTest::newRow("a folder where the file goes")
            << "pasta" << int(SafeWrite::Failure::Replace) << QStringList{"b.xlsx", "pasta"};
        QTest::newRow("full disk") << "b.xlsx" << int(SafeWrite::Failure::Write) << QStringList{"b.xlsx"};
    }

    // Each failure says which step failed and why, and leaves the folder as it was.
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(int, failure);
        QFETCH(QStringList, left);
        QTemporaryDir dir;
        put(dir.filePath(QStringLiteral("b.xlsx")), "antes");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pasta")) || !left.contains(QStringLiteral("pasta")));
        if (!left.contains(QStringLiteral("pasta")))
            QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("pasta")));
        QString reason;
        SafeWrite::Failure got = SafeWrite::Failure::None;
        bool written = true;
        {
            TestTools::FileSizeLimit full(failure == int(SafeWrite::Failure::Write) ? 1024 : RLIM_INFINITY);
            written = SafeWrite::write(dir.filePath(target), QByteArray(8000, 'y'), &reason, &got);
        }
        QVERIFY(!written);
        QCOMPARE(int(got), failure);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(listing(dir), left);
        QCOMPARE(bytesOf(dir.filePath(QStringLiteral("b.xlsx"))), QByteArray("antes"));
    }
};

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
