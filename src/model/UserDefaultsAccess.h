#pragma once

// The user-default values the timeline model core reads and writes.

#include <cstdint>
#include <optional>
#include <string>

namespace quillaro::userdefaults {

// A Bool stored under key; nothing when absent or not a Bool.
std::optional<bool> readBool(const std::string& key);
// An integer stored under key; nothing when absent or not an integer.
std::optional<std::int64_t> readInteger(const std::string& key);
// A text stored under key; nothing when absent.
std::optional<std::string> readText(const std::string& key);
// Bytes stored under key (JSON of a library); nothing when absent.
std::optional<std::string> readData(const std::string& key);
void writeText(const std::string& key, const std::string& value);

} // namespace quillaro::userdefaults
