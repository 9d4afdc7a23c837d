// Chord placement: the chord clipboard, whole-measure chords and drops,
// measure removal, and the older per-track chords and rests.

#include "model/TimelineModel.h"

#include "core/AccompanimentGeneration.h"
#include "core/ChordPayload.h"
#include "core/NoteEventGeneration.h"
#include "core/ProjectDocument.h"
#include "model/MeasureEditSupport.h"
#include "model/PlaybackControllers.h"

#include <algorithm>

namespace quillaro {

using measureedit::measureLabel;
using measureedit::storedFrets;

namespace {

// A function-local static holds a single writer for every TimelineModel. It is built on first use
// and stays empty until setPasteboardWriter installs one.
TimelineModel::PasteboardWriter& pasteboardWriter()
{
    static TimelineModel::PasteboardWriter writer;
    return writer;
}

// This label marks a track that rests in a measure. restoreTrackFromRest also treats a measure
// chord with this name as having no chord.
const char* const restLabel = "休符";

// Frets, notes and base fret of a chord placed into a measure.
void placeChord(MeasureBlock& block, const std::string& chordName, const std::vector<int>& frets)
{
    // The frets are bounded through storedFrets first, and the notes and base fret are derived
    // from that bounded copy, so the three fields always agree.
    block.chordName = chordName;
    block.guitarFrets = storedFrets(frets);
    block.guitarNotes = FretboardTheory::notesFor(block.guitarFrets);
    block.baseFret = MeasureBlock::baseFretFromFrets(block.guitarFrets);
}

const Track* trackWithId(const std::vector<Track>& tracks, const Uuid& id)
{
    // The pointer returned points into the vector, so it stays valid only while that vector is not
    // changed. It is null when no track has the id.
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

} // namespace

void TimelineModel::setPasteboardWriter(PasteboardWriter writer)
{
    // The writer is static, so replacing it affects every model.
    pasteboardWriter() = std::move(writer);
}

void TimelineModel::copyChord(const std::string& name, const std::vector<int>& frets)
{
    // The same bounded frets go both to copiedChord and to the pasteboard text, so the two copies
    // match.
    const std::vector<int> bounded = storedFrets(frets);
    copiedChord.set(CopiedChord::of(name, bounded));
    statusMessage.set("コード「" + name + "」をコピーしました");
    // When no writer is installed, the copy only reaches copiedChord.
    if (pasteboardWriter())
        pasteboardWriter()(ChordPayload::text(name, bounded));
}

void TimelineModel::ensureMeasureExists(std::int64_t at)
{
    if (at < 0)
        return;
    // Measures up to `at` (an index past the bound asks for one too many).
    const std::int64_t wanted = std::min(at, static_cast<std::int64_t>(ProjectDocument::maxMeasures)) + 1;
    // When there is no room, nothing is added. Callers then find the index invalid and return.
    if (!measureedit::hasRoomForMeasures(*this, wanted - static_cast<std::int64_t>(blocks.get().size())))
        return;
    const std::vector<int>& frets = measureedit::defaultCShape();
    // Default C-shape blocks are appended until index `at` exists. If it already exists, the loop
    // does not run at all.
    while (static_cast<std::size_t>(at) >= blocks.get().size()) {
        MeasureBlock block = makeChordBlock("C", frets, FretboardTheory::notesFor(frets), false);
        blocks.mutate([&](MeasureList& list) { list.push_back(std::move(block)); });
    }
}

void TimelineModel::setMeasureChord(std::int64_t measureIndex, const std::string& chordName,
                                    const std::vector<int>& frets)
{
    // The measure is created first, and isMeasureIndex then catches the case where
    // ensureMeasureExists refused.
    ensureMeasureExists(measureIndex);
    if (!isMeasureIndex(measureIndex))
        return;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(static_cast<std::size_t>(measureIndex));
        placeChord(block, chordName, frets);
        // Every track's chord entry is overwritten, including one that held the rest label, so
        // setting a whole-measure chord also ends any rests.
        for (const Track& track : tracks.get())
            block.chordByTrack[track.id] = chordName;
        // Arrangements are rebuilt in the same mutation, after the new chord is placed.
        generateArrangements(block);
    });
    statusMessage.set(measureLabel(measureIndex) + " 全体に「" + chordName + "」を設定しました");
}

bool TimelineModel::applyDroppedPayloadToMeasure(const std::string& text, std::int64_t at)
{
    const auto chord = ChordPayload::resolveDrop(text);
    // An unresolvable payload or a negative index returns false and leaves the model unchanged.
    if (!chord || at < 0)
        return false;
    setMeasureChord(at, chord->name, chord->frets);
    return true;
}

void TimelineModel::removeBlock(std::int64_t at)
{
    if (!isMeasureIndex(at))
        return;
    // The measure is erased first, and the editing indices are then shifted to match. For example,
    // a playhead at beat 12 of 16, after one 4-beat measure is removed, gives 12 >= 12 and moves
    // back to 0.
    blocks.mutate([&](MeasureList& list) { list.erase(static_cast<std::size_t>(at)); });
    adjustEditingMeasureIndicesForRemoval(at);
    if (currentPlayheadBeat() >= totalBeats())
        setCurrentPlayheadBeat(0);
}

