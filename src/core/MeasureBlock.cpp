/*
 * Converts one measure between its JSON form and a MeasureBlock, and derives its length values.
 * fromJson reads each key through an ObjectReader and applies defaults, list limits and clamps. It
 * repairs the stored base fret against the frets, fills a MeasureBlockInit and hands it to the
 * constructor, which supplies the remaining defaults and clamps. Notes outside the largest step
 * grid are then dropped. toJson writes every field back with an ObjectBuilder and leaves out
 * optional fields that are absent. The length helpers all work from lengthDivisor clamped to 1…5.
 */
#include "core/MeasureBlock.h"

#include <algorithm>
#include <limits>

#include "core/FretboardTheory.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/StepGridEdits.h"

namespace quillaro {

namespace {

// The bounds for every step grid: stored subdivisions are clamped into 2…32, and a note's step
// must lie below 32 for the note to be kept.
constexpr std::int64_t kMinSubdivisions = 2;
constexpr std::int64_t kMaxSubdivisions = 32;

std::int64_t clampSubdivisions(std::int64_t value)
{
    return std::clamp(value, kMinSubdivisions, kMaxSubdivisions);
}

std::int64_t clampLengthDivisor(std::int64_t value)
{
    // The divisor is held to 1…5, so a measure's length runs from 1/1 to 1/5.
    return std::clamp<std::int64_t>(value, 1, 5);
}

} // namespace

std::int64_t MeasureBlock::repairedBaseFret(const std::vector<int>& frets, std::optional<std::int64_t> stored)
{
    // The lowest positive fret, or 1; returned whenever the stored value is missing or out of
    // place.
    const std::int64_t computed = MeasureBlock::baseFretFromFrets(frets);
    if (!stored)
        return computed;
    // Only positive frets count; 0 and negatives add nothing to lowest or highest.
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    std::int64_t highest = 0;
    for (int f : frets) {
        if (f > 0) {
            lowest = std::min<std::int64_t>(lowest, f);
            highest = std::max<std::int64_t>(highest, f);
        }
    }
    // With no fretted string the stored value is ignored; computed is 1 here as well.
    if (highest == 0)
        return 1;
    // Take frets {0,3,5,5,4,3} (lowest 3, highest 5, computed 3). A stored 3 or 1 is kept. A
    // stored 2 (one below lowest) or 4 (above lowest) gives 3. A stored 0, more than four below
    // the highest, also gives 3.
    const std::int64_t s = *stored;
    // Written so that no step overflows for any stored value.
    if (lowest - 1 == s || lowest < s)
        return computed;
    if (s < highest - 4)
        return computed;
    // A kept value below 1 (only 0…-3 get here) also falls back to the lowest
    // fretted fret: the rest of the program counts on a base fret of at least
    // 1, and raising it to 1 instead would not read back the same.
    return s < 1 ? computed : s;
}

namespace {

// Drops the notes on no step of the largest grid: no edit puts one there.
// Notes past the measure's own grid stay (a grid shrunk after they were
// placed keeps them); the generators play only what lies inside it.
template <class Note>
void dropNotesOffEveryGrid(std::vector<Note>& notes)
{
    // For example, a note on step 12 of an 8-step grid stays, while steps −1 and 32 are dropped.
    std::erase_if(notes, [](const Note& n) { return n.stepIndex < 0 || n.stepIndex >= kMaxSubdivisions; });
}

// The most entries guitarNotes may hold.
constexpr std::size_t kStrings = 6;
// The events generated for one track of a measure: a rhythm-guitar stroke
// sounds at most three notes, every other note one.
constexpr std::size_t kMaxEventsPerTrack = 3 * stepgrid::kMaxNotes;

// Reads a list of at most `limit` entries; a longer one fails the read (and
// with it the whole document) before any entry is read. The edits never make
// a longer one.
template <class Read>
auto atMost(std::size_t limit, Read read)
{
    // Captures by value so that the returned reader outlives its caller's locals. A non-array
    // passes the check and is left to read, which reports the type.
    return [limit, read](const nlohmann::json& v) {
        if (v.is_array() && v.size() > limit)
            jsonread::fail(std::to_string(v.size()) + " entries, more than the " + std::to_string(limit) + " allowed");
        return read(v);
    };
}

std::int64_t readInteger(const nlohmann::json& v)
{
    // A one-argument wrapper: default arguments are not part of integer's type, so integer itself
    // cannot be passed where a reader takes one Json.
    return jsonread::integer(v);
}

std::vector<bool> readBoolArray(const nlohmann::json& v)
{
    const auto read = [](const nlohmann::json& list) { return jsonread::array(list, jsonread::boolean); };
    // A step array longer than the largest grid fails.
    return atMost(static_cast<std::size_t>(kMaxSubdivisions), read)(v);
}

std::vector<NoteEvent> readEvents(const nlohmann::json& v)
{
    const auto read = [](const nlohmann::json& list) { return jsonread::array(list, NoteEvent::fromJson); };
    return atMost(kMaxEventsPerTrack, read)(v);
}

// A part's notes: at most stepgrid::kMaxNotes.
template <class Note>
std::vector<Note> readNotes(const nlohmann::json& v)
{
    const auto read = [](const nlohmann::json& list) { return jsonread::array(list, Note::fromJson); };
    return atMost(stepgrid::kMaxNotes, read)(v);
}

} // namespace

const std::vector<bool>& MeasureBlock::defaultRhythmBassSteps()
{
    // Shared statics, built once and returned by reference. The bass pattern marks steps 0 and 4
    // of eight; the chord pattern marks every even step.
    static const std::vector<bool> steps{true, false, false, false, true, false, false, false};
    return steps;
}

const std::vector<bool>& MeasureBlock::defaultRhythmChordSteps()
{
    static const std::vector<bool> steps{true, false, true, false, true, false, true, false};
    return steps;
}

std::vector<RhythmGuitarNote> MeasureBlock::defaultRhythmGuitarNotes()
{
    // Unlike the step patterns, this list is built anew on each call, with note ids from
    // Uuid::random.
    return {
        RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1),
        RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordHigh, 2, 1),
        RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassHigh, 4, 1),
        RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordHigh, 6, 1),
    };
}

