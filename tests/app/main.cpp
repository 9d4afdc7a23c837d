#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/TestHome.h"

int main(int argc, char** argv)
{
    // The program keeps its documents, defaults, autosave and instance socket
    // under the home and the runtime folder: both are this process's own.
    // A child process started by a test works in the home its parent gives.
    QTemporaryDir temporaryHome;
    const QString home = quillaro::testing::useTestHome(temporaryHome);
    if (home.isEmpty())
        return 1;
    const QString runtime = home + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Only the test plug-ins: the catalogue scan at start ends quickly.
    qputenv("LV2_PATH", QUILLARO_TEST_LV2_DIR);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
