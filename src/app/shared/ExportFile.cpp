#include "ExportFile.h"

#include "UserSeam.h"

#include <QDir>
#include <QSaveFile>

bool SaveExportFile(QWidget *Parent, const QString &Path, const QByteArray &Bytes)
{
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit()) {
        Seam().MessageBox(
            Parent, TUserSeam::TBoxKind::Error,
            QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(Path), File.errorString()),
            TUserSeam::TButtons::Ok);
        return false;
    }
    return true;
}
