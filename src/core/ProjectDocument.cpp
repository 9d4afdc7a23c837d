/*
 * Reads and writes the project document as JSON text. Reading fills defaults and bounds fields;
 * writing refuses non-finite numbers; times go through a fixed ISO 8601 form. encode writes each
 * measure block on worker threads and splices the results into the text of the rest. decode counts
 * the measures with a scan first and refuses too many. For long lists it parses each measure in
 * parallel through decodeScanned, falling back to decodeSerially, which parses once and reports
 * errors with their position. parallelFor is the shared worker pool of both directions.
 */
#include "core/ProjectDocument.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdio>

#include "core/DefaultTracks.h"
#include "core/JsonArrayScan.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/PatternValidation.h"
#include "core/ReadErrorText.h"

namespace quillaro {

namespace {

using Json = nlohmann::json;

// Reads exactly `count` decimal digits at `pos`; on a short text or any non-digit it fails and
// leaves `out` untouched. Example: "0123" gives 123.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out)
{
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Fails on a number that JSON cannot carry (NaN or an infinity would be
// written as null and read back as something else).
void requireFiniteNumbers(const Json& value)
{
    // Only floating values can be non-finite; integers, strings and other scalars pass.
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            jsonread::fail("a number is not finite");
        break;
    case Json::value_t::object:
        for (const auto& [key, member] : value.items()) {
            try {
                requireFiniteNumbers(member);
            } catch (const DecodeError& error) {
                // Each level adds its key or index to the error on the way out, so the failure
                // names the full path to the bad number.
                jsonread::rethrowIn(key, error);
            }
        }
        break;
    case Json::value_t::array: {
        std::size_t index = 0;
        for (const Json& element : value) {
            try {
                requireFiniteNumbers(element);
            } catch (const DecodeError& error) {
                jsonread::rethrowAtIndex(index, error);
            }
            ++index;
        }
        break;
    }
    default:
        break;
    }
}

// The longest lists a document may hold; a file with a longer one is refused
// whole. Each track is a lane of the timeline and a sampler of the sound
// engine (the four parts, and room for more up to one per MIDI channel); each
// measure is a column of the timeline and a step of every pass over the song.
constexpr std::size_t kMaxTracks = 16;
// The same limit as ProjectDocument::maxMeasures, so decode's early refusal and fromJson's list
// check agree.
constexpr std::size_t kMaxMeasures = ProjectDocument::maxMeasures;

// A two-space dump puts array elements four spaces deep (two for the top object, two for the
// array), so each spliced measure is shifted by that much.
constexpr std::size_t kMeasureIndent = 4;
// Below this many measures one parse of the whole text is as quick.
constexpr std::size_t kParallelDecodeMinimum = 32;

// Puts `width` spaces before every line of a pretty-printed value (JSON text
// has no raw line breaks inside strings).
std::string indented(const std::string& text, std::size_t width)
{
    const std::string pad(width, ' ');
    // One more line than newlines; the count sizes the reservation exactly.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::string out;
    out.reserve(text.size() + lines * width);
    out += pad;
    std::size_t from = 0;
    // Each newline is copied and followed by the pad, so every line, the first included, starts
    // with `width` spaces; the last line has no newline and is appended after the loop.
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        out.append(text, from, end + 1 - from);
        out += pad;
    }
    out.append(text, from);
    return out;
}

// Runs fn(i) for every i below n on up to eight threads (this one included);
// the first exception thrown is rethrown here once all have stopped.
template <class F>
void parallelFor(std::size_t n, F&& fn)
{
    constexpr std::size_t kChunk = 16;
    // Workers are the fewest of the core count (at least 1), 8, and the number of 16-index chunks.
    // Example: 40 items make 3 chunks, so at most 3 workers.
    const std::size_t workers = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, (n + kChunk - 1) / kChunk});
    // With one worker everything runs inline on this thread, and an exception leaves fn directly.
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            // Each worker claims the next chunk of 16 indices from the shared counter until the
            // counter passes n; chunks never overlap.
            for (std::size_t first; (first = next.fetch_add(kChunk)) < n;)
                for (std::size_t i = first; i < std::min(n, first + kChunk); ++i)
                    fn(i);
        } catch (...) {
            std::lock_guard lock(failureLock);
            // Only the first failure is kept; later ones are dropped.
            if (!failure)
                failure = std::current_exception();
            // Setting the counter to n stops the other workers from claiming new chunks after
            // their current one.
            next = n;
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < workers; ++t)
        threads.emplace_back(work);
    // The calling thread works too, then joins every other thread before any failure is rethrown.
    work();
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Why a list longer than its limit is refused, in English (the user reads
// it in Japanese, decodeErrorText).
std::string tooLongListReason(std::size_t count, std::size_t limit, std::string_view unit)
{
    return std::to_string(count) + " " + std::string(unit) + ", more than the " + std::to_string(limit)
           + " a document may hold";
}

template <class T>
Json recordArray(const std::vector<T>& items)
{
    return jsonwrite::array(items, [](const T& item) { return item.toJson(); });
}

// decodeInParallel on the text's scanned measures. The text is split into its
// measures and the rest (with an empty measure list), which are valid JSON
// together exactly when each piece is. Each piece is parsed on its own; any
// failure gives up, leaving the serial path to report it with its own
// position and path.
std::optional<ProjectDocument> decodeScanned(std::string_view bytes, const ScannedArray& measures,
                                             ProjectDocument::Time now)
{
    // Too many measures makes this give up; decode refuses that case earlier with its own message.
    if (measures.elements.size() > kMaxMeasures)
        return std::nullopt;
    try {
        // The rest is the text with the measure list emptied, parsed once without any measure in
        // it.
        const Json rest = Json::parse(measures.withoutArray(bytes));
        if (!rest.is_object())
            return std::nullopt;
        const auto emptied = rest.find("blocks");
        // The emptied list must be there as an empty array; anything else means the scan and the
        // parse disagree, and the serial path decides.
        if (emptied == rest.end() || !emptied->is_array() || !emptied->empty())
            return std::nullopt;
        // fromJson reads every field of the rest; the blocks it sees are empty and are replaced
        // below.
        ProjectDocument document = ProjectDocument::fromJson(rest, now);

        const std::vector<std::string_view>& elements = measures.elements;
        // One slot per measure lets the threads write without a lock; each index is written by
        // exactly one worker.
        std::vector<std::optional<MeasureBlock>> read(elements.size());
        parallelFor(elements.size(), [&](std::size_t i) {
            const std::string_view text = elements[i];
            read[i].emplace(MeasureBlock::fromJson(Json::parse(text.begin(), text.end())));
        });
        SharedList<MeasureBlock> blocks;
        blocks.reserve(read.size());
        // Every slot is filled here: a measure that failed threw out of parallelFor before this
        // loop.
        for (std::optional<MeasureBlock>& block : read)
            blocks.push_back(std::move(*block));
        document.blocks = std::move(blocks);
        return document;
    } catch (const nlohmann::json::exception&) {
        // Parse and decode failures alike return nothing, so the serial path can produce the error
        // the user sees.
        return std::nullopt;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

std::string iso8601Text(ProjectDocument::Time time)
{
    // Splitting into whole days and the time of day gives the UTC calendar date and the clock
    // time.
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss clock(time - days);
    char buffer[40];
    // Only whole seconds are written; hh_mm_ss keeps any fraction apart from seconds().
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<ProjectDocument::Time> parseIso8601(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Fixed layout: 19 characters of date and time, then a zone of at least one character, so 20
    // is the shortest text. The zone must start at 19, so fractional seconds are refused. A
    // lowercase 't' is accepted as the separator.
    if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month)
        || text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't')
        || !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':'
        || !digits(text, 17, 2, second))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // Example: "+09:30" gives 570 minutes and "-05:00" gives −300.
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // year_month_day::ok checks the day against its month and year; a second of 60 is let through.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Subtracting the offset turns local time into UTC: 10:00 at +01:00 becomes 09:00.
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute - offsetMinutes)
        + std::chrono::seconds(second);
}

