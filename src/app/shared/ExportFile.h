#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// Writes an export to Path whole or not at all; a failure is said to the person in a box. True when
// the file was written.
bool SaveExportFile(QWidget *Parent, const QString &Path, const QByteArray &Bytes);
