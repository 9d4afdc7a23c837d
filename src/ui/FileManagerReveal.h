#pragma once

// Shows a file selected in the desktop's file manager.

#include <QString>
#include <functional>

namespace quillaro {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the file selected; when no file manager answers, opens the file's
// folder instead. Returns at once.
void revealFileInFileManager(const QString& path);

// Replaces how files are revealed (tests); an empty function restores the
// file manager. Returns the previous replacement.
using FileRevealer = std::function<void(const QString& path)>;
FileRevealer setFileRevealer(FileRevealer revealer);

} // namespace quillaro
