#pragma once

// The application's icon resource "AppIcon": a file "AppIcon.<extension>"
// beside the program or in its share/quillaro folder.

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace quillaro {

// The folders searched, in order: the program's own folder, then
// <program folder>/../share/quillaro.
QStringList appIconFolders();

// The first existing "AppIcon.<extension>", trying the extensions in the
// order given and each in every folder; nothing when there is none.
std::optional<QString> findAppIconResource(std::initializer_list<const char*> extensions,
                                           const QStringList& folders = appIconFolders());

} // namespace quillaro
