/*
 * Picks an external MP3 encoder, builds its argument list and formats the texts for a failed run.
 * findMP3Encoder gathers candidate paths in a fixed order and returns the first that the given
 * predicate accepts: the bundled lame, system lame, system ffmpeg, then lame and ffmpeg in each
 * absolute PATH folder. The shorter overload supplies the process's PATH and isExecutableFile.
 * arguments passes both paths through pathArgument, so neither can be taken as an option or a
 * protocol. The two failure texts append the encoder's error output only when it is valid UTF-8.
 */
#include "core/MP3Encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace quillaro {

namespace {

// A relative path that an encoder could read as an option or a protocol
// ("-x.wav", "pipe:1") is made explicit.
std::string pathArgument(const std::string& path)
{
    // Anything not absolute gets "./" in front: "pipe:1" becomes "./pipe:1", "-x.wav" becomes
    // "./-x.wav", and an empty path becomes "./".
    if (!path.empty() && path.front() == '/')
        return path;
    return "./" + path;
}

bool isValidUtf8(std::string_view text)
{
    // Decodes each sequence and rejects bad lead bytes, truncated or broken sequences, overlong
    // forms, values above U+10FFFF and surrogates. For example, C0 80 decodes to 0, below the
    // two-byte minimum 0x80, and ED A0 80 decodes to the surrogate 0xD800.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        uint32_t codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The smallest code point each sequence length may encode, indexed by length.
        constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    // Text that is all white space gives an empty view; the result points into the input.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> MP3Encoder::arguments(const std::string& wavPath, const std::string& mp3Path) const
{
    // A path of exactly "-" is taken as standard input rather than a file.
    const std::string wav = wavPath == standardInput ? (kind == Kind::lame ? "-" : "pipe:0") : pathArgument(wavPath);
    const std::string mp3 = pathArgument(mp3Path);
    // For lame, -b 256 sets the bitrate in kbps, -q 2 the quality, and --silent suppresses
    // progress output.
    if (kind == Kind::lame)
        return {"-b", "256", "-q", "2", "--silent", wav, mp3};
    // The format is named: the output's name need not end in ".mp3".
    return {"-y", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "256k", "-f", "mp3", mp3};
}

std::optional<MP3Encoder> MP3Encoder::findMP3Encoder(const std::string& applicationDir, std::string_view pathVariable,
                                                     const std::function<bool(const std::string&)>& isExecutableFile)
{
    std::vector<MP3Encoder> candidates;
    // An empty application folder skips the bundled copy.
    if (!applicationDir.empty())
        candidates.push_back({Kind::lame, applicationDir + "/bin/lame"});
    candidates.push_back({Kind::lame, "/usr/bin/lame"});
    candidates.push_back({Kind::lame, "/usr/local/bin/lame"});
    candidates.push_back({Kind::ffmpeg, "/usr/bin/ffmpeg"});
    candidates.push_back({Kind::ffmpeg, "/usr/local/bin/ffmpeg"});

    std::vector<std::string> folders;
    // Running until start passes size visits a trailing empty entry. When no colon remains, find
    // gives npos and min caps it at the end, so start then exceeds size and the loop stops.
    // "/usr/bin::bin" yields only /usr/bin.
    for (std::size_t start = 0; start <= pathVariable.size();) {
        const std::size_t end = std::min(pathVariable.find(':', start), pathVariable.size());
        const std::string_view folder = pathVariable.substr(start, end - start);
        // Relative entries would depend on the current folder: not searched.
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
        start = end + 1;
    }
    // Every PATH folder is tried for lame before any is tried for ffmpeg; a folder already in the
    // fixed list is checked again.
    for (const auto& [kind, name] : {std::pair{Kind::lame, "lame"}, std::pair{Kind::ffmpeg, "ffmpeg"}})
        for (const std::string& folder : folders)
            candidates.push_back({kind, folder + "/" + name});

    for (const MP3Encoder& candidate : candidates)
        if (isExecutableFile(candidate.program))
            return candidate;
    return std::nullopt;
}

std::optional<MP3Encoder> MP3Encoder::findMP3Encoder(const std::string& applicationDir)
{
    const char* path = std::getenv("PATH");
    // Without PATH, only the fixed candidates are tried.
    return findMP3Encoder(applicationDir, path ? path : "", isExecutableFile);
}

bool MP3Encoder::isExecutableFile(const std::string& path)
{
    struct stat info {};
    // stat follows links, S_ISREG excludes folders and devices, and access checks execute
    // permission for the real user.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

std::string withErrorOutput(std::string text, std::string_view errorOutput)
{
    // Error output that is not valid UTF-8 is dropped whole. For example, status 1 with "  bad
    // input\n" ends the text in "(code 1) bad input".
    if (isValidUtf8(errorOutput))
        text += trimmed(errorOutput);
    return text;
}

} // namespace

std::string MP3Encoder::failureMessage(int exitStatus, std::string_view errorOutput)
{
    return withErrorOutput("MP3エンコードに失敗しました (code " + std::to_string(exitStatus) + ") ", errorOutput);
}

std::string MP3Encoder::failureLogText(int exitStatus, std::string_view errorOutput)
{
    return withErrorOutput("MP3 encoding failed (code " + std::to_string(exitStatus) + ") ", errorOutput);
}

} // namespace quillaro
