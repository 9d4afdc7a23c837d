#pragma once

#include "core/FileErrorText.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillaro {

// An error of the audio export: a code (negative for the exporter's own
// failures, the exit status for an encoder failure), a text for the user and
// the same in English for the log.
class AudioExportError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "AudioExporter";

    AudioExportError(int code, const std::string& message, std::string logText)
        : std::runtime_error(message), code_(code), logText_(std::move(logText))
    {
    }
    // A failure of a file or of the encoder's start.
    explicit AudioExportError(const FileError& failure) : AudioExportError(-1, failure.userText(), failure.logText()) {}

    int code() const { return code_; }
    const std::string& logText() const { return logText_; }

    // The English text of any exception the export meets: what() of those
    // that are not an AudioExportError.
    static std::string logTextOf(const std::exception& error)
    {
        const auto* own = dynamic_cast<const AudioExportError*>(&error);
        return own ? own->logText() : error.what();
    }

private:
    int code_;
    std::string logText_;
};

// Thrown by a render or an encoding that was cancelled.
class AudioExportCancelled : public std::runtime_error {
public:
    AudioExportCancelled() : std::runtime_error("audio export cancelled") {}
};

} // namespace quillaro
