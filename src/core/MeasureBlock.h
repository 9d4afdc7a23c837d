#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Guitar2Note.h"
#include "core/InternalInstrument.h"
#include "core/NoteEvent.h"
#include "core/PercussionNote.h"
#include "core/RhythmGuitarNote.h"
#include "core/Uuid.h"

namespace quillaro {

// The fields of a measure as given to its constructor, in declaration order.
// Fields that may be passed absent are optional.
struct MeasureBlockInit {
    Uuid id{};
    std::string chordName{};
    std::vector<int> guitarFrets{};
    std::vector<std::uint8_t> guitarNotes{};
    std::int64_t baseFret = 1;
    std::int64_t guitar2Subdivisions = 8;
    std::vector<Guitar2Note> guitar2Notes{};
    std::optional<std::string> guitar2PatternName{};
    std::optional<std::uint8_t> guitar2DisplayPitch{};
    bool isGuitar2Muted = false;
    std::int64_t rhythmSubdivisions = 8;
    std::optional<std::vector<bool>> rhythmBassSteps{};
    std::optional<std::vector<bool>> rhythmChordSteps{};
    std::optional<std::vector<RhythmGuitarNote>> rhythmGuitarNotes{};
    std::optional<std::string> rhythmGuitarPatternName{};
    bool isRhythmMuted = false;
    std::int64_t percussionSubdivisions = 12;
    std::optional<std::vector<PercussionNote>> percussionNotes{};
    std::optional<std::string> percussionPatternName{};
    std::optional<InternalInstrument> percussionInstrument{};
    bool isPercussionMuted = false;
    std::map<Uuid, std::vector<NoteEvent>> eventsByTrack{};
    std::map<Uuid, std::string> chordByTrack{};
    std::int64_t lengthDivisor = 1;
};

// One measure of the song: its chord, the three step-grid parts, the
// generated events per track and its length. A plain value: copies are
// independent and equality compares every field.
struct MeasureBlock {
    // Default bass and chord flags of the bass-and-chord step grid.
    static const std::vector<bool>& defaultRhythmBassSteps();
    static const std::vector<bool>& defaultRhythmChordSteps();
    // The four default strokes (bassLow 0, chordHigh 2, bassHigh 4, chordHigh 6),
    // each with a fresh id.
    static std::vector<RhythmGuitarNote> defaultRhythmGuitarNotes();

    Uuid id;
    std::string chordName;
    // One fret per string, low E first; -1 muted, 0 open.
    std::vector<int> guitarFrets;
    // The notes the chord position sounds, one per unmuted string from low E up.
    std::vector<std::uint8_t> guitarNotes;
    std::int64_t baseFret = 1;
    std::int64_t guitar2Subdivisions = 8;
    std::vector<Guitar2Note> guitar2Notes;
    std::optional<std::string> guitar2PatternName;
    std::optional<std::uint8_t> guitar2DisplayPitch;
    bool isGuitar2Muted = false;
    std::int64_t rhythmSubdivisions = 8;
    std::vector<bool> rhythmBassSteps;
    std::vector<bool> rhythmChordSteps;
    std::vector<RhythmGuitarNote> rhythmGuitarNotes;
    std::optional<std::string> rhythmGuitarPatternName;
    bool isRhythmMuted = false;
    std::int64_t percussionSubdivisions = 12;
    std::vector<PercussionNote> percussionNotes;
    std::optional<std::string> percussionPatternName;
    std::optional<InternalInstrument> percussionInstrument;
    bool isPercussionMuted = false;
    // Generated note events per track id; beats from the start of this measure.
    std::map<Uuid, std::vector<NoteEvent>> eventsByTrack;
    // Per-track chord name, or "休符" where that track rests.
    std::map<Uuid, std::string> chordByTrack;
    std::int64_t lengthDivisor = 1;

    // Keeps baseFret at 1 or more, percussionSubdivisions within 2…32 and
    // lengthDivisor within 1…5; fills absent flag lists and rhythm notes with
    // the defaults and absent percussion notes with an empty list.
    explicit MeasureBlock(MeasureBlockInit init);

    friend bool operator==(const MeasureBlock&, const MeasureBlock&) = default;

    // lengthDivisor within 1…5.
    int clampedLengthDivisor() const;
    // 4 / clampedLengthDivisor beats.
    double durationBeats() const;
    // 1 / clampedLengthDivisor.
    double activeFraction() const;
    // "1", or "1/2" … "1/5".
    std::string lengthLabel() const;
    // The per-measure mute of the part at `trackIndex` (1 melody, 2 rhythm,
    // 3 percussion); false for every other index.
    bool isTrackMutedInMeasure(int trackIndex) const;

    // The smallest fret above 0, at least 1; 1 when no string is fretted.
    static std::int64_t baseFretFromFrets(const std::vector<int>& frets);
    // The stored base fret stays when the fretted notes lie within it and four
    // frets above and the lowest is not exactly one above it; otherwise the
    // base fret falls back to the lowest fretted fret (1 when none is fretted).
    static std::int64_t repairedBaseFret(const std::vector<int>& frets, std::optional<std::int64_t> stored);

    nlohmann::json toJson() const;
    // Reads a measure from outside input. Beyond the record's own defaults and
    // base-fret repair, the reader bounds what later arithmetic relies on: the
    // frets become exactly six, each within -1…24; the three step grids are kept
    // within 2…32; notes on no step of the largest grid are dropped, while
    // notes past their own grid stay. A list longer than any edit makes (six
    // chord notes, 32 flags, stepgrid::kMaxNotes notes a part, three events a
    // note) fails the read.
    // Throws DecodeError.
    static MeasureBlock fromJson(const nlohmann::json& value);
};

} // namespace quillaro
