// Edits of a measure's Guitar1 chord position: one string, mutes, open or
// muted selections, moving fret marks, moving the shape to another base fret,
// and the chord audition.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "model/MeasureEditSupport.h"

#include <QTimer>

#include <algorithm>
#include <climits>

namespace quillaro {

using measureedit::applyFrets;
using measureedit::measureLabel;
using measureedit::storedFrets;

namespace {

// Plays notes on one channel, `spacingMs` apart, and ends them together
// `holdMs` after the last one started. The timers hold their own copies, so
// the audition runs to its end whatever happens to the measure meanwhile.
void playChordAudition(const std::vector<std::uint8_t>& notes, std::uint8_t channel, int port,
                       std::uint8_t velocity, int spacingMs, int holdMs)
{
    // Empty input starts no timers and sends nothing.
    if (notes.empty())
        return;
    // A weak pointer keeps the timers from holding MIDIManager alive. If the manager is gone when
    // a timer fires, that send is skipped.
    std::weak_ptr<MIDIManager> weak = MIDIManager::sharedPointer();
    auto noteOn = [weak, channel, port, velocity](std::uint8_t note) {
        if (auto midi = weak.lock())
            midi->sendNoteOn(channel, note, velocity, port);
    };
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // The first note always sounds at once. With spacing 0 every note does, which gives a
        // block chord and not a strum.
        if (spacingMs == 0 || k == 0)
            noteOn(notes[k]);
        else
            QTimer::singleShot(static_cast<int>(k) * spacingMs, [noteOn, note = notes[k]] { noteOn(note); });
    }
    // For example, 6 notes with spacing 22 and hold 650 give 6*22+650 = 782 ms. The last note
    // starts at 110 ms, and all notes end together at 782 ms.
    const int offAfter = static_cast<int>(notes.size()) * spacingMs + holdMs;
    QTimer::singleShot(offAfter, [weak, notes, channel, port] {
        if (auto midi = weak.lock())
            for (std::uint8_t note : notes)
                midi->sendNoteOff(channel, note, port);
    });
}

} // namespace

std::int64_t TimelineModel::computeBaseFret(const std::vector<int>& frets)
{
    return MeasureBlock::baseFretFromFrets(frets);
}

void TimelineModel::setMeasureFret(std::int64_t measureIndex, int stringIndex, int fret)
{
    if (!isMeasureIndex(measureIndex) || stringIndex < 0
        || stringIndex >= FretboardTheory::stringCount)
        return;
    // The fret is clamped first. Picking the fret a string already holds then resets that string
    // to 0, which is open.
    const int bounded = std::clamp(fret, FretboardTheory::minStoredFret, FretboardTheory::maxStoredFret);
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(static_cast<std::size_t>(measureIndex));
        std::vector<int> frets = storedFrets(block.guitarFrets);
        int& current = frets[static_cast<std::size_t>(stringIndex)];
        current = current == bounded ? 0 : bounded;
        applyFrets(block, frets);
        generateArrangements(block);
    });
}

void TimelineModel::toggleMeasureStringMute(std::int64_t measureIndex, int stringIndex)
{
    if (!isMeasureIndex(measureIndex) || stringIndex < 0
        || stringIndex >= FretboardTheory::stringCount)
        return;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(static_cast<std::size_t>(measureIndex));
        std::vector<int> frets = storedFrets(block.guitarFrets);
        int& current = frets[static_cast<std::size_t>(stringIndex)];
        // A mute toggles between -1 and 0. Unmuting leaves the string open and does not bring back
        // its earlier fret.
        current = current == -1 ? 0 : -1;
        applyFrets(block, frets);
        generateArrangements(block);
    });
}

