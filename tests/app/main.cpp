// The shell's GL tests need an application for the overlay font (offscreen platform, no display).
// A QApplication, since QtTest's key and mouse helpers take the running application for one.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KESTRANE_NONINTERACTIVE", "1", 0);
    QApplication application(argc, argv);
    // Settings (the recent files) go to a test location, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
