#pragma once

// The chord shape the user works on: six frets, the strings selected for
// moving, and the recently heard chords. Main thread only. The pure theory
// (names, notes, tables) comes from FretboardTheory, so
// FretboardModel::analyzeChordBase(frets) and friends work without an instance.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ChordPreset.h"
#include "core/ChordStrummer.h"
#include "core/ChordVoicingCandidate.h"
#include "core/FretboardTheory.h"
#include "core/Published.h"

namespace quillaro {

class FretboardModel : public FretboardTheory {
public:
    static constexpr std::size_t maxRecentChords = 6;
    static constexpr int highestEditorFret = 12;

    FretboardModel();
    ~FretboardModel();
    FretboardModel(const FretboardModel&) = delete;
    FretboardModel& operator=(const FretboardModel&) = delete;

    // Emitted once when the model goes, while its fields still hold.
    Signal<> ending;

    // One value per string, 6th string first; -1 muted, 0 open, 1…12 fretted.
    Published<std::vector<int>> frets;
    // Strings selected for moving or muting; never saved.
    Published<std::set<int>> selectedStrings;
    // Recently heard shapes, newest first, at most six after each recording.
    Published<std::vector<ChordPreset>> recentChords;

    // Clicking the fret a string already has opens the string and deselects it.
    void setFret(int stringIndex, int fret);
    void toggleMute(int stringIndex);
    void applyPreset(const ChordPreset& preset);
    void applyVoicing(const ChordVoicingCandidate& voicing);
    void clearAll();
    void muteAll();

    // Selected strings that exist and are fretted (1…12).
    std::set<int> validSelectedStrings() const;
    // Moves the valid given strings by one common shift, clamped so that every
    // string stays on frets 1…12 and on the six strings. Returns the new
    // positions (also the new selection), empty when nothing moved.
    std::set<int> moveSelectedFrets(const std::set<int>& strings, int deltaFret, int deltaString);
    // Sets the given strings to `fretValue` (-1 mutes, 0 opens) and deselects them.
    void setSelectedStringsState(const std::set<int>& strings, int fretValue);

    // Names the current shape and, on the main queue after the current event,
    // puts it at the front of the recent chords. Nothing when no string sounds.
    void recordAuditionedChord();

    // Records the shape, then hands a copy of it to `strummer`.
    void strum(ChordStrummer& strummer, std::uint8_t channel, int port, std::uint32_t speedMs, int trackIndex);

    std::vector<std::uint8_t> activeNotes() const;
    std::optional<std::uint8_t> lowestNote() const;
    // Display name (numbered voicing name or base name) and base name of the current shape.
    std::string chordName() const;
    std::string baseChordName() const;

private:
    // The current frets brought to six values (missing strings muted).
    std::vector<int> sixFrets() const;
    void deselect(const std::set<int>& strings);
    void recordChord(std::string name, std::vector<int> shape);

    // Tasks posted to the main queue hold this weakly and skip once the model is gone.
    std::shared_ptr<FretboardModel*> self_ = std::make_shared<FretboardModel*>(this);
};

} // namespace quillaro
