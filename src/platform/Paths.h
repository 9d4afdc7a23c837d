#pragma once

#include "platform/IoResult.h"

#include <QString>

#include <optional>

namespace quillaro {

// Where Quillaro keeps its files. None of these creates a folder except
// ensureDirectory, ensurePrivateDirectory and temporaryDirectory.
namespace Paths {

// $XDG_DATA_HOME/Quillaro (~/.local/share/Quillaro): autosave, host log.
QString applicationSupportDirectory();
// The user's Documents folder.
QString documentsDirectory();
// Pattern folders in Documents.
QString rhythmPatternsDirectory();     // Quillaro/Patterns
QString melodyPatternsDirectory();     // Quillaro/MelodyPatterns
QString percussionPatternsDirectory(); // Quillaro/PercussionPatterns

// Creates the folder and its parents if missing.
IoResult ensureDirectory(const QString& path);

// Makes sure `path` is a folder of this user that nobody else can reach:
// creates it with mode 0700 when missing (its parent must exist); an existing
// one must be a real folder (not a symbolic link) owned by this user with no
// group or other permissions, else it is refused.
IoResult ensurePrivateDirectory(const QString& path);

// The private temporary folder: "Quillaro" in $XDG_RUNTIME_DIR when that is a
// private folder of this user, else a folder with a random name
// "Quillaro-XXXXXX" made for this process (mode 0700) in the system's
// temporary folder. Checked on every call and made again if it went away.
std::optional<QString> temporaryDirectory(IoResult* error = nullptr);

// The rule of temporaryDirectory for given bases, without the per-process
// memory (`previous` is reused when still private).
std::optional<QString> makeTemporaryDirectory(const QString& runtimeDir, const QString& systemTemp,
                                              const QString& previous, IoResult* error = nullptr);

} // namespace Paths

} // namespace quillaro
