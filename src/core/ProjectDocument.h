#pragma once

// The persisted form of a whole project: the content of project files and of
// the autosave file. One JSON object whose keys are the field names; written
// pretty-printed with sorted keys and the time as ISO 8601 text.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ChordPreset.h"
#include "core/DecodeError.h"
#include "core/MeasureBlock.h"
#include "core/RhythmPattern.h"
#include "core/RhythmStyle.h"
#include "core/SavedMelodyPattern.h"
#include "core/SavedPercussionPattern.h"
#include "core/SavedRhythmGuitarPattern.h"
#include "core/SharedList.h"
#include "core/Track.h"

namespace quillaro {

struct EncodedProjectDocument;
struct DecodedProjectDocument;

struct ProjectDocument {
    using Clock = std::chrono::system_clock;
    using Time = std::chrono::sys_seconds;

    static constexpr std::string_view untitledName = "名称未設定";
    // The tempo range; a read tempo outside it is clamped, a non-finite one is 120.
    static constexpr double minBpm = 40;
    static constexpr double maxBpm = 260;
    // The most measures a document holds; a file with more is refused, and an
    // edit that would pass it is refused too.
    static constexpr std::size_t maxMeasures = 10000;

    // The 25 keys in field order.
    static constexpr std::array<std::string_view, 25> CodingKeys{
        "version", "projectName", "savedAt", "tracks", "blocks", "bpm", "isLooping", "isSectionLoopEnabled",
        "loopStartMeasure", "loopEndMeasure", "selectedInsertLocation", "rhythmStyle", "guitar1AuditionPattern",
        "customRhythmPatterns", "savedRhythmGuitarPatterns", "defaultRhythmGuitarPatternName",
        "savedPercussionPatterns", "defaultPercussionPatternName", "savedMelodyPatterns", "fretboardFrets",
        "recentChords", "selectedDestinationId", "selectedDestinationName", "internalAudioEnabled", "masterVolume"};

    std::int64_t version = 1;
    std::string projectName{untitledName};
    Time savedAt{};
    std::vector<Track> tracks;
    SharedList<MeasureBlock> blocks;
    double bpm = 120.0;
    bool isLooping = true;
    std::optional<bool> isSectionLoopEnabled{false};
    std::optional<std::int64_t> loopStartMeasure{0};
    std::optional<std::int64_t> loopEndMeasure{3};
    std::int64_t selectedInsertLocation = -1;
    std::optional<RhythmStyle> rhythmStyle{RhythmStyle::straight4};
    std::optional<SavedRhythmGuitarPattern> guitar1AuditionPattern;
    std::optional<std::vector<RhythmPattern>> customRhythmPatterns{std::vector<RhythmPattern>{}};
    std::optional<std::vector<SavedRhythmGuitarPattern>> savedRhythmGuitarPatterns{
        std::vector<SavedRhythmGuitarPattern>{}};
    std::optional<std::string> defaultRhythmGuitarPatternName;
    std::optional<std::vector<SavedPercussionPattern>> savedPercussionPatterns{
        std::vector<SavedPercussionPattern>{}};
    std::optional<std::string> defaultPercussionPatternName;
    std::optional<std::vector<SavedMelodyPattern>> savedMelodyPatterns{std::vector<SavedMelodyPattern>{}};
    std::vector<std::int64_t> fretboardFrets{-1, 3, 2, 0, 1, 0};
    std::vector<ChordPreset> recentChords;
    std::string selectedDestinationId;
    std::string selectedDestinationName;
    bool internalAudioEnabled = true;
    float masterVolume = 0.8f;

    friend bool operator==(const ProjectDocument&, const ProjectDocument&) = default;

    // The JSON object; a field without a value is left out. Throws DecodeError
    // when a number anywhere in the document is not finite.
    nlohmann::json toJson() const;
    // Missing or null keys take their defaults (a missing `savedAt` is `now`,
    // missing `tracks` the four default tracks); a value of the wrong type
    // fails the whole document. Throws DecodeError.
    static ProjectDocument fromJson(const nlohmann::json& value, Time now = currentTime());

    // The file content: pretty-printed, keys sorted, 2-space indent.
    EncodedProjectDocument encode() const;
    // Parses and reads file content; a measure list past the limit is refused
    // unparsed. A long one is parsed and read on several threads (decodeInParallel);
    // anything else, failures included, gives the serial path's result or error.
    static DecodedProjectDocument decode(std::string_view bytes, Time now = currentTime());
    // The reference path: one parse of the whole text, then fromJson.
    static DecodedProjectDocument decodeSerially(std::string_view bytes, Time now = currentTime());
    // The document when the text is a valid document whose measure list holds
    // at least `minimumMeasures` measures, each parsed and read on its own; the
    // value equals decodeSerially's. No value for a text that decodeSerially
    // rejects, nor for one laid out otherwise than this path expects.
    static std::optional<ProjectDocument> decodeInParallel(std::string_view bytes, Time now = currentTime(),
                                                           std::size_t minimumMeasures = 0);

private:
    nlohmann::json toJsonObject(bool withBlocks) const;
public:

    static Time currentTime() { return std::chrono::floor<std::chrono::seconds>(Clock::now()); }
};

struct EncodedProjectDocument {
    std::string bytes;
    std::string error; // empty on success
    explicit operator bool() const { return error.empty(); }
};

struct DecodedProjectDocument {
    std::optional<ProjectDocument> document;
    std::string error;  // describes what failed, for the user
    std::string detail; // the same in English, for the log
    explicit operator bool() const { return document.has_value(); }
};

// "2026-12-14T09:52:23Z": UTC, whole seconds.
std::string iso8601Text(ProjectDocument::Time time);
// Internet date-time text: date, "T", time with whole seconds, then "Z" or a
// "+hh:mm"/"-hh:mm" offset. Anything else gives no value.
std::optional<ProjectDocument::Time> parseIso8601(std::string_view text);

} // namespace quillaro