void TimelineModel::setMeasureGuitarStringsState(std::int64_t measureIndex, const std::set<int>& strings,
                                                 int fretValue)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    const std::size_t fretCount = blocks.get()[i].guitarFrets.size();
    std::vector<int> counted;
    for (int s : strings)
        if (s >= 0 && s < FretboardTheory::stringCount && static_cast<std::size_t>(s) < fretCount)
            counted.push_back(s);
    if (counted.empty())
        return;
    // Any negative fretValue mutes the string (-1). Anything else is capped at maxStoredFret.
    const int value = fretValue < 0 ? -1 : std::min(fretValue, FretboardTheory::maxStoredFret);
    std::string chordName;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(i);
        std::vector<int> frets = storedFrets(block.guitarFrets);
        for (int s : counted)
            frets[static_cast<std::size_t>(s)] = value;
        applyFrets(block, frets);
        generateArrangements(block);
        // The chord name is read after applyFrets and regeneration, so the message shows the
        // block's chord after the edit.
        chordName = block.chordName;
    });
    statusMessage.set(measureLabel(measureIndex) + ": 押し位置 " + std::to_string(counted.size()) + " 箇所を"
                      + (fretValue < 0 ? "削除（ミュート）" : "開放弦に変更") + "しました（コード: " + chordName
                      + "）");
}

TimelineModel::MovedFrets TimelineModel::moveMeasureGuitarFrets(std::int64_t measureIndex,
                                                                const std::set<int>& strings, int deltaFret,
                                                                int deltaString)
{
    if (!isMeasureIndex(measureIndex))
        return {};
    const auto i = static_cast<std::size_t>(measureIndex);
    const MeasureBlock& current = blocks.get()[i];
    const std::vector<int> frets = storedFrets(current.guitarFrets);
    std::vector<int> selection;
    // Only fretted strings, with a fret of 1 or more, are moved. Open and muted strings in the
    // selection are ignored.
    for (int s : strings)
        if (s >= 0 && s < FretboardTheory::stringCount && static_cast<std::size_t>(s) < current.guitarFrets.size()
            && frets[static_cast<std::size_t>(s)] >= 1)
            selection.push_back(s);
    if (selection.empty() || (deltaFret == 0 && deltaString == 0))
        return {};

    int fretLow = INT_MIN, fretHigh = INT_MAX, stringLow = INT_MIN, stringHigh = INT_MAX;
    for (int s : selection) {
        const int f = frets[static_cast<std::size_t>(s)];
        // The limits narrow so the whole selection moves as one. For example, frets 3 and 5 give
        // fretLow = max(-2, -4) = -2 and fretHigh = maxStoredFret - 5. Strings 1 and 4 on a
        // 6-string neck give stringLow = -1 and stringHigh = min(4, 1) = 1.
        fretLow = std::max(fretLow, 1 - f);
        fretHigh = std::min(fretHigh, FretboardTheory::maxStoredFret - f);
        stringLow = std::max(stringLow, -s);
        stringHigh = std::min(stringHigh, FretboardTheory::stringCount - 1 - s);
    }
    const int df = std::clamp(deltaFret, fretLow, fretHigh);
    const int ds = std::clamp(deltaString, stringLow, stringHigh);
    // When clamping cancels both deltas, nothing is changed and an empty result is returned.
    if (df == 0 && ds == 0)
        return {};

    MovedFrets result;
    std::vector<int> moved = frets;
    // The sources are muted before any target is written. A string that is both a source and a
    // target therefore keeps its moved value, and vacated strings end up muted.
    for (int s : selection)
        moved[static_cast<std::size_t>(s)] = -1;
    std::vector<int> newFrets;
    for (int s : selection) {
        const int target = s + ds;
        const int fret = std::clamp(frets[static_cast<std::size_t>(s)] + df, 1, FretboardTheory::maxStoredFret);
        moved[static_cast<std::size_t>(target)] = fret;
        result.movedStrings.insert(target);
        newFrets.push_back(fret);
        // Only positions for which noteFor yields a note are added to soundingNotes.
        if (auto note = FretboardTheory::noteFor(target, fret))
            result.soundingNotes.push_back(*note);
    }
    std::sort(result.soundingNotes.begin(), result.soundingNotes.end());

    const int lowest = *std::min_element(newFrets.begin(), newFrets.end());
    const int highest = *std::max_element(newFrets.begin(), newFrets.end());
    std::string chordName;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(i);
        // The base fret follows the moved marks so they stay inside the five-fret window base to
        // base+4. For example, base 3 with a highest fret of 9 becomes 5, and a lowest fret of 2
        // becomes base 2. Both are clamped to 1..20.
        if (lowest < block.baseFret)
            block.baseFret = std::clamp(lowest, 1, 20);
        else if (highest > block.baseFret + 4)
            block.baseFret = std::clamp(highest - 4, 1, 20);
        applyFrets(block, moved);
        generateArrangements(block);
        chordName = block.chordName;
    });
    statusMessage.set(measureLabel(measureIndex) + ": 押し位置 " + std::to_string(selection.size())
                      + " 箇所を移動しました（コード: " + chordName + "／主旋律は維持）");
    return result;
}

