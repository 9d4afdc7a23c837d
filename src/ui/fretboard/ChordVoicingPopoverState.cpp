/*
 * Turns filter modes into their stored texts and back, and carries out the popover state's open,
 * close and filter steps. open writes every published field before isPresented, so anything
 * reacting to the popover being presented already finds the chord, frets, candidates and a reset
 * filter in place. close hides the popover and clears the auditioned voicing.
 */
#include "ui/fretboard/ChordVoicingPopoverState.h"

#include "core/ChordVoicingEngine.h"
#include "core/FretboardTheory.h"
#include "core/StoredTextEnum.h"
#include "core/TextJoin.h"

namespace quillaro {

std::string_view storedText(VoicingFilterMode mode)
{
    switch (mode) {
    case VoicingFilterMode::all:
        return "すべて";
    case VoicingFilterMode::withOpen:
        return "開放弦あり";
    case VoicingFilterMode::closed:
        return "開放弦なし";
    }
    // Reached only by a value outside the three enumerators, which then reads as the "すべて" text.
    return "すべて";
}

std::optional<VoicingFilterMode> voicingFilterModeFromText(std::string_view text)
{
    return stored_text::lookup(allVoicingFilterModes, text);
}

void ChordVoicingPopoverState::open(const std::string& chordName, const std::vector<int>& frets)
{
    std::string base = ChordVoicingEngine::stripVoicingSuffix(chordName);
    targetChordName.set(chordName);
    // For an unnamed chord the title becomes the fret notation and the subtitle lists the notes;
    // named chords keep their stripped name and get no subtitle.
    if (ChordVoicingEngine::isUnnamedChordName(base)) {
        const auto notes = FretboardTheory::notesFor(frets); // the first six strings
        // With no frets the stripped name is kept as the title.
        if (!frets.empty())
            base = ChordVoicingEngine::fretNotation(frets);
        targetBaseName.set(base);
        targetNotesSubtitle.set(notes.empty() ? std::string()
                                              : "構成音: " + joinTexts(notes, " ", FretboardTheory::noteName));
    } else {
        targetBaseName.set(base);
        targetNotesSubtitle.set({});
    }
    currentFrets.set(frets);
    filterMode.set(VoicingFilterMode::all);
    auditioningCandidateId.set(std::nullopt);
    // The voicing search runs here, on the calling thread, before the popover is presented.
    candidates.set(ChordVoicingEngine::shared().candidates(chordName, frets));
    isPresented.set(true);
}

void ChordVoicingPopoverState::close()
{
    isPresented.set(false);
    auditioningCandidateId.set(std::nullopt);
}

std::vector<ChordVoicingCandidate> ChordVoicingPopoverState::filteredCandidates() const
{
    const VoicingFilterMode mode = filterMode.get();
    if (mode == VoicingFilterMode::all)
        return candidates.get();
    std::vector<ChordVoicingCandidate> kept;
    for (const auto& candidate : candidates.get()) {
        // withOpen keeps candidates with an open string and closed keeps those without one, so the
        // two filtered lists split the full list between them.
        if (candidate.hasOpenString() == (mode == VoicingFilterMode::withOpen))
            kept.push_back(candidate);
    }
    return kept;
}

} // namespace quillaro