Json ProjectDocument::toJson() const
{
    Json out = toJsonObject(true);
    // A non-finite number makes this throw a DecodeError with its path, where the library would
    // write null.
    requireFiniteNumbers(out);
    return out;
}

Json ProjectDocument::toJsonObject(bool withBlocks) const
{
    using namespace jsonwrite;
    // Keys in ascending order, so every add appends.
    ObjectBuilder b;
    b.add("blocks", [&] {
        Json out = Json::array();
        // Without blocks the array stays empty; encode finds that empty "blocks" text and splices
        // the measures into its place.
        if (!withBlocks)
            return out;
        out.get_ref<Json::array_t&>().reserve(blocks.size());
        for (const MeasureBlock& block : blocks)
            out.push_back(block.toJson());
        return out;
    }());
    b.add("bpm", bpm);
    b.addOptional("customRhythmPatterns", customRhythmPatterns, recordArray<RhythmPattern>);
    b.addOptional("defaultPercussionPatternName", defaultPercussionPatternName);
    b.addOptional("defaultRhythmGuitarPatternName", defaultRhythmGuitarPatternName);
    b.add("fretboardFrets", array(fretboardFrets));
    b.addOptional("guitar1AuditionPattern", guitar1AuditionPattern,
                  [](const SavedRhythmGuitarPattern& p) { return p.toJson(); });
    b.add("internalAudioEnabled", internalAudioEnabled);
    b.add("isLooping", isLooping);
    b.addOptional("isSectionLoopEnabled", isSectionLoopEnabled);
    b.addOptional("loopEndMeasure", loopEndMeasure);
    b.addOptional("loopStartMeasure", loopStartMeasure);
    b.add("masterVolume", masterVolume);
    b.add("projectName", projectName);
    b.add("recentChords", recordArray(recentChords));
    b.addOptional("rhythmStyle", rhythmStyle, [](RhythmStyle s) { return quillaro::toJson(s); });
    b.add("savedAt", iso8601Text(savedAt));
    b.addOptional("savedMelodyPatterns", savedMelodyPatterns, recordArray<SavedMelodyPattern>);
    b.addOptional("savedPercussionPatterns", savedPercussionPatterns, recordArray<SavedPercussionPattern>);
    b.addOptional("savedRhythmGuitarPatterns", savedRhythmGuitarPatterns, recordArray<SavedRhythmGuitarPattern>);
    b.add("selectedDestinationId", selectedDestinationId);
    b.add("selectedDestinationName", selectedDestinationName);
    b.add("selectedInsertLocation", selectedInsertLocation);
    b.add("tracks", recordArray(tracks));
    b.add("version", version);
    return b.build();
}

