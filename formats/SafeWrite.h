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

namespace SafeWrite {

enum class Failure { None, Create, Write, Replace };

// ".<name>.tmp" in the target's folder.
QString temporaryPath(const QString& target);

// Writes `bytes` as the file at `path`. On failure returns false, leaves the previous file
// byte for byte as it was, removes the temporary and, when given, sets *failure (which step
// failed) and *reason (the system's own text). On success they are left untouched.
bool write(const QString& path, const QByteArray& bytes, QString* reason = nullptr, Failure* failure = nullptr);

// Puts the complete file `temporary` in place of `target` (a rename that replaces an
// existing target). The target's permissions are kept. On failure both files stay as they
// were and *reason is set when given.
bool replace(const QString& temporary, const QString& target, QString* reason = nullptr);

}  // namespace SafeWrite