void TimelineModel::setTrackChord(const Uuid& trackId, std::int64_t measureIndex, const std::string& chordName,
                                  const std::vector<int>& frets)
{
    ensureMeasureExists(measureIndex);
    if (!isMeasureIndex(measureIndex))
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    const auto& trackList = tracks.get();
    // The track pointer is looked up before the mutation. The mutation changes only blocks, so the
    // pointer stays valid inside it.
    const Track* track = trackWithId(trackList, trackId);
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(i);
        // placeChord changes the chord of the whole measure, not only this track's entry.
        placeChord(block, chordName, frets);
        block.chordByTrack[trackId] = chordName;
        // An unknown track id still records the chord name but generates no events and sets no
        // status.
        if (!track)
            return;
        const std::vector<std::uint8_t>& notes = block.guitarNotes;
        const auto isPart = [&](std::size_t index) { return partTrackId(trackList, index) == trackId; };
        const auto named = [&](const char* word) { return track->name.find(word) != std::string::npos; };
        std::vector<NoteEvent> events;
        // A word in the track name is checked before the part slot, so a track whose name contains
        // the guitar word gets guitar events whatever its slot. A track that matches neither test
        // falls through to guitar events as well.
        if (named("ギター") || isPart(0)) {
            const auto& pattern = guitar1AuditionPattern.get();
            events = generateGuitarEvents(notes, rhythmStyle.get(), pattern ? &*pattern : nullptr);
        } else if (named("ピアノ") || isPart(1)) {
            events = generatePianoEvents(notes);
        } else if (named("ベース") || isPart(2)) {
            events = generateBassEvents(notes);
        } else {
            const auto& pattern = guitar1AuditionPattern.get();
            events = generateGuitarEvents(notes, rhythmStyle.get(), pattern ? &*pattern : nullptr);
        }
        block.eventsByTrack[trackId] = std::move(events);
    });
    if (track)
        statusMessage.set(measureLabel(measureIndex) + " の" + track->name + "に「" + chordName + "」を設定しました");
}

bool TimelineModel::applyDroppedPayload(const std::string& text, const Uuid& trackId, std::int64_t at)
{
    const auto chord = ChordPayload::resolveDrop(text);
    if (!chord || at < 0)
        return false;
    setTrackChord(trackId, at, chord->name, chord->frets);
    return true;
}

void TimelineModel::clearTrackInMeasure(const Uuid& trackId, std::int64_t measureIndex)
{
    if (!isMeasureIndex(measureIndex))
        return;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(static_cast<std::size_t>(measureIndex));
        // The rest keeps explicit entries, empty events and the rest label, for the track instead
        // of erasing them.
        block.eventsByTrack[trackId] = {};
        block.chordByTrack[trackId] = restLabel;
    });
    const auto& trackList = tracks.get();
    const Track* track = trackWithId(trackList, trackId);
    if (track)
        statusMessage.set(measureLabel(measureIndex) + " の" + track->name + "を休符にしました");
}

void TimelineModel::restoreTrackFromRest(const Uuid& trackId, std::int64_t measureIndex)
{
    if (!isMeasureIndex(measureIndex))
        return;
    // A copy of the block is taken so the old chord and frets can still be read after the mutation
    // and after setTrackChord rewrites the measure.
    const MeasureBlock before = blocks.get()[static_cast<std::size_t>(measureIndex)];
    blocks.mutate([&](MeasureList& list) {
        list.edit(static_cast<std::size_t>(measureIndex)).chordByTrack.erase(trackId);
    });
    // When there is no chord name, or the name is the rest label, "C" is used, and missing frets
    // fall back to the default C shape.
    const std::string chordName =
        before.chordName.empty() || before.chordName == restLabel ? std::string("C") : before.chordName;
    const std::vector<int> frets = before.guitarFrets.empty() ? measureedit::defaultCShape() : before.guitarFrets;
    // setTrackChord sets the measure chord again, regenerates this track's events and sets its own
    // status message, which the message below then replaces.
    setTrackChord(trackId, measureIndex, chordName, frets);

    const auto& trackList = tracks.get();
    const Track* track = trackWithId(trackList, trackId);
    if (track)
        statusMessage.set(measureLabel(measureIndex) + " の" + track->name + "の休符を解除し「" + chordName
                          + "」に復帰しました");
}

// These wrappers supply the model's current rhythmStyle, or forward unchanged, to the free
// generation functions.
std::vector<NoteEvent> TimelineModel::generatePianoEvents(const std::vector<std::uint8_t>& notes) const
{
    return quillaro::generatePianoEvents(notes, rhythmStyle.get());
}

std::vector<NoteEvent> TimelineModel::generateBassEvents(const std::vector<std::uint8_t>& notes) const
{
    return quillaro::generateBassEvents(notes, rhythmStyle.get());
}

std::vector<NoteEvent> TimelineModel::generateRhythmTrackEvents(const MeasureBlock& block)
{
    return quillaro::generateRhythmTrackEvents(block);
}

std::vector<NoteEvent> TimelineModel::generateSyncChordEvents(const std::vector<std::uint8_t>& notes,
                                                              std::int64_t subdivisions,
                                                              const std::vector<bool>& bassSteps,
                                                              const std::vector<bool>& chordSteps)
{
    return quillaro::generateSyncChordEvents(notes, subdivisions, bassSteps, chordSteps);
}

} // namespace quillaro
