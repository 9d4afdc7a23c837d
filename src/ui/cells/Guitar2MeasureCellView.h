#pragma once

// The melody cell of one measure column (row 1 of the timeline): a header
// with the part's name, its mute button, the selection badge, the pattern
// menu, the display-range controls and the step-count menu, above a
// vertically scrolling piano roll of the measure's melody. The piano roll
// paints its pitch names, grid and notes itself (no widget per note); clicks
// place and remove notes, a marquee selects them, notes are dragged alone or
// as a group (scrolling the roll near its edges) and resized by their right
// end. Every edit goes to a TimelineModel operation; the cell keeps only its
// selection and the running gesture.

#include "core/Published.h"
#include "ui/PaintSupport.h"
#include "ui/cells/Guitar2NoteGrid.h"
#include "ui/cells/Guitar2ScrollSync.h"
#include "ui/cells/NoteSelectionState.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillaro {

class ChipButton;
class MeasureCellMuteButton;
class TimelineModel;
struct MeasureBlock;
class Guitar2NoteGridView;

class Guitar2MeasureCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr double headerHeight = 18;

    Guitar2MeasureCellView(TimelineModel& timeline, std::int64_t trackIndex, std::int64_t blockIdx,
                           double col0Width, double stepColWidth, double trackHeight, QWidget* parent = nullptr);
    ~Guitar2MeasureCellView() override;

    TimelineModel& timeline() const { return timeline_; }
    std::int64_t blockIdx() const { return blockIdx_; }
    // The measure shown, or nullptr on a placeholder column. Valid until the
    // next model change.
    const MeasureBlock* measure() const;
    const std::shared_ptr<MeasureNoteSelectionState>& selection() const { return selection_; }
    // The selection limited to the measure's notes.
    std::set<Uuid> validSelection() const;

    // Plays pitches on the melody track, 15 ms apart.
    void auditionPitches(std::vector<std::uint8_t> pitches, std::uint8_t velocity, double duration) const;

    QSize sizeHint() const override;

    // The pieces inside, for hosts and tests.
    Guitar2NoteGridView* grid() const { return grid_; }
    ChipButton* selectionBadge() const { return selectionBadge_; }
    MeasureCellMuteButton* muteButton() const { return muteButton_; }
    ChipButton* patternMenuButton() const { return patternMenu_; }
    ChipButton* octaveDownButton() const { return octaveDown_; }
    ChipButton* displayRangeMenuButton() const { return rangeMenu_; }
    ChipButton* octaveUpButton() const { return octaveUp_; }
    ChipButton* subdivisionMenuButton() const { return subdivisionMenu_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    void layoutHeader();

    TimelineModel& timeline_;
    std::int64_t trackIndex_;
    std::int64_t blockIdx_;
    double width_;
    double trackHeight_;
    std::shared_ptr<MeasureNoteSelectionState> selection_;

    Guitar2NoteGridView* grid_ = nullptr;
    MeasureCellMuteButton* muteButton_ = nullptr;
    ChipButton* selectionBadge_ = nullptr;
    ChipButton* patternMenu_ = nullptr;
    ChipButton* octaveDown_ = nullptr;
    ChipButton* rangeMenu_ = nullptr;
    ChipButton* octaveUp_ = nullptr;
    ChipButton* subdivisionMenu_ = nullptr;

    SubscriptionBag subscriptions_;
};

// The scrolled piano roll of a melody cell: the pitch-name column and the
// step grid, with the measure's notes, the marquee and the shade of a
// shortened measure. Its viewport is the widget; the content (one 13 pt row
// per pitch) scrolls under it by a top offset that follows the measure's
// target pitch and, after a manual scroll settles, stores it.
class Guitar2NoteGridView : public QWidget, public VerticalScrollTarget {
    Q_OBJECT
public:
    static constexpr int manualScrollCommitMs = 250;

    Guitar2NoteGridView(Guitar2MeasureCellView& cell, double col0Width, double gridWidth, double viewportHeight);
    ~Guitar2NoteGridView() override;

