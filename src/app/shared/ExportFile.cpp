#include "ExportFile.h"

#include "UserSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool SaveExportFile(QWidget *Parent, const QString &Path, const QByteArray &Bytes)
{
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit()) {
        Seam().MessageBox(Parent, TUserSeam::TBoxKind::Error,
                          QCoreApplication::translate("ExportFile", "Could not save %1: %2")
                              .arg(QDir::toNativeSeparators(Path), File.errorString()),
                          TUserSeam::TButtons::Ok);
        return false;
    }
    return true;
}

void OpenWritten(QWidget *Parent, const QString &Path, const QString &What, const QString &Filter,
                 const std::function<void(const QString &)> &Saved)
{
    if (Seam().OpenWithDesktop(Path))
        return;
    OfferSaveAs(Parent, Path,
                QCoreApplication::translate(
                    "ExportFile",
                    "No program on this computer opened %1. The file is at %2.\n\nSave a copy with "
                    "\"Save as...\"?")
                    .arg(What, QDir::toNativeSeparators(Path)),
                What, Filter, Saved);
}

void OfferSaveAs(QWidget *Parent, const QString &Path, const QString &Question, const QString &What,
                 const QString &Filter, const std::function<void(const QString &)> &Saved)
{
    if (Seam().MessageBox(Parent, TUserSeam::TBoxKind::Warning, Question, TUserSeam::TButtons::YesNo) !=
        TUserSeam::TAnswer::Yes)
        return;
    const QString To = Seam().SaveFileName(Parent, QCoreApplication::translate("ExportFile", "Save as"),
                                           QFileInfo(Path).fileName(), Filter);
    if (To.isEmpty())
        return;
    QFile From(Path);
    if (!From.open(QIODevice::ReadOnly)) {
        Seam().MessageBox(Parent, TUserSeam::TBoxKind::Error,
                          QCoreApplication::translate("ExportFile", "Could not read %1: %2")
                              .arg(QDir::toNativeSeparators(Path), From.errorString()),
                          TUserSeam::TButtons::Ok);
        return;
    }
    if (SaveExportFile(Parent, To, From.readAll()))
        Saved(QCoreApplication::translate("ExportFile", "Saved %1 to %2")
                  .arg(What, QDir::toNativeSeparators(To)));
}
