#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/SilentSoundEngine.h"
#include "ui/Palette.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillaro");
    QApplication::setOrganizationName("Quillaro");
    QStandardPaths::setTestModeEnabled(true);
    quillaro::applyDarkAppearance();
    // The views' models play through the shared engine; none of these tests
    // listens to the sound.
    quillaro::testing::installSilentSharedMIDIManager();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
