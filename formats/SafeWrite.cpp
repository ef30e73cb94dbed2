/*
 * Stores bytes in a temporary file and renames it over the target, turning a system error into a
 * Portuguese sentence. write() runs open, write, close and rename in that order, and the target is
 * not touched before the rename. The system's last error is shared state that any later call may
 * change, so each step reads it before cleaning up and passes it to cause(), whose words
 * sentence() completes.
 */
#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace SafeWrite {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    // QFile's own conversion: wide names on Windows, the locale's bytes elsewhere.
    return QFile(path).filesystemFileName();
}

// Out parameters are optional: a null pointer means the caller does not want that value.
template <typename T>
void set(T* where, T value)
{
    if (where)
        *where = std::move(value);
}

}  // namespace

std::error_code lastError()
{
#ifdef Q_OS_WIN
    return std::error_code(int(GetLastError()), std::system_category());
#else
    return std::error_code(errno, std::generic_category());
#endif
}

namespace {

// On Windows both stores are cleared, the system's own and the C library's.
void clearLastError()
{
#ifdef Q_OS_WIN
    SetLastError(0);
#endif
    errno = 0;
}

// The three values go in through one arg() call, so a "%1" inside a file name stays as it is
// instead of being filled by the next value.
QString sentence(const QString& step, const QString& path, const QString& why)
{
    return QStringLiteral("%1: %2 — %3.").arg(step, QDir::toNativeSeparators(path), why);
}

const QString kCreate = QStringLiteral("Não foi possível criar o arquivo");
const QString kWrite = QStringLiteral("Falha ao gravar o conteúdo do arquivo");

}  // namespace

QString cause(const std::error_code& error, const QString& systemText)
{
#ifdef Q_OS_WIN
    // Tested before the table, which has no entry for a file held open and could at best give a
    // more general cause.
    if (error.category() == std::system_category() &&
        (error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION))
        return QStringLiteral("o arquivo está aberto em outro programa");
    if (error.category() == std::system_category() &&
        (error.value() == ERROR_DISK_FULL || error.value() == ERROR_HANDLE_DISK_FULL))
        return QStringLiteral("sem espaço em disco");
#endif
#ifdef EDQUOT
    // std::errc has no member for an exhausted quota, so the table cannot hold it.
    if (error.category() == std::generic_category() && error.value() == EDQUOT)
        return QStringLiteral("sem espaço em disco (a cota do usuário acabou)");
#endif
    struct Cause {
        std::errc error;
        const char* text;
    };
    static const Cause kCauses[] = {
        {std::errc::no_space_on_device, "sem espaço em disco"},
        {std::errc::file_too_large, "o arquivo passa do tamanho máximo que o disco ou o sistema permite"},
        {std::errc::permission_denied, "sem permissão para gravar nesse local"},
        {std::errc::operation_not_permitted, "sem permissão para gravar nesse local"},
        {std::errc::read_only_file_system, "o disco é somente leitura"},
        {std::errc::no_such_file_or_directory, "a pasta não existe"},
        {std::errc::not_a_directory, "a pasta não existe"},
        {std::errc::is_a_directory, "já existe uma pasta com esse nome"},
        {std::errc::device_or_resource_busy, "o arquivo está em uso por outro programa"},
        {std::errc::text_file_busy, "o arquivo está em uso por outro programa"},
        {std::errc::filename_too_long, "o nome ou o caminho do arquivo é longo demais"},
        {std::errc::io_error, "erro do disco ao gravar"},
    };
    // Comparing with std::errc goes through the error's category, so a system code matches its
    // portable equivalent. Error 0 matches no entry and falls through to systemText.
    for (const Cause& c : kCauses)
        if (error == c.error)
            return QString::fromUtf8(c.text);
    return systemText.isEmpty() ? QStringLiteral("erro do sistema sem descrição") : systemText;
}

QString temporaryPath(const QString& target)
{
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QStringLiteral(".%1.tmp").arg(info.fileName()));
}

bool replace(const QString& temporary, const QString& target, QString* reason)
{
    const QFileInfo old(target);
    // The rename brings the temporary's own permissions along, so the old file's are copied first;
    // a new target keeps those the temporary was created with.
    if (old.exists() && old.isFile())
        QFile::setPermissions(temporary, old.permissions());
    std::error_code ec;
    std::filesystem::rename(fsPath(temporary), fsPath(target), ec);
    if (ec) {
        set(reason, sentence(kCreate, target, cause(ec, QString::fromStdString(ec.message()))));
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
        const std::error_code ec = lastError();
        set(reason, sentence(kCreate, path, cause(ec, file.errorString())));
        set(failure, Failure::Create);
        return false;
    }
    // A short write may set no error; without this, a value left by an earlier call would be
    // reported as its cause.
    clearLastError();
    // Empty input passes too: 0 bytes written equals size 0.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    std::error_code ec = written ? std::error_code() : lastError();
    // Taken before close(), which can reset the file's error; for the same reason the test below
    // still asks for `written`.
    QString why = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        if (written)
            ec = lastError();  // the close, where a network or delayed write reports
        if (file.error() != QFileDevice::NoError)
            why = file.errorString();
        // A write cut short without an error of its own is a disk that filled up.
        if (!ec && QStorageInfo(QFileInfo(temp).absolutePath()).bytesAvailable() < bytes.size())
            ec = std::make_error_code(std::errc::no_space_on_device);
        // Removed only after close(), since Windows does not normally delete an open file.
        QFile::remove(temp);
        set(reason, sentence(kWrite, path, cause(ec, why)));
        set(failure, Failure::Write);
        return false;
    }
    // On failure replace() puts a whole sentence in `why`, so it is handed on without another
    // sentence().
    if (!replace(temp, path, &why)) {
        QFile::remove(temp);
        set(reason, why);
        set(failure, Failure::Replace);
        return false;
    }
    return true;
}

}  // namespace SafeWrite
