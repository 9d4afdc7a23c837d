/*
 * Supplies the names of exported MIDI files and the per-measure step that smfTrackEvents drives.
 * appendMeasureSMFEvents takes a measure's stored events for a track, or, given a context,
 * generates them by track index. It cuts them to a shortened measure's length, then converts beats
 * to ticks from the measure's start beat, giving each event a note-on and note-off pair. The
 * naming helpers share replacedAll to turn "/" into "_".
 */
#include "core/SMFExport.h"

#include "core/SongPositions.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillaro {

namespace {

constexpr double ticksPerBeat = SMFWriter::ticksPerQuarterNote;
constexpr double maxTick = SMFWriter::maxTick;

// For example, "a/b/c" with "/" to "_" gives "a_b_c".
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(from, at);
        // When find fails, found - at is large enough that substr takes the rest of the text.
        out.append(text.substr(at, found - at));
        if (found == std::string_view::npos)
            return out;
        out.append(to);
        at = found + from.size();
    }
}

std::string slashesReplaced(std::string_view text) { return replacedAll(text, "/", "_"); }

// Beats to ticks, rounded half away from zero.
double ticksOf(double beats) { return std::round(beats * ticksPerBeat); }

// Events generated for a part track's measure when it stores none for the track.
std::optional<std::vector<NoteEvent>> generatedEvents(const MeasureBlock& block, int trackIndex,
                                                      const ArrangementContext& context)
{
    // Indices 0 to 3 are the fixed parts. Any other track gets no generated events and exports
    // only what it stores.
    switch (trackIndex) {
    case 0:
        return generateGuitarEvents(block.guitarNotes, context.rhythmStyle, context.guitar1AuditionPattern);
    case 1:
        return generateGuitar2Events(block);
    case 2:
        return generateRhythmGuitarEvents(block.guitarNotes, block.rhythmSubdivisions, block.rhythmGuitarNotes);
    case 3:
        return generatePercussionEvents(block.percussionSubdivisions, block.percussionNotes,
                                        generationPercussionInstrument(block, context.percussionTrackInstrument));
    default:
        return std::nullopt;
    }
}

} // namespace

// For example, channel 0 becomes 1 and so 0; channel 20 becomes 16 and so 15.
uint8_t smfChannel(const Track& track)
{
    return static_cast<uint8_t>(std::clamp<int>(track.channel, 1, 16) - 1);
}

std::string smfTrackDisplayName(int trackIndex, const Track& track)
{
    switch (trackIndex) {
    case 0:
        return "ギター押し位置";
    case 1:
        return "主旋律_アドリブ";
    case 2:
        return "リズム和音";
    case 3:
        return "パーカッション";
    default:
        return slashesReplaced(track.name);
    }
}

std::string smfProjectWord(std::string_view projectName)
{
    // Slashes go first. ".qlr" is removed wherever it occurs, not only at the end, so "a.qlr.b"
    // becomes "a.b".
    return replacedAll(slashesReplaced(projectName), ".qlr", "");
}

std::string trackMIDIFileName(std::string_view projectName, std::string_view displayName)
{
    const std::string project = smfProjectWord(projectName);
    const std::string part = slashesReplaced(displayName);
    // "名称未設定" is treated like an empty project name.
    if (project.empty() || project == "名称未設定")
        return "Quillaro_" + part + ".mid";
    return project + "_" + part + ".mid";
}

// Names that collide only after slash replacement are numbered too. For example, "A/B", "A_B" and
// "A/B" give A_B.mid, A_B (2).mid and A_B (3).mid.
std::vector<std::string> separateTrackMIDIFileNames(const std::vector<std::string>& displayNames)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const std::string& displayName : displayNames) {
        const std::string stem = slashesReplaced(displayName);
        std::string name = stem + ".mid";
        for (int n = 2; taken.count(name) > 0; ++n)
            name = stem + " (" + std::to_string(n) + ").mid";
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

void detail::appendMeasureSMFEvents(std::vector<SMFTrackEvent>& out, const MeasureBlock& block, double startBeat,
                                    int trackIndex, const Uuid& trackId, uint8_t channel,
                                    const ArrangementContext* regenerateMissing)
{
    // A muted measure adds no events; the caller still advances its start beat by the measure's
    // length.
    if (block.isTrackMutedInMeasure(trackIndex))
        return;

    // Held in this scope so that events can point into it through the loop below.
    std::optional<std::vector<NoteEvent>> generated;
    const std::vector<NoteEvent>* events = nullptr;
    // Stored events win even when the list is empty, so an empty stored list is never regenerated
    // and emits nothing.
    if (const auto stored = block.eventsByTrack.find(trackId); stored != block.eventsByTrack.end())
        events = &stored->second;
    else if (regenerateMissing && (generated = generatedEvents(block, trackIndex, *regenerateMissing)))
        events = &*generated;
    if (!events || events->empty())
        return;

    std::vector<NoteEvent> clipped;
    // Only a length divisor of 2 or more cuts events to the measure's durationBeats.
    if (block.clampedLengthDivisor() >= 2) {
        clipped = clippedEvents(*events, block.durationBeats());
        events = &clipped;
    }

    const double measureTick = ticksOf(startBeat);
    for (const NoteEvent& event : *events) {
        // Offsets before the measure or ticks past what a file can hold come
        // only from documents written elsewhere; such events are left out.
        const double offset = ticksOf(event.startBeat);
        // The negated comparisons also drop NaN. An onset at maxTick itself is dropped, so every
        // kept note-on leaves at least one tick for its note-off.
        if (!(offset >= 0) || !(measureTick + offset <= maxTick - 1))
            continue;
        const double onTick = measureTick + offset;
        const double length = ticksOf(event.durationBeats);
        // Lengths that round to 0 ticks are held to 1, so 0.001 beat still sounds for one tick.
        // The note-off is capped at maxTick.
        const double offTick = std::min(onTick + (length >= 1 ? length : 1), maxTick);
        // Both ticks are whole numbers between 0 and maxTick after the checks above.
        out.push_back({static_cast<uint32_t>(onTick), channel, true, event.note, event.velocity});
        out.push_back({static_cast<uint32_t>(offTick), channel, false, event.note, 0});
    }
}

} // namespace quillaro
