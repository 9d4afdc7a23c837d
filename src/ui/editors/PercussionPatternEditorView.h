#pragma once

// The percussion ("パーカッション") pattern editor of the upper studio. It
// edits the model's editor percussion pattern: hits of the high, mid and low
// roles on a step grid, sounded on one of the internal kits, previewed in a
// loop with a metronome. From the top: the header (title, selection chip,
// audition and metronome buttons), the settings row (pattern library, kit,
// width and step-count menus), the grid with its role labels (a label click
// sounds the role), and the kit summary with its popover and the preview level.

#include "ui/MenuItem.h"
#include "ui/editors/PatternEditorPanel.h"

#include <memory>
#include <set>

namespace quillaro {

class AssignmentSummaryButton;
class ChipButton;
class EditorStepGrid;
class PercussionPatternPreviewPlayer;
class PreviewLevelControl;
struct MeasureNoteSelectionState;

class PercussionPatternEditorView : public PatternEditorPanel {
    Q_OBJECT
public:
    static constexpr double labelWidth = 44;
    static constexpr double rowHeight = 35;
    static constexpr double maxLibraryNameWidth = 102;

    explicit PercussionPatternEditorView(TimelineModel& timeline, QWidget* parent = nullptr);
    ~PercussionPatternEditorView() override;

    // The selected ids that still name a hit the grid shows.
    std::set<Uuid> liveSelection() const;
    std::size_t liveSelectionCount() const override { return liveSelection().size(); }
    // 3 for 6 and 12 steps, else 4.
    int beatGroup() const;

    EditorStepGrid& gridRow() const { return *grid_; }
    MeasureNoteSelectionState& localSelection() const { return *localSelection_; }

    ChipButton* libraryMenuButton() const { return libraryButton_; }
    ChipButton* kitMenuButton() const { return kitButton_; }
    ChipButton* widthMenuButton() const { return widthButton_; }
    ChipButton* subdivisionMenuButton() const { return subdivisionButton_; }
    AssignmentSummaryButton* summaryButton() const { return summary_; }
    PreviewLevelControl* levelControl() const { return level_; }

    // The menus as they would open now.
    MenuItems libraryMenuItems();
    MenuItems kitMenuItems();
    MenuItems widthMenuItems();
    MenuItems subdivisionMenuItems();

protected:
    void clearSelection() override;
    QString unsyncedAuditionTooltip() const override;
    void stopOwnPreview() override;

private:
    void buildSettingsRow();
    void buildGridRow();
    void buildBottomRow();
    void refreshSettings();
    void refreshGrid();
    void refreshKit();

    PercussionPatternPreviewPlayer& percussionPreview_;
    std::shared_ptr<MeasureNoteSelectionState> localSelection_;
    ChipButton* libraryButton_ = nullptr;
    ChipButton* kitButton_ = nullptr;
    ChipButton* widthButton_ = nullptr;
    ChipButton* subdivisionButton_ = nullptr;
    EditorStepGrid* grid_ = nullptr;
    AssignmentSummaryButton* summary_ = nullptr;
    PreviewLevelControl* level_ = nullptr;
};

} // namespace quillaro
