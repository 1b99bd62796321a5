#include "CorvaneMain.h"
#include "DataFolderLock.h"
#include "Language.h"
#include "UserSeam.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    // The application's title. Not set as the display name: Qt would append that to every
    // window caption, and the captions are exact texts.
    QApplication::setApplicationName("VORN Corvane");
    QApplication::setOrganizationName("VORN");
    QApplication::setDesktopFileName("corvane");
    QApplication::setApplicationVersion(TfrmCorvane::Version);
    // After the names: the choice is read from the settings they locate.
    language::InstallTranslators(language::LocaleFor(language::Choice()));

    // Before the window opens its journal of waiting marks in the data folder.
    TDataFolderLock Lock(TDataFolderLock::DefaultFolder());
    if (!Lock.Held()) {
        Lock.AskHolder();
        Seam().MessageBox(nullptr, TUserSeam::TBoxKind::Warning, Lock.Refusal(), TUserSeam::TButtons::Ok);
        return 1;
    }

    TfrmCorvane frmCorvane;
    frmCorvane.show();
    Lock.OnAsked([&frmCorvane] {
        frmCorvane.setWindowState(frmCorvane.windowState() & ~Qt::WindowMinimized);
        frmCorvane.raise();
        frmCorvane.activateWindow();
    });
    return App.exec();
}
