#pragma once
// Points every settings file of the process (the host's INI file and the
// application's default-format settings) at a fresh temporary folder, so a
// test neither reads nor writes the user's real settings. One per test case;
// the paths stay on the removed folder after it goes, until the next one.
#include <QString>
#include <QTemporaryDir>

namespace Standin {

class SettingsFolder {
public:
    SettingsFolder();
    ~SettingsFolder();
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    // Where the host's own settings file (INI, user scope, "Zavrida"/"Zavrida") lands.
    QString hostIniPath() const;
    // The host's settings file as text; empty while it does not exist.
    QString hostIniText() const;

private:
    QTemporaryDir dir_;
};

}  // namespace Standin
