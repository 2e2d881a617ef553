// GoogleTest entry for tests of Qt-based parts: a QCoreApplication exists for the whole
// run (Qt Multimedia needs one), and its event loop is driven by the tests as needed.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
