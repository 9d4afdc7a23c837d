#pragma once

// The melody ("主旋律/アドリブ") pattern editor of the upper studio, inline in
// the main window or enlarged in its own window. Both forms edit the model's
// editor melody pattern, so an edit in one shows in the other at once. From
// top to bottom: the header (title, measure badge, selection chip, loop
// preview, and the all-parts / sync / revert buttons in the enlarged form or
// the pop-out button inline), the option row (pattern library, display
// pitch, width, subdivisions) and the piano-roll grid.

#include "core/Published.h"
#include "ui/MenuItem.h"
#include "ui/melody/MelodyEditorRules.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QScrollArea;

namespace quillaro {

class ChipButton;
class ChipLabel;
class FretboardModel;
class MelodyEditorGridView;
class MelodyEditorPopoutController;
class MelodyPatternPreviewPlayer;
class PercussionPatternPreviewPlayer;
class RhythmPatternPreviewPlayer;
class TimelineModel;
struct PatternSaveSheetConfiguration;

// The save sheet's state of one editor.
struct MelodyEditorUIState {
    Published<bool> showingSaveSheet{false};
    Published<std::string> savePatternNameInput;
};

class MelodyPatternEditorView : public QWidget {
    Q_OBJECT
public:
    // Auditions play through the process-wide sound engine.
    MelodyPatternEditorView(TimelineModel& timeline, FretboardModel& fretboard, bool isPoppedOut,
                            QWidget* parent = nullptr);
    ~MelodyPatternEditorView() override;

    bool isPoppedOut() const { return poppedOut_; }
    const melodyeditor::FormMetrics& metrics() const { return metrics_; }

    // Plays one pitch on the melody track (velocity 95, 0.22 s); nothing with
    // fewer than two tracks.
    void auditionPitch(int pitch);
    // Plays the pitches one after another on the melody track (velocity 90, 0.2 s, 15 ms apart).
    void auditionPitches(std::vector<std::uint8_t> pitches);

    MelodyEditorUIState& uiState() { return uiState_; }
    MelodyEditorGridView& grid() const { return *grid_; }
    QScrollArea& gridScrollArea() const { return *scroll_; }

    // The controls, for the tests; the ones a form or state lacks are hidden.
    ChipLabel* measureBadge() const { return badge_; }
    ChipButton* selectionChip() const { return selectionChip_; }
    ChipButton* loopButton() const { return loopButton_; }
    ChipButton* allPartsButton() const { return allPartsButton_; }
    ChipButton* syncButton() const { return syncButton_; }
    ChipButton* revertButton() const { return revertButton_; }
    ChipButton* popoutButton() const { return popoutButton_; }
    ChipButton* libraryMenuButton() const { return libraryButton_; }
    ChipButton* octaveDownButton() const { return octaveDown_; }
    ChipButton* focusMenuButton() const { return focusButton_; }
    ChipButton* octaveUpButton() const { return octaveUp_; }
    ChipButton* widthMenuButton() const { return widthButton_; }
    ChipButton* subdivisionMenuButton() const { return subdivisionButton_; }

    MenuItems libraryMenuItems();
    MenuItems focusMenuItems();
    MenuItems widthMenuItems();
    MenuItems subdivisionMenuItems();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildHeader(QWidget* row);
    void buildOptionRow(QWidget* row);
    void refreshHeader();
    void refreshOptions();
    PatternSaveSheetConfiguration saveSheetConfiguration();
    bool editedMeasureExists() const;
    bool anyPreviewPlaying() const;

    TimelineModel& timeline_;
    FretboardModel& fretboard_;
    MelodyPatternPreviewPlayer& preview_;
    RhythmPatternPreviewPlayer& rhythmPreview_;
    PercussionPatternPreviewPlayer& percussionPreview_;
    MelodyEditorPopoutController& popout_;
    const bool poppedOut_;
    const melodyeditor::FormMetrics& metrics_;
    MelodyEditorUIState uiState_;

    ChipLabel* title_ = nullptr;
    ChipLabel* badge_ = nullptr;
    ChipButton* selectionChip_ = nullptr;
    ChipButton* loopButton_ = nullptr;
    ChipButton* allPartsButton_ = nullptr;
    ChipButton* syncButton_ = nullptr;
    ChipButton* revertButton_ = nullptr;
    ChipButton* popoutButton_ = nullptr;
    ChipButton* libraryButton_ = nullptr;
    ChipButton* octaveDown_ = nullptr;
    ChipButton* focusButton_ = nullptr;
    ChipButton* octaveUp_ = nullptr;
    ChipButton* widthButton_ = nullptr;
    ChipButton* subdivisionButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    MelodyEditorGridView* grid_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
