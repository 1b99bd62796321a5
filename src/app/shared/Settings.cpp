/*
 * Places the per-user settings file and the data folder under the standard config and data
 * locations. Reads and writes run through callbacks, so each use opens its own QSettings over the
 * file.
 */
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString SettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VORN/Corvane.ini");
}

QString DataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VORN/Corvane");
}

void ReadSettings(const std::function<void(QSettings &)> &Read)
{
    QSettings Ini(SettingsPath(), QSettings::IniFormat);
    if (Ini.status() != QSettings::NoError)
        return;
    Read(Ini);
}

void WriteSettings(const std::function<void(QSettings &)> &Write)
{
    const QString Path = SettingsPath();
    // If the folder cannot be made, Write is skipped entirely.
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return;
    QSettings Ini(Path, QSettings::IniFormat);
    Write(Ini);
    // sync pushes the changes to disk before Ini goes out of scope; its status is not checked.
    Ini.sync();
}