// Fills in defaults for any of the three rhythm fields left empty and raises baseFret to at least
// 1. It clamps percussionSubdivisions and lengthDivisor. The guitar2 and rhythm grid sizes are
// taken as given; fromJson clamps those itself.
MeasureBlock::MeasureBlock(MeasureBlockInit init)
    : id(init.id),
      chordName(std::move(init.chordName)),
      guitarFrets(std::move(init.guitarFrets)),
      guitarNotes(std::move(init.guitarNotes)),
      baseFret(std::max<std::int64_t>(init.baseFret, 1)),
      guitar2Subdivisions(init.guitar2Subdivisions),
      guitar2Notes(std::move(init.guitar2Notes)),
      guitar2PatternName(std::move(init.guitar2PatternName)),
      guitar2DisplayPitch(init.guitar2DisplayPitch),
      isGuitar2Muted(init.isGuitar2Muted),
      rhythmSubdivisions(init.rhythmSubdivisions),
      rhythmBassSteps(init.rhythmBassSteps ? std::move(*init.rhythmBassSteps) : defaultRhythmBassSteps()),
      rhythmChordSteps(init.rhythmChordSteps ? std::move(*init.rhythmChordSteps) : defaultRhythmChordSteps()),
      rhythmGuitarNotes(init.rhythmGuitarNotes ? std::move(*init.rhythmGuitarNotes) : defaultRhythmGuitarNotes()),
      rhythmGuitarPatternName(std::move(init.rhythmGuitarPatternName)),
      isRhythmMuted(init.isRhythmMuted),
      percussionSubdivisions(clampSubdivisions(init.percussionSubdivisions)),
      percussionNotes(init.percussionNotes ? std::move(*init.percussionNotes) : std::vector<PercussionNote>{}),
      percussionPatternName(std::move(init.percussionPatternName)),
      percussionInstrument(init.percussionInstrument),
      isPercussionMuted(init.isPercussionMuted),
      eventsByTrack(std::move(init.eventsByTrack)),
      chordByTrack(std::move(init.chordByTrack)),
      lengthDivisor(clampLengthDivisor(init.lengthDivisor))
{
}

