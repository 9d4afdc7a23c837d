#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/SilentSoundEngine.h"

int main(int argc, char** argv)
{
    // The models read and write the Documents folder and the user defaults:
    // keep both inside a temporary home.
    // A child process started by a test works in its parent's home.
    QTemporaryDir temporaryHome;
    const QString given = qEnvironmentVariable("QUILLARO_TEST_HOME");
    const QString home = given.isEmpty() ? temporaryHome.path() : given;
    if (given.isEmpty() && !temporaryHome.isValid())
        return 1;
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillaro");
    QCoreApplication::setOrganizationName("Quillaro");
    QStandardPaths::setTestModeEnabled(true);
    // The models play through the shared engine; tests that listen read its
    // recording backend, and tests of JACK install the system's backend or
    // build an engine of their own. So no test process opens a JACK client
    // it does not need: one killed inside libjack (as a test's child may be)
    // would leave JACK's per-user metadata store locked for every client.
    quillaro::testing::installRecordingSharedMIDIManager();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
