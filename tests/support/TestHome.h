#pragma once

// The home of a test process: the models read and write the Documents
// folder, the autosave file and the user defaults, so each test process
// keeps them in a home of its own. A child process started by a test works
// in the home its parent gives in QUILLARO_TEST_HOME.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quillaro::testing {

// Points HOME and the XDG folders at the given home, else at `temporary`;
// returns the home, empty when there is none.
inline QString useTestHome(const QTemporaryDir& temporary)
{
    const QString given = qEnvironmentVariable("QUILLARO_TEST_HOME");
    const QString home = given.isEmpty() ? temporary.path() : given;
    if (given.isEmpty() && !temporary.isValid())
        return {};
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    return home;
}

} // namespace quillaro::testing