ProjectDocument ProjectDocument::fromJson(const Json& value, Time now)
{
    using namespace jsonread;
    // A top level that is not an object fails with the type it found.
    if (!value.is_object())
        fail(std::string("a project document must be an object, found ") + typeName(value));
    const ObjectReader r(value, "ProjectDocument");
    const auto integer64 = [](const Json& v) { return integer(v); };
    const auto date = [](const Json& v) {
        const std::string& t = rawText(v);
        auto parsed = parseIso8601(t);
        if (!parsed)
            fail("\"" + t + "\" is not an ISO 8601 date-time");
        return *parsed;
    };
    // records turns a reader of one element into a reader of an array of them.
    const auto records = [](auto read) { return [read](const Json& v) { return array(v, read); }; };
    // A list past its limit fails before any of its records is read.
    const auto boundedRecords = [](std::size_t limit, std::string_view unit, auto read) {
        return [=](const Json& v) {
            // The size is checked before array() runs, so an oversized list is refused without
            // reading any record.
            if (v.is_array() && v.size() > limit)
                fail(tooLongListReason(v.size(), limit, unit));
            return array(v, read);
        };
    };

    ProjectDocument d;
    // A missing key takes the default given with it.
    d.version = r.value("version", integer64, 1);
    d.projectName = r.value("projectName", text, std::string(untitledName));
    // A missing save time becomes `now`; a present one that does not parse fails the whole read.
    d.savedAt = r.value("savedAt", date, now);
    // A missing track list gets the default tracks; a present but empty one stays empty.
    if (auto tracks = r.optional("tracks", boundedRecords(kMaxTracks, "tracks", Track::fromJson)))
        d.tracks = std::move(*tracks);
    else
        d.tracks = defaultTracks();
    // Without a blocks key the document keeps the block list it was constructed with.
    if (auto blocks = r.optional("blocks", boundedRecords(kMaxMeasures, "measures", MeasureBlock::fromJson)))
        d.blocks = SharedList<MeasureBlock>(std::move(*blocks));
    // Tempo and volume are bounded here: the song plays with them.
    const double bpm = r.value("bpm", number, 120.0);
    // A non-finite tempo reads as 120; a finite one is clamped to minBpm…maxBpm.
    d.bpm = std::isfinite(bpm) ? std::clamp(bpm, ProjectDocument::minBpm, ProjectDocument::maxBpm) : 120.0;
    d.isLooping = r.value("isLooping", boolean, true);
    d.isSectionLoopEnabled = r.value("isSectionLoopEnabled", boolean, false);
    d.loopStartMeasure = r.value("loopStartMeasure", integer64, 0);
    d.loopEndMeasure = r.value("loopEndMeasure", integer64, 3);
    d.selectedInsertLocation = r.value("selectedInsertLocation", integer64, -1);
    d.rhythmStyle = r.value("rhythmStyle", rhythmStyleFromJson, RhythmStyle::straight4);
    // Each pattern is refused past the note limit and then validated before it is stored.
    d.guitar1AuditionPattern = r.optional("guitar1AuditionPattern", readValidatedPattern<SavedRhythmGuitarPattern>);
    d.customRhythmPatterns = r.value("customRhythmPatterns", records(readValidatedPattern<RhythmPattern>),
                                     std::vector<RhythmPattern>{});
    d.savedRhythmGuitarPatterns = r.value("savedRhythmGuitarPatterns",
                                          records(readValidatedPattern<SavedRhythmGuitarPattern>),
                                          std::vector<SavedRhythmGuitarPattern>{});
    d.defaultRhythmGuitarPatternName = r.optional("defaultRhythmGuitarPatternName", text);
    d.savedPercussionPatterns = r.value("savedPercussionPatterns", records(readValidatedPattern<SavedPercussionPattern>),
                                        std::vector<SavedPercussionPattern>{});
    d.defaultPercussionPatternName = r.optional("defaultPercussionPatternName", text);
    d.savedMelodyPatterns = r.value("savedMelodyPatterns", records(readValidatedPattern<SavedMelodyPattern>),
                                    std::vector<SavedMelodyPattern>{});
    // Fret values are read as plain integers; a missing list takes the six-entry default.
    d.fretboardFrets = r.value("fretboardFrets", records(integer64), std::vector<std::int64_t>{-1, 3, 2, 0, 1, 0});
    d.recentChords = r.value("recentChords", records(ChordPreset::fromJson), std::vector<ChordPreset>{});
    d.selectedDestinationId = r.value("selectedDestinationId", text, std::string());
    d.selectedDestinationName = r.value("selectedDestinationName", text, std::string());
    d.internalAudioEnabled = r.value("internalAudioEnabled", boolean, true);
    const float masterVolume = r.value("masterVolume", float32, 0.8f);
    // NaN reads as 0.8; any other value, infinities included, is clamped to 0…1.
    d.masterVolume = std::isnan(masterVolume) ? 0.8f : std::clamp(masterVolume, 0.0f, 1.0f);
    return d;
}

