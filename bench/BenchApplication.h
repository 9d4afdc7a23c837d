#pragma once

// A Qt application in a temporary home for benchmark programs, so nothing
// they run touches the real one.

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace quillaro::bench {

// Makes the application on first use; returns the temporary home.
inline QString ensureApplication(const char* programName)
{
    static QTemporaryDir home;
    static std::unique_ptr<QCoreApplication> app;
    if (!app) {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        static std::string name = programName;
        static int argc = 1;
        static char* argv[] = {name.data(), nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
    }
    return home.path();
}

} // namespace quillaro::bench
