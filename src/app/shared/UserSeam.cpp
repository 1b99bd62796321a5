/*
 * Provides the desktop versions of everything the user sees outside the window: Qt message boxes,
 * file dialogs, opening a file with the desktop program, notifications and the system beep. Seam()
 * hands out a seam installed with SetSeam if there is one, and otherwise a desktop seam built on
 * first use. Notify and Sound are the base class's own versions, so any installed seam that does
 * not override them still reaches the desktop notifier and the beep. The desktop seam remembers
 * the folder of the last successful save and starts the next save dialog there.
 */
#include "UserSeam.h"

#include "AlarmNotifier.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

namespace {

class TDesktopSeam : public TUserSeam
{
public:
    // Each TBoxKind is mapped to a Qt icon. YesNo and NoYes give a Yes/No box that returns Yes or
    // No. Every other TButtons value shows only Ok and returns Ok, however the box was closed.
    TAnswer MessageBox(QWidget *Parent, TBoxKind Kind, const QString &Text, TButtons Buttons) override
    {
        QMessageBox Box(Parent);
        switch (Kind) {
        case TBoxKind::Information:
            Box.setIcon(QMessageBox::Information);
            break;
        case TBoxKind::Warning:
            Box.setIcon(QMessageBox::Warning);
            break;
        case TBoxKind::Error:
            Box.setIcon(QMessageBox::Critical);
            break;
        case TBoxKind::Confirmation:
            Box.setIcon(QMessageBox::Question);
            break;
        }
        Box.setWindowTitle(QApplication::applicationDisplayName());
        // Texts carry server messages and user data: never let them be read as markup.
        Box.setTextFormat(Qt::PlainText);
        Box.setText(Text);
        if (Buttons == TButtons::YesNo || Buttons == TButtons::NoYes) {
            Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // With NoYes, a plain Enter answers No. Escape answers No in both orders.
            Box.setDefaultButton(Buttons == TButtons::NoYes ? QMessageBox::No : QMessageBox::Yes);
            Box.setEscapeButton(QMessageBox::No);
            // Any result other than the Yes button, closing the box included, counts as No.
            return Box.exec() == QMessageBox::Yes ? TAnswer::Yes : TAnswer::No;
        }
        Box.setStandardButtons(QMessageBox::Ok);
        Box.exec();
        return TAnswer::Ok;
    }

    QString OpenFileName(QWidget *Parent, const QString &Title, const QString &Filter) override
    {
        // The empty directory leaves the start folder to the dialog. Cancelling returns an empty
        // string.
        return QFileDialog::getOpenFileName(Parent, Title, QString(), Filter);
    }

    QString SaveFileName(QWidget *Parent, const QString &Title, const QString &DefaultName,
                         const QString &Filter) override
    {
        QString Start = DefaultName;
        // Only a relative name is placed in a folder: "report.csv" with a last folder "/data/out"
        // starts at "/data/out/report.csv". An absolute DefaultName is offered unchanged.
        if (QFileInfo(DefaultName).isRelative()) {
            const QString Folder = FLastSaveFolder.isEmpty()
                                       ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                       : FLastSaveFolder;
            Start = QDir(Folder).filePath(DefaultName);
        }
        const QString Path = QFileDialog::getSaveFileName(Parent, Title, Start, Filter);
        // A cancelled dialog returns empty and keeps the remembered folder.
        if (!Path.isEmpty())
            FLastSaveFolder = QFileInfo(Path).absolutePath();
        return Path;
    }

    bool OpenWithDesktop(const QString &Path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
    }

private:
    // Empty until the first save dialog of this instance returns a path, so the first save starts
    // in Documents.
    QString FLastSaveFolder;
};

// Not owned here. SetSeam(nullptr) brings back the desktop seam.
TUserSeam *GInstalled = nullptr;

} // namespace

TUserSeam &Seam()
{
    // Built on the first call and kept for the program's life, so its remembered save folder
    // persists between calls.
    static TDesktopSeam Desktop;
    return GInstalled ? *GInstalled : Desktop;
}

void SetSeam(TUserSeam *Seam)
{
    GInstalled = Seam;
}

void TUserSeam::Notify(const QString &Key, const TNotice &Notice)
{
    // One service connection for the program's life: it remembers which notification each alarm has.
    static TDesktopNotifier *Notifier = new TDesktopNotifier(QDBusConnection::sessionBus(), qApp);
    Notifier->Notify(Key, Notice);
}

void TUserSeam::Sound()
{
    QApplication::beep();
}
