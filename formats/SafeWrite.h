#pragma once
// Writing a whole file so that a failure never costs the user the file that was there.
//
// The bytes go to a temporary beside the target, named after it (".<name>.tmp"), and are
// checked there to the last one: the temporary is written unbuffered, so a full disk or a
// file-size limit fails in write() itself rather than in a flush nobody checks. Only a
// complete temporary replaces the target, in one rename where the system offers it. A
// temporary left by a write that was killed carries the same name, so the next write to
// that target removes it; nothing else ever matches the name.
#include <QByteArray>
#include <QString>

#include <system_error>

namespace SafeWrite {

enum class Failure { None, Create, Write, Replace };

// ".<name>.tmp" in the target's folder.
QString temporaryPath(const QString& target);

// Writes `bytes` as the file at `path`. On failure returns false, leaves the previous file
// byte for byte as it was, removes the temporary and, when given, sets *failure (which step
// failed) and *reason: the sentence a writer shows the user, naming the step, the file and
// the cause in Portuguese, "Falha ao gravar o conteúdo do arquivo: <caminho> — sem espaço em
// disco." (see cause()). A failure to create or to replace the file starts "Não foi possível
// criar o arquivo: ". On success they are left untouched.
bool write(const QString& path, const QByteArray& bytes, QString* reason = nullptr, Failure* failure = nullptr);

// Puts the complete file `temporary` in place of `target` (a rename that replaces an
// existing target). The target's permissions are kept. On failure both files stay as they
// were and *reason is set when given, as write() words it.
bool replace(const QString& temporary, const QString& target, QString* reason = nullptr);

// The error of the file call that just failed, where the system left it: QFile reports only
// its own kind of error (a full disk and a missing permission are both a WriteError). Read it
// at once, before any other call can change it, and give it to cause().
std::error_code lastError();

// The cause of a failed file operation in the user's words ("sem espaço em disco", "sem
// permissão para gravar nesse local", ...), from the system's error; `systemText` (the
// system's own words) when none fits, or when the error is 0.
QString cause(const std::error_code& error, const QString& systemText);

}  // namespace SafeWrite
