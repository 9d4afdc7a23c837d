/*
 * Implements the chord-shape edits. Each edit builds a full copy of the frets through sixFrets,
 * publishes it with one set, adjusts the selected strings, and usually records the shape.
 * Recording names the shape at once but posts the change to recentChords onto the main queue; a
 * weak pointer to self_ lets that task skip once the model is destroyed. Names and notes come from
 * the FretboardTheory base, so the read methods only look at the current frets.
 */
#include "model/FretboardModel.h"

#include <algorithm>

#include "platform/MainQueue.h"

namespace quillaro {

namespace {

// The first preset is both the starting shape and the first recent chord; front() requires
// presets() to be non-empty.
const ChordPreset& cPreset()
{
    return FretboardTheory::presets().front();
}

bool isStringIndex(int index)
{
    return index >= 0 && index < FretboardTheory::stringCount;
}

} // namespace

// The recent list starts with the starting preset under a fresh id.
FretboardModel::FretboardModel()
    : frets(cPreset().frets),
      recentChords(std::vector<ChordPreset>{{Uuid::random(), cPreset().name, cPreset().frets}})
{
}

FretboardModel::~FretboardModel()
{
    // Emitted before any member is destroyed, so listeners can still read frets and the lists.
    ending.emit();
}

std::vector<int> FretboardModel::sixFrets() const
{
    std::vector<int> six = frets.get();
    // Pads a short vector with -1 (muted) and cuts a long one, so any index accepted by
    // isStringIndex is in range.
    six.resize(stringCount, -1);
    return six;
}

void FretboardModel::deselect(const std::set<int>& strings)
{
    selectedStrings.mutate([&](std::set<int>& selection) {
        for (int s : strings)
            selection.erase(s);
    });
}

void FretboardModel::setFret(int stringIndex, int fret)
{
    if (!isStringIndex(stringIndex))
        return;
    auto next = sixFrets();
    auto& current = next[static_cast<std::size_t>(stringIndex)];
    // Example: string 2 on fret 3; setFret(2, 3) opens it (0) and drops 2 from the selection,
    // while setFret(2, 5) moves it to 5 and keeps the selection.
    if (current == fret) {
        current = 0;
        frets.set(std::move(next));
        deselect({stringIndex});
    } else {
        current = fret;
        frets.set(std::move(next));
    }
    recordAuditionedChord();
}

void FretboardModel::toggleMute(int stringIndex)
{
    if (!isStringIndex(stringIndex))
        return;
    auto next = sixFrets();
    auto& current = next[static_cast<std::size_t>(stringIndex)];
    // Muted becomes open; open or fretted becomes muted, and the fret number is lost.
    current = current < 0 ? 0 : -1;
    frets.set(std::move(next));
    // A string that is now open or muted can no longer be moved, so it leaves the selection.
    deselect({stringIndex});
    recordAuditionedChord();
}

void FretboardModel::applyPreset(const ChordPreset& preset)
{
    frets.set(preset.frets);
    selectedStrings.set({});
    recordAuditionedChord();
}

void FretboardModel::applyVoicing(const ChordVoicingCandidate& voicing)
{
    frets.set(voicing.frets);
    selectedStrings.set({});
    recordChord(voicing.displayName, voicing.frets);
}

void FretboardModel::clearAll()
{
    frets.set(std::vector<int>(stringCount, 0));
    selectedStrings.set({});
    recordAuditionedChord();
}

void FretboardModel::muteAll()
{
    // Unlike clearAll, no chord is recorded here.
    frets.set(std::vector<int>(stringCount, -1));
    selectedStrings.set({});
}

std::set<int> FretboardModel::validSelectedStrings() const
{
    const auto six = sixFrets();
    std::set<int> valid;
    for (int s : selectedStrings.get()) {
        // Only fretted strings can be moved, so open and muted ones are dropped from the
        // selection.
        if (isStringIndex(s) && six[static_cast<std::size_t>(s)] >= 1
            && six[static_cast<std::size_t>(s)] <= highestEditorFret)
            valid.insert(s);
    }
    return valid;
}

std::set<int> FretboardModel::moveSelectedFrets(const std::set<int>& strings, int deltaFret, int deltaString)
{
    const auto six = sixFrets();
    std::set<int> kept;
    for (int s : strings) {
        if (isStringIndex(s) && six[static_cast<std::size_t>(s)] >= 1
            && six[static_cast<std::size_t>(s)] <= highestEditorFret)
            kept.insert(s);
    }
    // Returns empty, with nothing changed, when no given string is fretted or no shift is asked
    // for.
    if (kept.empty() || (deltaFret == 0 && deltaString == 0))
        return {};

    // The most constrained string bounds the common shift.
    int fretLow = -highestEditorFret;
    int fretHigh = highestEditorFret;
    int stringLow = -(stringCount - 1);
    int stringHigh = stringCount - 1;
    for (int s : kept) {
        const int f = six[static_cast<std::size_t>(s)];
        fretLow = std::max(fretLow, 1 - f);
        fretHigh = std::min(fretHigh, highestEditorFret - f);
        stringLow = std::max(stringLow, -s);
        stringHigh = std::min(stringHigh, stringCount - 1 - s);
    }
    // Example: strings 0 on fret 2 and 3 on fret 11, deltaFret +3 and deltaString -2. fretHigh =
    // min(12-2, 12-11) = 1, so fretShift = 1. stringLow = max(-0, -3) = 0, so stringShift = 0.
    const int fretShift = std::clamp(deltaFret, fretLow, fretHigh);
    const int stringShift = std::clamp(deltaString, stringLow, stringHigh);
    if (fretShift == 0 && stringShift == 0)
        return {};

    // All sources are muted before any target is written, so strings left
    // behind end muted and a source that is also a target takes the moved value.
    auto next = six;
    for (int s : kept)
        next[static_cast<std::size_t>(s)] = -1;
    std::set<int> targets;
    for (int s : kept) {
        const int moved = std::clamp(six[static_cast<std::size_t>(s)] + fretShift, 1, highestEditorFret);
        // The string bounds keep s + stringShift inside the strings for every kept s.
        next[static_cast<std::size_t>(s + stringShift)] = moved;
        targets.insert(s + stringShift);
    }
    frets.set(std::move(next));
    // The selection follows the moved frets to their new strings.
    selectedStrings.set(targets);
    recordAuditionedChord();
    return targets;
}

void FretboardModel::setSelectedStringsState(const std::set<int>& strings, int fretValue)
{
    std::set<int> valid;
    for (int s : strings) {
        if (isStringIndex(s))
            valid.insert(s);
    }
    if (valid.empty())
        return;
    auto next = sixFrets();
    for (int s : valid)
        next[static_cast<std::size_t>(s)] = fretValue;
    frets.set(std::move(next));
    deselect(valid);
    // Muting records nothing; opening or setting a fret records the new shape.
    if (fretValue >= 0)
        recordAuditionedChord();
}

void FretboardModel::recordAuditionedChord()
{
    if (activeNotes().empty())
        return;
    auto shape = sixFrets();
    // The name is taken now, so the posted task records this shape even if frets change before it
    // runs.
    auto name = analyzeChord(shape);
    recordChord(std::move(name), std::move(shape));
}

void FretboardModel::recordChord(std::string name, std::vector<int> shape)
{
    // Later than the current event, even on the main thread; dropped with the model.
    MainQueue::post([weak = std::weak_ptr<FretboardModel*>(self_), name = std::move(name),
                     shape = std::move(shape)]() mutable {
        // self_ is owned only by the model, so the lock fails once the model is destroyed.
        const auto self = weak.lock();
        if (!self)
            return;
        (*self)->recentChords.mutate([&](std::vector<ChordPreset>& list) {
            // A shape heard again moves to the front with a fresh id and the new name, instead of
            // appearing twice.
            std::erase_if(list, [&](const ChordPreset& entry) { return entry.frets == shape; });
            list.insert(list.begin(), ChordPreset{Uuid::random(), std::move(name), std::move(shape)});
            // Trims the list to maxRecentChords, dropping the oldest entries.
            if (list.size() > maxRecentChords)
                list.resize(maxRecentChords);
        });
    });
}

void FretboardModel::strum(ChordStrummer& strummer, std::uint8_t channel, int port, std::uint32_t speedMs,
                           int trackIndex)
{
    // Recorded before the strum, from the same frets the strummer receives.
    recordAuditionedChord();
    strummer.strum(sixFrets(), channel, port, speedMs, trackIndex);
}

std::vector<std::uint8_t> FretboardModel::activeNotes() const
{
    return notesFor(frets.get());
}

std::optional<std::uint8_t> FretboardModel::lowestNote() const
{
    const auto notes = activeNotes();
    if (notes.empty())
        return std::nullopt;
    return *std::min_element(notes.begin(), notes.end());
}

std::string FretboardModel::chordName() const
{
    return analyzeChord(frets.get());
}

std::string FretboardModel::baseChordName() const
{
    return analyzeChordBase(frets.get());
}

} // namespace quillaro