int MeasureBlock::clampedLengthDivisor() const
{
    // Clamps again, so whatever lengthDivisor holds maps into 1…5.
    return static_cast<int>(clampLengthDivisor(lengthDivisor));
}

double MeasureBlock::durationBeats() const
{
    // Four beats divided by the divisor: 2 gives 2.0, 5 gives 0.8.
    return 4.0 / clampedLengthDivisor();
}

double MeasureBlock::activeFraction() const
{
    // For example, a divisor of 4 gives 0.25.
    return 1.0 / clampedLengthDivisor();
}

std::string MeasureBlock::lengthLabel() const
{
    // Tests the raw field, so 1, 0 and negatives all label "1", while 7 is clamped and labels
    // "1/5".
    if (lengthDivisor < 2)
        return "1";
    return "1/" + std::to_string(clampedLengthDivisor());
}

bool MeasureBlock::isTrackMutedInMeasure(int trackIndex) const
{
    // Track 0 and any index outside 1…3 are never muted by the measure.
    switch (trackIndex) {
    case 1:
        return isGuitar2Muted;
    case 2:
        return isRhythmMuted;
    case 3:
        return isPercussionMuted;
    default:
        return false;
    }
}

std::int64_t MeasureBlock::baseFretFromFrets(const std::vector<int>& frets)
{
    // For example, {-1, 0, 5, 7} gives 5, and frets that are all 0 or below give 1.
    int lowest = 0;
    for (int f : frets) {
        if (f > 0 && (lowest == 0 || f < lowest))
            lowest = f;
    }
    return std::max(lowest, 1);
}

// percussionInstrument is written through quillaro::toJson because inside the member toJson an
// unqualified call would find the member, not the namespace-level function.
nlohmann::json MeasureBlock::toJson() const
{
    using namespace jsonwrite;
    // One generic lambda serves every note type that has toJson.
    auto noteJson = [](const auto& note) { return note.toJson(); };
    // Keys are added in ascending byte order, so each emplace_hint at the end appends in constant
    // time; another order gives the same object but loses that.
    return ObjectBuilder()
        .add("baseFret", baseFret)
        .add("chordByTrack", alternatingMap(chordByTrack, [](const std::string& chord) { return Json(chord); }))
        .add("chordName", chordName)
        .add("eventsByTrack", alternatingMap(eventsByTrack, [&](const std::vector<NoteEvent>& events) {
                 return array(events, noteJson);
             }))
        .addOptional("guitar2DisplayPitch", guitar2DisplayPitch)
        .add("guitar2Notes", array(guitar2Notes, noteJson))
        .addOptional("guitar2PatternName", guitar2PatternName)
        .add("guitar2Subdivisions", guitar2Subdivisions)
        .add("guitarFrets", array(guitarFrets))
        .add("guitarNotes", array(guitarNotes))
        .add("id", uuid(id))
        .add("isGuitar2Muted", isGuitar2Muted)
        .add("isPercussionMuted", isPercussionMuted)
        .add("isRhythmMuted", isRhythmMuted)
        .add("lengthDivisor", lengthDivisor)
        .addOptional("percussionInstrument", percussionInstrument,
                     [](InternalInstrument i) { return quillaro::toJson(i); })
        .add("percussionNotes", array(percussionNotes, noteJson))
        .addOptional("percussionPatternName", percussionPatternName)
        .add("percussionSubdivisions", percussionSubdivisions)
        .add("rhythmBassSteps", array(rhythmBassSteps))
        .add("rhythmChordSteps", array(rhythmChordSteps))
        .add("rhythmGuitarNotes", array(rhythmGuitarNotes, noteJson))
        .addOptional("rhythmGuitarPatternName", rhythmGuitarPatternName)
        .add("rhythmSubdivisions", rhythmSubdivisions)
        .build();
}

