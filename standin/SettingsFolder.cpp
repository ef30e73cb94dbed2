/*
 * Sets the user and system paths of both QSettings formats to a temporary folder, then finds the
 * host's INI file by asking QSettings itself.
 */
#include "SettingsFolder.h"

#include <QFile>
#include <QSettings>

namespace Standin {

SettingsFolder::SettingsFolder()
{
    for (QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat}) {
        QSettings::setPath(format, QSettings::UserScope, dir_.path() + QStringLiteral("/user"));
        QSettings::setPath(format, QSettings::SystemScope, dir_.path() + QStringLiteral("/system"));
    }
}

SettingsFolder::~SettingsFolder() = default;

QString SettingsFolder::hostIniPath() const
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zavrida"), QStringLiteral("Zavrida"))
        .fileName();
}

QString SettingsFolder::hostIniText() const
{
    // Read straight from disk, so values that QSettings has not synced yet are absent.
    QFile f(hostIniPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace Standin
