#pragma once

// The pure rules of the upper-studio rhythm-guitar pattern editor: the texts
// of the pitch-assignment row (which pitches each role takes from the
// fretboard's chord), its own chips and the composition of its
// pattern-library menu on the editors' shared kit.

#include "core/SavedRhythmGuitarPattern.h"
#include "core/Uuid.h"
#include "ui/ChipButton.h"
#include "ui/MenuItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillaro::rhythmeditor {

// ---- Pitch assignment ----

// Pitch class names (sharps, no octave) joined with ", "; "なし" for none.
QString pitchListText(const std::vector<std::uint8_t>& pitches);

// The pitch text of each role for the sounding notes of the fretboard.
struct RolePitchTexts {
    QString bassLow;
    QString bassHigh;
    QString chordLow;
    QString chordHigh;
    friend bool operator==(const RolePitchTexts&, const RolePitchTexts&) = default;
};
RolePitchTexts rolePitchTexts(const std::vector<std::uint8_t>& soundingNotes);

// "割り当て (" chord "):"
QString assignmentTitle(const QString& chordLabel);
// "ベース低:" BL " ベース高:" BH " 和音低:" CL " 和音高:" CH
QString assignmentSummary(const RolePitchTexts& texts);
// The four-line tooltip of the assignment button.
QString assignmentTooltip(const QString& chordLabel, const RolePitchTexts& texts);
// "割り当て一覧 (" chord ")"
QString assignmentListTitle(const QString& chordLabel);

// ---- Header ----

// The audition button's tooltip with realtime sync off.
QString unsyncedAuditionTooltip(const QString& chordLabel);

// ---- Settings row ----

// The library chip: the star in yellow and a yellow outline while the current
// pattern is the default, else the list symbol and an orange outline.
Chip libraryChip(const std::string& currentName, const std::string& defaultName);
// "幅:" and the label; yellow on pale yellow for a whole measure, black on
// yellow for a shortened one.
Chip widthChip(std::int64_t lengthDivisor, const std::string& lengthLabel);
// The step count within 2…32 and "等分", cyan on pale cyan.
Chip subdivisionChip(std::int64_t subdivisions);

struct LibraryMenuActions {
    std::function<void(const SavedRhythmGuitarPattern&)> load;
    std::function<void()> applyToAll;
    std::function<void(std::int64_t measureIndex)> applyToMeasure;
    std::function<void()> setEditorAsDefault;
    std::function<void(const SavedRhythmGuitarPattern&)> chooseDefault;
    std::function<void()> clear;
    std::function<void()> saveToFile;
    std::function<void()> openFile;
    std::function<void()> revealFolder;
    std::function<void(const Uuid&)> remove;
};
// The menu for the library (in stored order), the current name C, the
// default name D and the chord name of each measure of the song.
MenuItems libraryMenu(const std::vector<SavedRhythmGuitarPattern>& library, const std::string& currentName,
                      const std::string& defaultName, const std::vector<std::string>& measureChordNames,
                      const LibraryMenuActions& actions);

} // namespace quillaro::rhythmeditor
