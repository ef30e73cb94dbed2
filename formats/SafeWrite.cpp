#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <utility>

namespace SafeWrite {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    // QFile's own conversion: wide names on Windows, the locale's bytes elsewhere.
    return QFile(path).filesystemFileName();
}

template <typename T>
void set(T* where, T value)
{
    if (where)
        *where = std::move(value);
}

}  // namespace

QString temporaryPath(const QString& target)
{
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QStringLiteral(".%1.tmp").arg(info.fileName()));
}

bool replace(const QString& temporary, const QString& target, QString* reason)
{
    const QFileInfo old(target);
    if (old.exists() && old.isFile())
        QFile::setPermissions(temporary, old.permissions());
    std::error_code ec;
    std::filesystem::rename(fsPath(temporary), fsPath(target), ec);
    if (ec) {
        set(reason, QString::fromStdString(ec.message()));
        return false;
    }
    return true;
}

bool write(const QString& path, const QByteArray& bytes, QString* reason, Failure* failure)
{
    const QString temp = temporaryPath(path);
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        set(reason, file.errorString());
        set(failure, Failure::Create);
        return false;
    }
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    QString why = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        if (file.error() != QFileDevice::NoError)
            why = file.errorString();
        QFile::remove(temp);
        set(reason, why);
        set(failure, Failure::Write);
        return false;
    }
    if (!replace(temp, path, &why)) {
        QFile::remove(temp);
        set(reason, why);
        set(failure, Failure::Replace);
        return false;
    }
    return true;
}

}  // namespace SafeWrite
