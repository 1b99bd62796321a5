#include <QApplication>

#include <gtest/gtest.h>

// Widgets need the application object before any test builds a form.
int main(int argc, char **argv)
{
    // Test discovery runs this program outside the test environment too; never reach for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
