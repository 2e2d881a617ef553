// GoogleTest entry for tests that need the GUI side of Qt (clipboard, windows): a
// QGuiApplication on the X display exists for the whole run.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    std::unique_ptr<QGuiApplication> application;
    if (!testing::GTEST_FLAG(list_tests)) {
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
