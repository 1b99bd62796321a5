/*
 * Writes export bytes to a path and, when the desktop cannot open a written file, guides the
 * person through saving a copy elsewhere. OpenWritten tries the desktop first and falls back to
 * OfferSaveAs. OfferSaveAs asks yes or no, asks for a target name, reads the written file back
 * within MaxExportBytes and hands those bytes to SaveExportFile. Every failure ends in an error
 * box, and Saved runs only after a successful write. All dialogs go through Seam(), so the flow
 * keeps no state of its own.
 */
#include "ExportFile.h"

#include "UserSeam.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

bool SaveExportFile(QWidget *Parent, const QString &Path, const QByteArray &Bytes)
{
    // W.Error fills the second placeholder of the message, and the path is shown with the
    // platform's separators.
    const TFileWrite W = WriteWholeFile(Path, Bytes);
    if (!W.Ok()) {
        Seam().MessageBox(Parent, TUserSeam::TBoxKind::Error,
                          QCoreApplication::translate(
                              "ExportFile", "Could not save %1: %2. The export was not written; free "
                                            "some disk space or choose another folder, then save again.")
                              .arg(QDir::toNativeSeparators(Path), W.Error),
                          TUserSeam::TButtons::Ok);
        return false;
    }
    return true;
}

void OpenWritten(QWidget *Parent, const QString &Path, const QString &What, const QString &Filter,
                 const std::function<void(const QString &)> &Saved)
{
    // A true result means a program took the file: nothing more is shown and Saved is never
    // called.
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
    // Any answer other than Yes ends the flow here, before anything is read or written.
    if (Seam().MessageBox(Parent, TUserSeam::TBoxKind::Warning, Question, TUserSeam::TButtons::YesNo) !=
        TUserSeam::TAnswer::Yes)
        return;
    const QString To = Seam().SaveFileName(Parent, QCoreApplication::translate("ExportFile", "Save as"),
                                           QFileInfo(Path).fileName(), Filter);
    // An empty name ends the flow before the source file is read.
    if (To.isEmpty())
        return;
    // The copy comes from the file on disk, not from memory, and is read back only up to
    // MaxExportBytes (1 GiB).
    const TFileRead From = ReadWholeFile(Path, MaxExportBytes);
    // A Missing read gets its own wording, because the file was written earlier and has since
    // gone. Any other kind shows the reader's own error text.
    if (!From.Ok()) {
        Seam().MessageBox(Parent, TUserSeam::TBoxKind::Error,
                          QCoreApplication::translate("ExportFile", "Could not read %1: %2")
                              .arg(QDir::toNativeSeparators(Path),
                                   From.Kind == TFileReadKind::Missing
                                       ? QCoreApplication::translate("ExportFile", "it is gone")
                                       : From.Error),
                          TUserSeam::TButtons::Ok);
        return;
    }
    // If SaveExportFile fails it has already shown its own box, so Saved hears nothing.
    if (SaveExportFile(Parent, To, From.Bytes))
        Saved(QCoreApplication::translate("ExportFile", "Saved %1 to %2")
                  .arg(What, QDir::toNativeSeparators(To)));
}
