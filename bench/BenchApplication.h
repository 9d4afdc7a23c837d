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

// The program's arguments: its name alone.
inline char** programArguments(const char* programName, int& argc)
{
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    argc = 1;
    return argv;
}

// Makes the application on first use; returns the temporary home.
inline QString ensureApplication(const char* programName)
{
    // Kept to the end of the process, as the widget application is:
    // destroying a Qt application during the exit handlers crashes.
    static QCoreApplication* app = nullptr;
    const QString home = useTemporaryHome();
    if (!app) {
        static int argc = 1;
        char** argv = programArguments(programName, argc);
        app = new QCoreApplication(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
    }
    return home;
}

} // namespace quillaro::bench