// The measures are most of a document: each is written on its own thread
// and spliced into the rest, giving the same text as one dump of the whole.
EncodedProjectDocument ProjectDocument::encode() const
{
    try {
        std::vector<std::string> measures(blocks.size());
        parallelFor(blocks.size(), [&](std::size_t i) {
            // Each measure is checked on its own thread. A failure gets its index and then
            // "blocks" prepended, so the message shows the same path a whole-document check would.
            Json json = blocks[i].toJson();
            try {
                requireFiniteNumbers(json);
            } catch (const DecodeError& error) {
                try {
                    jsonread::rethrowAtIndex(i, error);
                } catch (const DecodeError& inner) {
                    jsonread::rethrowIn("blocks", inner);
                }
            }
            // Dumped at the two-space indent and then shifted four spaces, matching the depth a
            // single dump would give it.
            measures[i] = indented(json.dump(2), kMeasureIndent);
        });
        Json rest = toJsonObject(false);
        requireFiniteNumbers(rest);
        // With withBlocks false the text holds the empty array once; it is the first member
        // because keys are sorted.
        std::string text = rest.dump(2);
        // "blocks" sorts first, so its empty array is the first member.
        static constexpr std::string_view emptyBlocks = "\"blocks\": []";
        // Not finding the placeholder turns into an error result, not a throw.
        const std::size_t at = text.find(emptyBlocks);
        if (at == std::string::npos)
            return {{}, "the document cannot be written: no measure list"};
        // With no measures the empty array already matches what one dump of the whole would write.
        if (!measures.empty()) {
            // The extra 32 bytes cover the key, brackets and newlines added around the measures;
            // each measure adds its comma and newline.
            std::size_t size = text.size() + 32;
            for (const std::string& m : measures)
                size += m.size() + 2;
            std::string whole;
            whole.reserve(size);
            whole.append(text, 0, at);
            // Rebuilds what a single dump writes: opening bracket and newline, one element per
            // line joined by ",\n", then the closing bracket at the member's two-space indent.
            whole += "\"blocks\": [\n";
            for (std::size_t i = 0; i < measures.size(); ++i) {
                if (i > 0)
                    whole += ",\n";
                whole += measures[i];
            }
            whole += "\n  ]";
            whole.append(text, at + emptyBlocks.size());
            text = std::move(whole);
        }
        return {std::move(text), {}};
    } catch (const DecodeError& error) {
        // Errors come back as a message beside an empty text; nothing is thrown to the caller.
        return {{}, std::string("the document cannot be written: ") + error.what()};
    } catch (const nlohmann::json::exception& error) {
        return {{}, std::string("the document cannot be written: ") + error.what()};
    }
}