MeasureBlock MeasureBlock::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    // Every error raised through r carries the prefix "MeasureBlock.<key>".
    ObjectReader r(value, "MeasureBlock");

    MeasureBlockInit init;
    init.id = r.required("id", uuid);
    init.chordName = r.required("chordName", text);
    // The frets are read and bounded first, because the base-fret repair below works from them.
    const std::vector<int> frets =
        FretboardTheory::boundedFrets(r.required("guitarFrets", [](const Json& v) { return array(v, readInteger); }));
    // At most six entries, each 0…255.
    init.guitarNotes = r.required("guitarNotes", atMost(kStrings, [](const Json& v) { return array(v, uint8); }));
    // A missing or null baseFret takes the computed value.
    init.baseFret = MeasureBlock::repairedBaseFret(frets, r.optional("baseFret", readInteger));
    init.guitarFrets = frets;

    // Missing grid sizes default to 8 for guitar2 and rhythm and to 12 for percussion; stored ones
    // are clamped into 2…32.
    init.guitar2Subdivisions = clampSubdivisions(r.value("guitar2Subdivisions", readInteger, 8));
    init.guitar2Notes = r.value("guitar2Notes", readNotes<Guitar2Note>, std::vector<Guitar2Note>{});
    init.guitar2PatternName = r.optional("guitar2PatternName", text);
    init.guitar2DisplayPitch = r.optional("guitar2DisplayPitch", uint8);
    init.isGuitar2Muted = r.value("isGuitar2Muted", boolean, false);

    init.rhythmSubdivisions = clampSubdivisions(r.value("rhythmSubdivisions", readInteger, 8));
    // The fallback is a copy of the shared default.
    init.rhythmBassSteps = r.value("rhythmBassSteps", readBoolArray, defaultRhythmBassSteps());
    init.rhythmChordSteps = r.value("rhythmChordSteps", readBoolArray, defaultRhythmChordSteps());
    // Left empty when missing, so the constructor supplies new default notes.
    init.rhythmGuitarNotes = r.optional("rhythmGuitarNotes", readNotes<RhythmGuitarNote>);
    init.rhythmGuitarPatternName = r.optional("rhythmGuitarPatternName", text);
    init.isRhythmMuted = r.value("isRhythmMuted", boolean, false);

    init.percussionSubdivisions = clampSubdivisions(r.value("percussionSubdivisions", readInteger, 12));
    init.percussionNotes = r.value("percussionNotes", readNotes<PercussionNote>, std::vector<PercussionNote>{});
    init.percussionPatternName = r.optional("percussionPatternName", text);
    init.percussionInstrument = r.optional("percussionInstrument", internalInstrumentFromJson);
    init.isPercussionMuted = r.value("isPercussionMuted", boolean, false);

    // Each value is a list of at most kMaxEventsPerTrack events under a UUID key; a repeated key
    // keeps its later list.
    init.eventsByTrack = r.value("eventsByTrack", [](const Json& v) {
        return alternatingMap<Uuid>(v, uuid, readEvents);
    }, std::map<Uuid, std::vector<NoteEvent>>{});
    init.chordByTrack = r.value("chordByTrack", [](const Json& v) {
        return alternatingMap<Uuid>(v, uuid, text);
    }, std::map<Uuid, std::string>{});
    // Not clamped here; the constructor clamps it into 1…5.
    init.lengthDivisor = r.value("lengthDivisor", readInteger, 1);

    MeasureBlock block(std::move(init));
    // Runs after construction, so default rhythm-guitar notes pass the same filter.
    dropNotesOffEveryGrid(block.guitar2Notes);
    dropNotesOffEveryGrid(block.rhythmGuitarNotes);
    dropNotesOffEveryGrid(block.percussionNotes);
    return block;
}

} // namespace quillaro
