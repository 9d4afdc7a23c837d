#pragma once

// The rhythm-guitar ("リズム和音") pattern editor of the upper studio. It
// edits the model's editor rhythm pattern: bass and chord strokes of four
// roles on a step grid, whose pitches come from the chord set on the
// fretboard when they sound; it previews the pattern in a loop with that
// chord and a metronome. From the top: the header (title, selection chip,
// audition and metronome buttons), the settings row (pattern library, width
// and step-count menus), the grid with its role labels, and the pitch
// assignment of the fretboard's chord with its popover and the preview level.

#include "core/RhythmGuitarNote.h"
#include "ui/MenuItem.h"
#include "ui/editors/PatternEditorPanel.h"

#include <memory>
#include <set>

namespace quillaro {

class AssignmentSummaryButton;
class ChipButton;
class EditorStepGrid;
class FretboardModel;
class PreviewLevelControl;
class RhythmPatternPreviewPlayer;
struct MeasureNoteSelectionState;

class RhythmGuitarPatternEditorView : public PatternEditorPanel {
    Q_OBJECT
public:
    static constexpr double labelWidth = 58;
    static constexpr double rowHeight = 26;

    RhythmGuitarPatternEditorView(TimelineModel& timeline, FretboardModel& fretboard, QWidget* parent = nullptr);
    ~RhythmGuitarPatternEditorView() override;

    // The selected ids that still name a stroke the grid shows.
    std::set<Uuid> liveSelection() const;
    std::size_t liveSelectionCount() const override { return liveSelection().size(); }
    // The fretboard's chord: its numbered name, else its base name.
    QString chordLabel() const;

    // Plays the pitches the role takes from the fretboard's chord through the
    // rhythm preview sound (velocity 95 at the preview level, 0.25 s); silent
    // without a chord or without pitches for the role.
    void auditionRole(RhythmGuitarRole role);

    EditorStepGrid& gridRow() const { return *grid_; }
    MeasureNoteSelectionState& localSelection() const { return *localSelection_; }

    ChipButton* libraryMenuButton() const { return libraryButton_; }
    ChipButton* widthMenuButton() const { return widthButton_; }
    ChipButton* subdivisionMenuButton() const { return subdivisionButton_; }
    AssignmentSummaryButton* assignmentButton() const { return assignment_; }
    PreviewLevelControl* levelControl() const { return level_; }

    // The menus as they would open now.
    MenuItems libraryMenuItems();
    MenuItems widthMenuItems();
    MenuItems subdivisionMenuItems();

protected:
    void clearSelection() override;
    QString unsyncedAuditionTooltip() const override;
    FretboardModel* auditionFretboard() const override { return &fretboard_; }
    void stopOwnPreview() override;

private:
    void buildSettingsRow();
    void buildGridRow();
    void buildBottomRow();
    void refreshSettings();
    void refreshGrid();
    void refreshAssignment();

    FretboardModel& fretboard_;
    RhythmPatternPreviewPlayer& rhythmPreview_;
    std::shared_ptr<MeasureNoteSelectionState> localSelection_;
    ChipButton* libraryButton_ = nullptr;
    ChipButton* widthButton_ = nullptr;
    ChipButton* subdivisionButton_ = nullptr;
    EditorStepGrid* grid_ = nullptr;
    AssignmentSummaryButton* assignment_ = nullptr;
    PreviewLevelControl* level_ = nullptr;
};

} // namespace quillaro
