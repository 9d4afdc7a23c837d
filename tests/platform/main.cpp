#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The test plug-ins built with the tests, then the system's (and not the
    // user's own ~/.lv2).
    const QByteArray lv2Path = qgetenv("LV2_PATH");
    qputenv("LV2_PATH", QByteArray(QUILLARO_TEST_LV2_DIR ":")
                            + (lv2Path.isEmpty() ? QByteArray("/usr/local/lib/lv2:/usr/lib/lv2") : lv2Path));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillaro");
    QCoreApplication::setOrganizationName("Quillaro");
    QStandardPaths::setTestModeEnabled(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
