/*
 * Turns a measure's chord and step grids into playable note events, one list per part track.
 * ArrangementContext::make finds the four part tracks by their position in the track list and
 * resolves the percussion kit. generateArrangements then sends each existing part to its
 * generator. Guitar1 strikes the whole chord by a strum style or an audition pattern, Guitar2
 * plays its melody grid, the sync track maps strokes to chord-note roles, and percussion maps hits
 * through the kit. Each grid spreads four beats over its subdivisions, and makeEvent clamps bytes
 * and assigns fresh ids. The regenerate functions store the results in the measure's
 * eventsByTrack, either all entries or one.
 */
#include "core/NoteEventGeneration.h"

#include <algorithm>
#include <functional>

namespace quillaro {

namespace {

constexpr std::uint8_t kMaxMidi = 127;

// Clamps to the MIDI range, e.g. 130 becomes 127.
std::uint8_t midiByte(std::uint8_t value) { return std::min(value, kMaxMidi); }

NoteEvent makeEvent(std::uint8_t note, std::uint8_t velocity, double start, double duration)
{
    // A new random id on every call means regenerated events never compare equal to earlier ones,
    // even when pitch and timing match.
    return NoteEvent(Uuid::random(), midiByte(note), midiByte(velocity), start, duration);
}

// Sounding length of a melody note or rhythm-guitar stroke: 0.95 of the written
// length, at least 0.1 beat.
double stepGridLength(std::int64_t durationSteps, double step)
{
    // Example: 8 subdivisions give a step of 0.5 beat, so 2 steps sound 2 × 0.5 × 0.95 = 0.95
    // beat. Zero or negative steps fall to 0.1.
    return std::max(static_cast<double>(durationSteps) * step * 0.95, 0.1);
}

// Fields are start beat, length and velocity. Each length is a little shorter than the gap to the
// next hit, e.g. 0.85 for hits one beat apart, so strums do not overlap.
constexpr StrumHit kWhole[] = {{0, 3.85, 92}};
constexpr StrumHit kStraight4[] = {{0, 0.85, 95}, {1, 0.85, 80}, {2, 0.85, 90}, {3, 0.85, 80}};
constexpr StrumHit kStraight8[] = {{0, 0.42, 95},   {0.5, 0.42, 70}, {1, 0.42, 85},
                                   {1.5, 0.42, 70}, {2, 0.42, 90},   {2.5, 0.42, 70},
                                   {3, 0.42, 85},   {3.5, 0.42, 70}};
constexpr StrumHit kSyncopated[] = {{0, 0.9, 95},    {1, 0.9, 75},   {2, 0.45, 90},
                                    {2.5, 0.45, 70}, {3, 0.45, 85}, {3.5, 0.45, 75}};

std::vector<NoteEvent> percussionEventsOf(const MeasureBlock& block,
                                          const ArrangementContext& context)
{
    // Uses the measure's own instrument when it has one, else the track kit.
    return generatePercussionEvents(
        block.percussionSubdivisions, block.percussionNotes,
        generationPercussionInstrument(block, context.percussionTrackInstrument));
}

std::vector<NoteEvent> guitar1EventsOf(const MeasureBlock& block,
                                       const ArrangementContext& context)
{
    return generateGuitarEvents(block.guitarNotes, context.rhythmStyle,
                                context.guitar1AuditionPattern);
}

} // namespace

std::span<const StrumHit> strumHits(RhythmStyle style)
{
    switch (style) {
    case RhythmStyle::whole:
        return kWhole;
    case RhythmStyle::straight4:
        return kStraight4;
    case RhythmStyle::straight8:
        return kStraight8;
    case RhythmStyle::syncopated:
        return kSyncopated;
    }
    // Reached only for a value outside the listed enumerators.
    return kStraight4;
}

std::uint8_t rhythmGuitarVelocity(RhythmGuitarRole role)
{
    switch (role) {
    case RhythmGuitarRole::bassLow:
        return 100;
    case RhythmGuitarRole::bassHigh:
        return 95;
    case RhythmGuitarRole::chordLow:
        return 85;
    case RhythmGuitarRole::chordHigh:
        return 90;
    }
    return 90;
}

const std::vector<std::uint8_t>& RhythmGuitarPitches::forRole(RhythmGuitarRole role) const
{
    switch (role) {
    case RhythmGuitarRole::bassLow:
        return bassLow;
    case RhythmGuitarRole::bassHigh:
        return bassHigh;
    case RhythmGuitarRole::chordLow:
        return chordLow;
    case RhythmGuitarRole::chordHigh:
        break;
    }
    return chordHigh;
}

RhythmGuitarPitches resolveRhythmGuitarPitches(const std::vector<std::uint8_t>& chordNotes)
{
    // Values are clamped before sorting, so the ranking uses clamped pitches. Index 0 is the
    // highest note.
    std::vector<std::uint8_t> s(chordNotes.size());
    std::transform(chordNotes.begin(), chordNotes.end(), s.begin(), midiByte);
    std::sort(s.begin(), s.end(), std::greater<>());
    const size_t n = s.size();
    const auto range = [&s](size_t from, size_t to) {
        return std::vector<std::uint8_t>(s.begin() + static_cast<std::ptrdiff_t>(from),
                                         s.begin() + static_cast<std::ptrdiff_t>(to));
    };

    RhythmGuitarPitches p;
    if (n == 0)
        return p;
    // Chord roles: the two or three highest notes; from five notes on the low
    // chord role is shifted one string down.
    const size_t chordCount = n <= 2 ? n : (n == 3 ? 2 : 3);
    p.chordHigh = range(0, chordCount);
    p.chordLow = n >= 5 ? range(1, 4) : p.chordHigh;
    // From seven notes on, the bass indices stay at 4 and 5, so notes below s5 sound in no role.
    if (n >= 3) {
        const size_t bass = n >= 6 ? 4 : n - 1;
        p.bassHigh = range(bass, bass + 1);
        p.bassLow = n >= 6 ? range(5, 6) : p.bassHigh;
    }
    return p;
}

std::vector<NoteEvent> generateGuitarEvents(const std::vector<std::uint8_t>& chordNotes,
                                            RhythmStyle style,
                                            const SavedRhythmGuitarPattern* auditionPattern)
{
    // An empty chord yields nothing even when an audition pattern is given.
    if (chordNotes.empty())
        return {};
    // The pattern's own subdivisions and strokes are used, and `style` plays no part.
    if (auditionPattern)
        return generateRhythmGuitarEvents(chordNotes, auditionPattern->subdivisions,
                                          auditionPattern->notes);
    const auto hits = strumHits(style);
    std::vector<NoteEvent> out;
    // Every chord note sounds on every hit, e.g. straight8 with six notes gives 48 events.
    out.reserve(hits.size() * chordNotes.size());
    for (const StrumHit& hit : hits)
        for (std::uint8_t note : chordNotes)
            out.push_back(makeEvent(note, hit.velocity, hit.start, hit.length));
    return out;
}

std::vector<NoteEvent> generateGuitar2Events(const MeasureBlock& block)
{
    if (block.guitar2Notes.empty())
        return {};
    // The floor of 1 avoids dividing by zero. Notes are not filtered by step, so a step index past
    // the grid starts at or beyond four beats.
    const double step = 4.0 / static_cast<double>(std::max<std::int64_t>(1, block.guitar2Subdivisions));
    std::vector<NoteEvent> out;
    out.reserve(block.guitar2Notes.size());
    for (const Guitar2Note& n : block.guitar2Notes)
        out.push_back(makeEvent(n.note, n.velocity, static_cast<double>(n.stepIndex) * step,
                                stepGridLength(n.durationSteps, step)));
    return out;
}

std::vector<NoteEvent> generateRhythmGuitarEvents(const std::vector<std::uint8_t>& chordNotes,
                                                  std::int64_t subdivisions,
                                                  const std::vector<RhythmGuitarNote>& rhythmNotes)
{
    // Subdivisions below 1 yield nothing, which also keeps the step division safe.
    if (chordNotes.empty() || subdivisions < 1)
        return {};
    const RhythmGuitarPitches pitches = resolveRhythmGuitarPitches(chordNotes);
    const double step = 4.0 / static_cast<double>(subdivisions);
    std::vector<NoteEvent> out;
    // Each role sounds at most three pitches, so three events per stroke is enough.
    out.reserve(rhythmNotes.size() * 3);
    for (const RhythmGuitarNote& stroke : rhythmNotes) {
        // Strokes whose step lies past this grid are skipped.
        if (stroke.stepIndex >= subdivisions)
            continue;
        const double start = static_cast<double>(stroke.stepIndex) * step;
        const double length = stepGridLength(stroke.durationSteps, step);
        const std::uint8_t velocity = rhythmGuitarVelocity(stroke.role);
        // A role with no pitches, such as a bass role of a two-note chord, emits no event for that
        // stroke.
        for (std::uint8_t note : pitches.forRole(stroke.role))
            out.push_back(makeEvent(note, velocity, start, length));
    }
    return out;
}

std::vector<NoteEvent> generatePercussionEvents(std::int64_t subdivisions,
                                                const std::vector<PercussionNote>& percussionNotes,
                                                InternalInstrument instrument)
{
    if (subdivisions < 1)
        return {};
    const double step = 4.0 / static_cast<double>(subdivisions);
    std::vector<NoteEvent> out;
    out.reserve(percussionNotes.size());
    for (const PercussionNote& hit : percussionNotes) {
        // Only hits on steps 0 … subdivisions−1 sound.
        if (hit.stepIndex < 0 || hit.stepIndex >= subdivisions)
            continue;
        // Durations below one step count as one. Example: 12 subdivisions give a step of 1/3 beat,
        // so a one-step hit lasts about 0.283 beat, with a floor of 0.08.
        const double length =
            std::max(static_cast<double>(std::max<std::int64_t>(1, hit.durationSteps)) * step * 0.85, 0.08);
        out.push_back(makeEvent(percussionNote(instrument, hit.role),
                                percussionVelocity(instrument, hit.role),
                                static_cast<double>(hit.stepIndex) * step,
                                length));
    }
    return out;
}

std::optional<Uuid> partTrackId(const std::vector<Track>& tracks, std::size_t index)
{
    if (index >= tracks.size())
        return std::nullopt;
    return tracks[index].id;
}

InternalInstrument percussionTrackInstrument(const std::vector<Track>& tracks)
{
    // The fourth track, index 3, is the percussion part.
    if (tracks.size() < 4 || !isPercussion(tracks[3].internalInstrument))
        return InternalInstrument::pandeiro;
    return tracks[3].internalInstrument;
}

InternalInstrument generationPercussionInstrument(const MeasureBlock& block,
                                                  InternalInstrument trackInstrument)
{
    return block.percussionInstrument.value_or(trackInstrument);
}

InternalInstrument shownPercussionInstrument(const MeasureBlock& block,
                                             InternalInstrument trackInstrument)
{
    // A measure instrument that is not a kit is not shown, though generation still plays it.
    if (block.percussionInstrument && isPercussion(*block.percussionInstrument))
        return *block.percussionInstrument;
    return trackInstrument;
}

ArrangementContext ArrangementContext::make(const std::vector<Track>& tracks,
                                            RhythmStyle rhythmStyle,
                                            const SavedRhythmGuitarPattern* guitar1AuditionPattern)
{
    ArrangementContext c;
    c.guitar1TrackId = partTrackId(tracks, 0);
    c.guitar2TrackId = partTrackId(tracks, 1);
    c.syncTrackId = partTrackId(tracks, 2);
    c.percussionTrackId = partTrackId(tracks, 3);
    c.percussionTrackInstrument = quillaro::percussionTrackInstrument(tracks);
    c.rhythmStyle = rhythmStyle;
    c.guitar1AuditionPattern = guitar1AuditionPattern;
    return c;
}

EventsByTrack generateArrangements(const MeasureBlock& block, const ArrangementContext& context)
{
    // Starting from an empty map drops entries for every track that is not a current part track.
    EventsByTrack map;
    if (context.guitar1TrackId)
        map[*context.guitar1TrackId] = guitar1EventsOf(block, context);
    if (context.guitar2TrackId)
        map[*context.guitar2TrackId] = generateGuitar2Events(block);
    if (context.syncTrackId)
        map[*context.syncTrackId] = generateRhythmGuitarEvents(
            block.guitarNotes, block.rhythmSubdivisions, block.rhythmGuitarNotes);
    if (context.percussionTrackId)
        map[*context.percussionTrackId] = percussionEventsOf(block, context);
    return map;
}

void regenerateArrangements(MeasureBlock& block, const ArrangementContext& context)
{
    block.eventsByTrack = generateArrangements(block, context);
}

void regenerateGuitar1Arrangement(MeasureBlock& block, const ArrangementContext& context)
{
    if (context.guitar1TrackId)
        block.eventsByTrack[*context.guitar1TrackId] = guitar1EventsOf(block, context);
}

void regeneratePercussionArrangement(MeasureBlock& block, const ArrangementContext& context)
{
    if (context.percussionTrackId)
        block.eventsByTrack[*context.percussionTrackId] = percussionEventsOf(block, context);
}

std::string guitar1ActiveRhythmLabel(RhythmStyle style,
                                     const SavedRhythmGuitarPattern* auditionPattern)
{
    if (auditionPattern)
        return auditionPattern->name;
    return std::string(storedText(style));
}

} // namespace quillaro
