#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

// The largest file written here that is read back (a report to save elsewhere).
constexpr qint64 MaxExportBytes = qint64(1) << 30;

// Writes an export to Path whole or not at all; a failure is said to the person in a box. True when
// the file was written.
bool SaveExportFile(QWidget *Parent, const QString &Path, const QByteArray &Bytes);

// Opens a file just written with the desktop's program; when none opens it, says so with its path and
// offers to save a copy elsewhere. What names it in the messages ("the report"); Saved hears the
// confirmation to show once a copy is saved.
void OpenWritten(QWidget *Parent, const QString &Path, const QString &What, const QString &Filter,
                 const std::function<void(const QString &)> &Saved);
// Asks Question (a yes/no ending in "Save as...?") and saves a copy of Path where the person says.
void OfferSaveAs(QWidget *Parent, const QString &Path, const QString &Question, const QString &What,
                 const QString &Filter, const std::function<void(const QString &)> &Saved);
