#pragma once

// The note events of a measure, generated from its chord and step-grid parts.
// Events are laid out over a full four-beat measure whatever its length
// divisor; players cut shortened measures with clippedEvents (SongPositions.h).
// Every generated event gets a fresh id; notes and velocities stay within 0...127.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/MeasureBlock.h"
#include "core/RhythmStyle.h"
#include "core/SavedRhythmGuitarPattern.h"
#include "core/Track.h"

namespace quillaro {

/// One hit of a Guitar1 strum style: every chord note starts at `start` beats.
struct StrumHit {
    double start;
    double length;
    std::uint8_t velocity;
};

/// The fixed hit list of a strum style.
std::span<const StrumHit> strumHits(RhythmStyle style);

/// Velocity of a rhythm-guitar stroke by role.
std::uint8_t rhythmGuitarVelocity(RhythmGuitarRole role);

/// The pitches each rhythm-guitar role sounds for one chord (at most three each).
struct RhythmGuitarPitches {
    std::vector<std::uint8_t> chordHigh;
    std::vector<std::uint8_t> chordLow;
    std::vector<std::uint8_t> bassHigh;
    std::vector<std::uint8_t> bassLow;

    const std::vector<std::uint8_t>& forRole(RhythmGuitarRole role) const;
    bool operator==(const RhythmGuitarPitches&) const = default;
};

/// Splits chord notes (sorted high to low) into the four role pitch sets.
RhythmGuitarPitches resolveRhythmGuitarPitches(const std::vector<std::uint8_t>& chordNotes);

/// Guitar1: the chord struck by the audition pattern when one is given (through
/// the rhythm-guitar generator), else by the hits of `style`.
std::vector<NoteEvent> generateGuitarEvents(const std::vector<std::uint8_t>& chordNotes,
                                            RhythmStyle style,
                                            const SavedRhythmGuitarPattern* auditionPattern);

/// The melody of a measure (`guitar2Subdivisions`, `guitar2Notes`).
std::vector<NoteEvent> generateGuitar2Events(const MeasureBlock& block);

/// Rhythm-guitar strokes whose pitches come from the chord.
std::vector<NoteEvent> generateRhythmGuitarEvents(const std::vector<std::uint8_t>& chordNotes,
                                                  std::int64_t subdivisions,
                                                  const std::vector<RhythmGuitarNote>& rhythmNotes);

/// Percussion hits whose notes and velocities come from the kit.
std::vector<NoteEvent> generatePercussionEvents(std::int64_t subdivisions,
                                                const std::vector<PercussionNote>& percussionNotes,
                                                InternalInstrument instrument);

using EventsByTrack = decltype(MeasureBlock::eventsByTrack);

/// What generation needs besides the measure: the part tracks (by position in
/// the track list) and the model-wide Guitar1 strum and percussion kit.
struct ArrangementContext {
    std::optional<Uuid> guitar1TrackId;    // track 0
    std::optional<Uuid> guitar2TrackId;    // track 1
    std::optional<Uuid> syncTrackId;       // track 2, the rhythm guitar
    std::optional<Uuid> percussionTrackId; // track 3
    InternalInstrument percussionTrackInstrument = InternalInstrument::pandeiro;
    RhythmStyle rhythmStyle = RhythmStyle::straight4;
    /// While present, Guitar1 follows it and `rhythmStyle` is ignored. Not owned:
    /// must outlive the context.
    const SavedRhythmGuitarPattern* guitar1AuditionPattern = nullptr;

    static ArrangementContext make(const std::vector<Track>& tracks, RhythmStyle rhythmStyle,
                                   const SavedRhythmGuitarPattern* guitar1AuditionPattern);
};

/// The id of the track at `index` of the list, absent when there is none.
std::optional<Uuid> partTrackId(const std::vector<Track>& tracks, std::size_t index);

/// The kit of the percussion track: the fourth track's instrument when it is a
/// kit, else pandeiro (also with fewer than four tracks).
InternalInstrument percussionTrackInstrument(const std::vector<Track>& tracks);

/// The kit a measure plays: its own instrument when it has one (kit or not),
/// else the percussion track's.
InternalInstrument generationPercussionInstrument(const MeasureBlock& block,
                                                  InternalInstrument trackInstrument);

/// The kit a measure shows: its own instrument when it is a kit, else the
/// percussion track's.
InternalInstrument shownPercussionInstrument(const MeasureBlock& block,
                                             InternalInstrument trackInstrument);

/// The whole events map of one measure: one entry per existing part track
/// (present even when empty), every other entry dropped.
EventsByTrack generateArrangements(const MeasureBlock& block,
                                                 const ArrangementContext& context);

/// Replaces the measure's events with `generateArrangements`.
void regenerateArrangements(MeasureBlock& block, const ArrangementContext& context);
/// Replaces only the Guitar1 entry (nothing without a Guitar1 track).
void regenerateGuitar1Arrangement(MeasureBlock& block, const ArrangementContext& context);
/// Replaces only the percussion entry (nothing without a percussion track).
void regeneratePercussionArrangement(MeasureBlock& block, const ArrangementContext& context);

/// The name of the Guitar1 strum in force: the audition pattern's name when
/// present, else the style's stored name.
std::string guitar1ActiveRhythmLabel(RhythmStyle style,
                                     const SavedRhythmGuitarPattern* auditionPattern);

} // namespace quillaro
