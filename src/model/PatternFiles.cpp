/*
 * Loads pattern files from disk, parses their text as JSON through a reader the caller supplies,
 * writes JSON through AtomicFile, and maps between pattern names and file names. readPatternFile
 * chains readSmallFile into readJsonText, and every failing read ends as nullopt or false, with a
 * user-facing description stored only when the caller passed an error string. The mapping does not
 * fully round-trip: fileForName turns slashes into underscores, while nameFromChosenFile strips
 * extensions repeatedly and normalizes to NFC.
 */
#include "model/PatternFiles.h"

#include "core/FileErrorText.h"
#include "core/ReadErrorText.h"
#include "core/TextNormalization.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quillaro::patternfiles {

namespace fs = std::filesystem;

namespace {

// Pattern files are small; anything larger is not one of ours.
constexpr std::uintmax_t kMaxPatternFileBytes = 4 * 1024 * 1024;

// Common exit for failed reads; a null `error` lets callers ignore the description.
std::optional<std::string> failed(std::string* error, std::string description)
{
    if (error)
        *error = std::move(description);
    return std::nullopt;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::optional<std::string> readSmallFile(const fs::path& path, std::string* error)
{
    // Messages that name the file themselves put it in corner brackets; FileError builds its own
    // text from the bare name.
    const std::string name = "「" + path.filename().string() + "」";
    const auto unreadable = [&](int code) {
        return failed(error, FileError{FileAction::read, path.filename().string(), code}.userText());
    };
    std::error_code code;
    // fs::status follows symbolic links, so a link to a regular file passes the check below.
    const auto status = fs::status(path, code);
    if (code)
        return unreadable(code.value());
    if (!fs::is_regular_file(status))
        return failed(error, name + "はファイルではありません");
    const auto size = fs::file_size(path, code);
    if (code)
        return unreadable(code.value());
    if (size > kMaxPatternFileBytes)
        return failed(error, name + "はパターンファイルとしては大きすぎます（上限 4 MB）");
    // errno is cleared so that a stream failure that does not set it reports 0 rather than a stale
    // code.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return unreadable(errno);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a bad stream counts as failure, because reaching the end of the file while reading is
    // expected.
    if (in.bad())
        return unreadable(errno);
    return bytes;
}

bool readJsonText(const std::string& text, const std::function<void(const nlohmann::json&)>& read, std::string* error)
{
    std::string why;
    try {
        read(nlohmann::json::parse(text));
        return true;
    } catch (const nlohmann::json::exception& e) {
        why = jsonSyntaxErrorText(text);
        if (why.empty())
            why = e.what();
    } catch (const DecodeError& e) {
        why = decodeErrorText(e);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (error)
        *error = std::move(why);
    return false;
}

std::string compactText(const nlohmann::json& json)
{
    // An indent of -1 gives single-line output, and `replace` substitutes invalid UTF-8 instead of
    // throwing.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

IoResult writeJsonFile(const fs::path& path, const nlohmann::json& json, bool pretty)
{
    const std::string text = pretty ? json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                                    : compactText(json);
    return AtomicFile::write(QString::fromStdString(path.string()), std::string_view(text));
}

std::string nameFromChosenFile(const fs::path& chosen, const std::string& extension)
{
    std::string name = chosen.stem().string();
    const std::string own = "." + extension;
    // For example, "Song.rhy.json" with extension "rhy" has the stem "Song.rhy", which ends in
    // ".rhy", so one more stem gives "Song", and the loop stops there.
    while (endsWith(name, own) || endsWith(name, ".json")) {
        std::string shorter = fs::path(name).stem().string();
        if (shorter.size() >= name.size())
            break; // ".json" alone is a name without an extension
        name = std::move(shorter);
    }
    return normalizedNFC(name);
}

std::string slashesReplaced(std::string text)
{
    for (char& c : text) {
        if (c == '/')
            c = '_';
    }
    return text;
}

fs::path fileForName(const fs::path& folder, const std::string& name, const std::string& extension)
{
    return folder / (slashesReplaced(name) + "." + extension);
}

} // namespace quillaro::patternfiles
