#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/SilentSoundEngine.h"
#include "support/TestHome.h"

int main(int argc, char** argv)
{
    // The models read and write the Documents folder and the user defaults:
    // keep both inside a temporary home.
    // A child process started by a test works in its parent's home.
    QTemporaryDir temporaryHome;
    const QString home = quillaro::testing::useTestHome(temporaryHome);
    if (home.isEmpty())
        return 1;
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
