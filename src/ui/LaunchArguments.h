#pragma once

// The document handed over when the program is started: a desktop entry's
// "%f" passes one file path (a file: URL is taken too).

#include <QString>
#include <QStringList>

#include <optional>

namespace quillaro {

// The first argument after the program's name, as an absolute path; nothing
// when there is none or it is empty. Options (starting with "-") are skipped;
// "--" ends them.
std::optional<QString> documentPathFromArguments(const QStringList& arguments);

} // namespace quillaro
