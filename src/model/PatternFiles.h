#pragma once

// Reading and writing single pattern files: one pattern record as a JSON
// object per file, read with validation and written atomically.

#include "core/PatternValidation.h"
#include "platform/IoResult.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillaro::patternfiles {

// The whole file when it is a regular file of at most 4 MiB; otherwise
// nothing, with a description in `error` when one is given.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::string* error = nullptr);

// Parses `text` and hands the JSON to `read`; false (with what is wrong and
// where, for the user) when the text is no JSON or `read` fails.
bool readJsonText(const std::string& text, const std::function<void(const nlohmann::json&)>& read,
                  std::string* error);

// One pattern read from a file and brought into range; nothing (with a
// description) when the file cannot be read, holds no such record or more
// notes than a pattern may hold.
template <class Pattern>
std::optional<Pattern> readPatternFile(const std::filesystem::path& path, std::string* error = nullptr)
{
    const auto bytes = readSmallFile(path, error);
    if (!bytes)
        return std::nullopt;
    std::optional<Pattern> pattern;
    const bool read = readJsonText(*bytes, [&](const nlohmann::json& json) {
        pattern = readValidatedPattern<Pattern>(json);
    }, error);
    if (!read)
        return std::nullopt;
    return pattern;
}

// Writes the JSON atomically, compact or pretty-printed (keys sorted either way).
IoResult writeJsonFile(const std::filesystem::path& path, const nlohmann::json& json, bool pretty);

// The pattern name of a chosen file: its name less its extension, then less
// ".<extension>" or ".json" for as long as it still ends in one; in NFC.
std::string nameFromChosenFile(const std::filesystem::path& chosen, const std::string& extension);

// The file of a named pattern in `folder`: the name with every "/" replaced
// by "_" (so it stays in the folder), followed by ".<extension>".
std::filesystem::path fileForName(const std::filesystem::path& folder, const std::string& name,
                                  const std::string& extension);

// Every "/" of text replaced by "_".
std::string slashesReplaced(std::string text);

// Compact JSON text that never throws on invalid UTF-8.
std::string compactText(const nlohmann::json& json);

} // namespace quillaro::patternfiles
