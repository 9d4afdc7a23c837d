#pragma once

// The chord editor at the upper left of the main window: a header row that
// names the fretboard's shape (a chip to drag onto the timeline, with the
// voicing popover on a right-click), the selection controls, the sounding
// notes and the recent chords, the all-open / all-muted / audition buttons,
// the measure-width menu and the insert menu; below it the fretboard grid.

#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/Published.h"
#include "core/Uuid.h"
#include "ui/MenuItem.h"
#include "ui/fretboard/TrackAudition.h"

class QHBoxLayout;
class QScrollArea;

namespace quillaro {

class ChipButton;
class ChipLabel;
class ChordDragChip;
class ChordVoicingPopover;
class FretboardGridView;
class FretboardModel;
class MIDIManager;
class RecentChordChipView;
class TimelineModel;

// The measure-width menu for the stored divisor `d`: five entries, the one of
// d clamped to 1…5 checked; choosing entry k calls setDivisor(k).
MenuItems measureWidthMenu(std::int64_t d, std::function<void(std::int64_t)> setDivisor);
// The insert menu of a song with `measureCount` measures: at the end, at the
// head, and before each measure; choosing one calls insertAt(location, index)
// with the insert location (−1 for the end) and the measure index to insert at.
MenuItems insertChordMenu(std::size_t measureCount,
                          std::function<void(std::int64_t location, std::int64_t index)> insertAt);
// "幅:" and the editor length label.
QString measureWidthLabel(const TimelineModel& timeline);

class FretboardEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t shownRecentChords = 4;
    static constexpr int auditionStrumMs = 35;
    static constexpr int voicingStrumMs = 25;
    static constexpr std::uint8_t chordAuditionVelocity = 95;
    static constexpr std::uint8_t openStringVelocity = 90;

    FretboardEditorView(FretboardModel& fretboard, TimelineModel& timeline, std::shared_ptr<MIDIManager> midi,
                        QWidget* parent = nullptr);
    // On the process-wide sound engine.
    FretboardEditorView(FretboardModel& fretboard, TimelineModel& timeline, QWidget* parent = nullptr);
    ~FretboardEditorView() override;

    // The chord name shown for the current shape.
    std::string displayName() const;
    TrackAudition track0() const { return track0Audition(timeline_); }
    // Plays the notes on track 0, 20 ms apart, each for 0.3 s; records nothing.
    void auditionNotes(std::vector<std::uint8_t> notes);

    // The insert menu's action: sets the insert location, then inserts the
    // current shape at `index` with the editor patterns.
    void insertCurrentChord(std::int64_t location, std::int64_t index);

    // Parts, for tests and the window.
    ChordDragChip* chordChip() const { return chordChip_; }
    ChordVoicingPopover* mainVoicingPopover() const { return mainVoicingPopover_; }
    FretboardGridView* grid() const { return grid_; }
    QWidget* selectionControls() const { return selectionControls_; }
    ChipButton* clearSelectionButton() const { return clearSelectionButton_; }
    ChipButton* muteSelectionButton() const { return muteSelectionButton_; }
    ChipButton* openAllButton() const { return openAllButton_; }
    ChipButton* muteAllButton() const { return muteAllButton_; }
    ChipButton* auditionButton() const { return auditionButton_; }
    ChipButton* widthMenuButton() const { return widthButton_; }
    ChipButton* insertMenuButton() const { return insertButton_; }
    QStringList noteChipTexts() const;
    bool showsRecentGroup() const;
    std::vector<RecentChordChipView*> recentChips() const;
    MenuItems widthMenuItems();
    MenuItems insertMenuItems();
    // The border's colour and width now.
    QColor borderColor() const;
    double borderWidth() const;

    // The same whatever the header shows: the header at its widest, with the
    // chord name cut.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildHeader(QHBoxLayout* header);
    void refreshChord();
    void refreshNotes();
    void refreshRecents();
    void refreshTrack();
    void refreshWidth();
    void openMainVoicingPopover();
    // The notes and recents strip as high as its content.
    void fitStrip();

    FretboardModel& fretboard_;
    TimelineModel& timeline_;
    std::shared_ptr<MIDIManager> midi_;

    QHBoxLayout* header_ = nullptr;
    ChordDragChip* chordChip_ = nullptr;
    ChordVoicingPopover* mainVoicingPopover_ = nullptr;
    QWidget* selectionControls_ = nullptr;
    ChipButton* clearSelectionButton_ = nullptr;
    ChipButton* muteSelectionButton_ = nullptr;
    QScrollArea* stripScroll_ = nullptr;
    QWidget* noteChips_ = nullptr;
    QWidget* recentSeparator_ = nullptr;
    QWidget* recentGroup_ = nullptr;
    QHBoxLayout* recentChipsLayout_ = nullptr;
    std::map<Uuid, RecentChordChipView*> recentChipsById_;
    std::vector<RecentChordChipView*> recentChipsInOrder_;
    ChipButton* openAllButton_ = nullptr;
    ChipButton* muteAllButton_ = nullptr;
    ChipButton* auditionButton_ = nullptr;
    ChipButton* widthButton_ = nullptr;
    ChipButton* insertButton_ = nullptr;
    FretboardGridView* grid_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