DecodedProjectDocument ProjectDocument::decode(std::string_view bytes, Time now)
{
    // A measure list past the limit is refused before anything is parsed.
    const std::optional<ScannedArray> measures = scanTopLevelArray(bytes, "blocks");
    // The scan counts elements without parsing them, so an oversized file is refused before any
    // parse. The error fills both the user text and the raw reason.
    if (measures && measures->elements.size() > kMaxMeasures) {
        const DecodeError error(tooLongListReason(measures->elements.size(), kMaxMeasures, "measures"));
        return {std::nullopt, decodeErrorText(error), error.what()};
    }
    // Below 32 measures, or when the scan finds no list, a single serial parse is used.
    if (measures && measures->elements.size() >= kParallelDecodeMinimum) {
        // A failed parallel decode falls through to the serial path, which parses again and
        // reports the error.
        if (std::optional<ProjectDocument> document = decodeScanned(bytes, *measures, now))
            return {std::move(document), {}, {}};
    }
    return decodeSerially(bytes, now);
}

DecodedProjectDocument ProjectDocument::decodeSerially(std::string_view bytes, Time now)
{
    Json json;
    try {
        json = Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        // A syntax error, or a number too large for a double.
        std::string text = jsonSyntaxErrorText(bytes);
        // jsonSyntaxErrorText gives the user's message; when it is empty, the library's own
        // message is shown.
        return {std::nullopt, text.empty() ? std::string(error.what()) : std::move(text), error.what()};
    }
    try {
        // Decode errors become the user text from decodeErrorText plus the raw reason.
        return {fromJson(json, now), {}, {}};
    } catch (const DecodeError& error) {
        return {std::nullopt, decodeErrorText(error), error.what()};
    }
}

std::optional<ProjectDocument> ProjectDocument::decodeInParallel(std::string_view bytes, Time now,
                                                                 std::size_t minimumMeasures)
{
    const std::optional<ScannedArray> measures = scanTopLevelArray(bytes, "blocks");
    // Returns nothing when no list is found or it is shorter than minimumMeasures, leaving the
    // choice of path to the caller.
    if (!measures || measures->elements.size() < minimumMeasures)
        return std::nullopt;
    return decodeScanned(bytes, *measures, now);
}

} // namespace quillaro
