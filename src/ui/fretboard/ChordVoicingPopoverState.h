#pragma once

// The state behind one popover of other voicings of a chord: the chord it is
// about, the fret position counted as current, the voicings the search
// proposes, the filter chosen and the voicing being auditioned. Each host
// (the editor's chord chip, every recent chip, every chord-position cell)
// owns one. Main thread only.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ChordVoicingCandidate.h"
#include "core/Published.h"

namespace quillaro {

enum class VoicingFilterMode { all, withOpen, closed };

inline constexpr std::array<VoicingFilterMode, 3> allVoicingFilterModes{
    VoicingFilterMode::all, VoicingFilterMode::withOpen, VoicingFilterMode::closed};
// The raw texts "すべて", "開放弦あり", "開放弦なし".
std::string_view storedText(VoicingFilterMode mode);
std::optional<VoicingFilterMode> voicingFilterModeFromText(std::string_view text);

class ChordVoicingPopoverState {
public:
    ChordVoicingPopoverState() = default;
    ChordVoicingPopoverState(const ChordVoicingPopoverState&) = delete;
    ChordVoicingPopoverState& operator=(const ChordVoicingPopoverState&) = delete;

    Published<bool> isPresented{false};
    Published<std::string> targetChordName;
    Published<std::string> targetBaseName;
    Published<std::string> targetNotesSubtitle;
    Published<std::vector<int>> currentFrets;
    Published<std::vector<ChordVoicingCandidate>> candidates;
    Published<VoicingFilterMode> filterMode{VoicingFilterMode::all};
    Published<std::optional<std::string>> auditioningCandidateId;

    // Fills the state for a chord (voicings searched on this thread) and
    // presents it, last.
    void open(const std::string& chordName, const std::vector<int>& currentFrets);
    void close();

    std::vector<ChordVoicingCandidate> filteredCandidates() const;
};

} // namespace quillaro
