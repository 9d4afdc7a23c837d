/*
 * Starts a Qt core application with a fixed name and test-mode standard paths, then runs every
 * registered Google Test.
 */
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillaro");
    QCoreApplication::setOrganizationName("Quillaro");
    QStandardPaths::setTestModeEnabled(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
