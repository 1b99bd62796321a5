#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Widget tests never need a display; an explicit platform from the caller still wins. The plain
    // offscreen platform gets the screens of screens.json: a large first screen that every test opens
    // on, and apart from it (so that no window slides from it onto another) the small, wide and
    // doubled ones the screen tests move to.
    const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
    if (Platform.isEmpty() || Platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + CORVANE_TEST_SCREENS);
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
