#pragma once

#include <QString>

#include <functional>

class QSettings;

// The per-user settings file, <config folder>/VORN/Corvane.ini, shared by the window and its views.
QString SettingsPath();
// The folder for what the client keeps beyond its settings (the alarm logs): <data folder>/VORN/Corvane.
QString DataFolder();
// Runs Read over the file as it is; not at all when it cannot be read (the defaults then stand).
void ReadSettings(const std::function<void(QSettings &)> &Read);
// Makes the folder, runs Write over the file and writes it back (atomically). A failure is not
// reported: the settings are a convenience, and the window goes on as it is.
void WriteSettings(const std::function<void(QSettings &)> &Write);
