#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillaro {

// An error of the audio export: a code (negative for the exporter's own
// failures, the exit status for an encoder failure) and a text for the user.
class AudioExportError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "AudioExporter";

    AudioExportError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    int code() const { return code_; }

private:
    int code_;
};

// Thrown by a render or an encoding that was cancelled.
class AudioExportCancelled : public std::runtime_error {
public:
    AudioExportCancelled() : std::runtime_error("audio export cancelled") {}
};

} // namespace quillaro
