#include "CorvaneMain.h"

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

    TfrmCorvane frmCorvane;
    frmCorvane.show();
    return App.exec();
}
