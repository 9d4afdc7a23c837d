#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "support/PrivateXServer.h"
#include "support/SilentSoundEngine.h"
#include "support/TestHome.h"
#include "ui/Palette.h"

int main(int argc, char** argv)
{
    // The views' models read and write the Documents folder, the autosave
    // file and the user defaults: keep them inside a home of this process, so
    // test processes running side by side never share a file.
    // A child process started by a test works in its parent's home.
    QTemporaryDir temporaryHome;
    const QString home = quillaro::testing::useTestHome(temporaryHome);
    if (home.isEmpty())
        return 1;
    // The test plug-ins built with the tests, then the system's.
    const QByteArray lv2Path = qgetenv("LV2_PATH");
    qputenv("LV2_PATH", QByteArray(QUILLARO_TEST_LV2_DIR ":")
                            + (lv2Path.isEmpty() ? QByteArray("/usr/local/lib/lv2:/usr/lib/lv2") : lv2Path));
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // On X11 the tests get a display of their own (not when only listing them).
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
    std::unique_ptr<quillaro::testing::PrivateXServer> xserver;
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && !listing) {
        xserver = std::make_unique<quillaro::testing::PrivateXServer>();
        if (xserver->display().empty()) return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillaro");
    QApplication::setOrganizationName("Quillaro");
    QStandardPaths::setTestModeEnabled(true);
    quillaro::applyDarkAppearance();
    // The views' models play through the shared engine; tests that listen
    // read its recording backend.
    quillaro::testing::installRecordingSharedMIDIManager();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