    // Reads the measure again and keeps the scroll position in step with the
    // target pitch; called by the cell on every model change. A scroll that a
    // click of this view caused (placing or removing a note) waits until the
    // pointer leaves the cell, so the rows stay where the pointer aims.
    void refresh();
    // The pointer left the cell: a waiting scroll happens now.
    void pointerLeftCell();
    // The pitch a waiting scroll will centre, if one waits.
    std::optional<std::uint8_t> heldScrollPitch() const { return heldScrollPitch_; }
    // Draws the view again on its next paint (it keeps its last picture
    // while nothing it shows changes, so moving it costs a copy).
    void invalidate();

    const melodygrid::Geometry& geometry() const { return geometry_; }
    const std::vector<std::uint8_t>& pitches() const { return rows_.pitches; }
    double col0Width() const { return col0Width_; }
    // A content point of the step grid as a point of this widget.
    QPointF viewPoint(QPointF gridPoint) const;
    // The drag state of the note being dragged or resized now.
    const NoteDragState& dragState() const { return drag_; }

    // VerticalScrollTarget
    double scrollTopY() const override { return topY_; }
    double scrollContentHeight() const override { return geometry_.contentHeight(); }
    double scrollViewportHeight() const override;
    void setScrollTopY(double y) override;
    std::optional<QPointF> trackedPointer() const override { return trackedPointer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Gesture { none, pitchName, emptyGrid, marquee, notePress, noteDrag, resizePress, resize };

    const MeasureBlock* measure() const;
    std::span<const Guitar2Note> notes() const;
    const Guitar2Note* noteById(const Uuid& id) const;
    // A point of this widget in grid content coordinates.
    QPointF gridPoint(QPointF viewPoint) const;
    bool isGroupDrag() const;

    void syncScroll();
    // Lets the model change a note at a click of this view.
    void toggleByClick(std::int64_t step, std::uint8_t pitch);
    // Keeps the rows in place until the pointer leaves the cell, then centres `pitch`.
    void holdScroll(std::uint8_t pitch);
    void centreOnTargetPitch(std::uint8_t pitch);
    void scrollProgrammatically(double y);
    void scrollChanged();
    void commitManualScroll(double y, double viewport);
    // Writes the measure's display pitch (the roll reopens there).
    void storeDisplayPitch(std::uint8_t pitch);

    void noteClicked(const Guitar2Note& note, bool shift);
    void noteDragChanged(QPointF translation);
    void noteDragEnded(QPointF translation);
    void resizeEnded(double dx);
    // Ends a running drag or resize without committing it.
    void cancelGesture();
    void contextMenu(QPointF viewPoint);

    void paintContent(QPainter& painter) const;
    void paintPitchColumn(QPainter& painter, double firstRow, double lastRow) const;
    void paintNotes(QPainter& painter) const;

    Guitar2MeasureCellView& cell_;
    double col0Width_;
    double gridWidth_;
    double fallbackViewportHeight_;
    melodygrid::PitchRows rows_;
    melodygrid::Geometry geometry_;
    double topY_ = 0;

    // Scroll sync.
    bool didInitialAttach_ = false;
    std::optional<Uuid> lastTrigger_;
    std::optional<std::uint8_t> lastTargetPitch_;
    bool isProgrammaticScroll_ = false;
    bool isClickEditing_ = false;
    std::optional<std::uint8_t> heldScrollPitch_;
    QTimer commitTimer_;
    double pendingCommitY_ = 0;
    double pendingCommitViewport_ = 0;

    // The pointer gesture.
    Gesture gesture_ = Gesture::none;
    QPointF pressPoint_; // in this widget
    std::optional<Uuid> gestureNote_;
    std::optional<QPointF> trackedPointer_;
    NoteDragState drag_;
    SubscriptionBag dragSubscriptions_;

    KeptPicture picture_;
};

} // namespace quillaro
