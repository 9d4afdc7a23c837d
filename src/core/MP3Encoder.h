#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillaro {

// An external MP3 encoder program (lame, or ffmpeg with libmp3lame) and the
// command line that turns a WAV file into a 256 kbps MP3.
struct MP3Encoder {
    enum class Kind { lame, ffmpeg };

    Kind kind = Kind::lame;
    std::string program; // absolute path

    static constexpr int notFoundCode = -10;
    static constexpr std::string_view notFoundMessage = "MP3エンコーダ (lame / ffmpeg) が見つかりません";
    static constexpr std::string_view notFoundLogText = "no MP3 encoder (lame / ffmpeg) found";

    // In place of the WAV file's path: the encoder reads it from its standard input.
    static constexpr std::string_view standardInput = "-";

    // The arguments after the program name, each one word (no shell).
    std::vector<std::string> arguments(const std::string& wavPath, const std::string& mp3Path) const;

    // First executable file among: applicationDir/bin/lame, /usr/bin/lame,
    // /usr/local/bin/lame, /usr/bin/ffmpeg, /usr/local/bin/ffmpeg, then lame and
    // ffmpeg in the absolute folders of pathVariable (colon-separated).
    static std::optional<MP3Encoder> findMP3Encoder(const std::string& applicationDir, std::string_view pathVariable,
                                                    const std::function<bool(const std::string&)>& isExecutableFile);
    // The same with the process's PATH and the file system.
    static std::optional<MP3Encoder> findMP3Encoder(const std::string& applicationDir);

    // A regular file (after following links) that this user may execute.
    static bool isExecutableFile(const std::string& path);

    // The text of a failed encoding: the exit status and the encoder's error
    // output trimmed of white space (empty when it is not valid UTF-8).
    static std::string failureMessage(int exitStatus, std::string_view errorOutput);
    // The same in English, for the log.
    static std::string failureLogText(int exitStatus, std::string_view errorOutput);
};

} // namespace quillaro
