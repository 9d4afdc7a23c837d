#pragma once

// A Qt application in a temporary home for benchmark programs, so nothing
// they run touches the real one.

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

namespace quillaro::bench {

// Points the home and the XDG folders at a temporary folder (once); returns
// it.
inline QString useTemporaryHome()
{
    static QTemporaryDir home;
    static const bool pointed = [] {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        return true;
    }();
    (void)pointed;
    return home.path();
}

// Makes the application once, as an `App`, in the temporary home. It is kept
// to the end of the process: destroying a Qt application during the exit
// handlers crashes.
template <typename App = QCoreApplication>
App& keptApplication(const char* programName)
{
    static App* app = [programName] {
        useTemporaryHome();
        static std::string name = programName;
        static char* argv[] = {name.data(), nullptr};
        static int argc = 1;
        auto* made = new App(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        return made;
    }();
    return *app;
}

// Makes the application on first use; returns the temporary home.
inline QString ensureApplication(const char* programName)
{
    keptApplication(programName);
    return useTemporaryHome();
}

} // namespace quillaro::bench