void TimelineModel::setMeasureBaseFret(std::int64_t measureIndex, std::int64_t newBaseFret)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    const std::int64_t base = std::clamp<std::int64_t>(newBaseFret, 1, 20);
    // For example, a base of 3 asked to become 5 gives shift +2. A request already equal after
    // clamping to 1..20 returns with no change.
    const std::int64_t shift = base - blocks.get()[i].baseFret;
    if (shift == 0)
        return;

    std::vector<std::uint8_t> notes;
    std::string chordName;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(i);
        block.baseFret = base;
        std::vector<int> frets = storedFrets(block.guitarFrets);
        for (int& fret : frets)
            if (fret >= 0)
                fret = static_cast<int>(std::clamp<std::int64_t>(fret + shift, 0, FretboardTheory::maxStoredFret));
        applyFrets(block, frets);
        // Guitar2 notes move by the same number of semitones, clamped to the MIDI range 0..127.
        // The display pitch is clamped to 40..108.
        for (Guitar2Note& note : block.guitar2Notes)
            note.note = static_cast<std::uint8_t>(std::clamp<std::int64_t>(note.note + shift, 0, 127));
        if (block.guitar2DisplayPitch)
            block.guitar2DisplayPitch =
                static_cast<std::uint8_t>(std::clamp<std::int64_t>(*block.guitar2DisplayPitch + shift, 40, 108));
        generateArrangements(block);
        notes = block.guitarNotes;
        chordName = block.chordName;
    });
    // A fresh random id is stored each time, so the trigger value always changes.
    guitar2ScrollTrigger.set(Uuid::random());

    const auto& trackList = tracks.get();
    // The audition uses the first track's channel and port, or 1 for each when there are no
    // tracks. A spacing of 0 plays a block chord held for 600 ms.
    const std::uint8_t channel = trackList.empty() ? 1 : sequencerChannel(trackList.front().channel);
    const int port = trackList.empty() ? 1 : static_cast<int>(trackList.front().midiPort);
    playChordAudition(notes, channel, port, 90, 0, 600);

    statusMessage.set(measureLabel(measureIndex) + ": フレット " + std::to_string(base) + "F（"
                      + (shift > 0 ? "+" : "") + std::to_string(shift) + "）に変更しコード「" + chordName
                      + "」へ連動しました");
}

void TimelineModel::auditionMeasureChord(std::int64_t measureIndex, std::uint8_t channel, int port)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    std::vector<std::uint8_t> notes;
    // Notes are derived from the frets only when there is exactly one fret per string. Otherwise
    // the stored notes are used, sorted low to high so the strum rises.
    if (block.guitarFrets.size() == static_cast<std::size_t>(FretboardTheory::stringCount))
        notes = FretboardTheory::notesFor(block.guitarFrets);
    if (notes.empty()) {
        notes = block.guitarNotes;
        std::sort(notes.begin(), notes.end());
    }
    for (std::uint8_t& note : notes)
        note = std::min<std::uint8_t>(note, 127);
    // A 22 ms spacing strums the chord, and it is then held for 650 ms.
    playChordAudition(notes, sequencerChannel(channel), port, 95, 22, 650);
}

} // namespace quillaro
