#pragma once

// The chord-position cell of one measure column (row 0 of the timeline): the
// measure's chord name and its six-string fret position as a small chord grid
// over a window of five frets, edited in place. Clicks place and remove
// fretted notes and toggle open and muted strings; Shift-clicks and a marquee
// select dots; dragging a dot (or the selection) moves it to other frets and
// strings, the window stepping by itself while a dot is held past its left or
// right edge. A chord dragged onto the cell, or pasted into it as text
// (Ctrl+V), replaces the measure's chord; a column past the song's end shows
// the empty-measure placeholder and still takes a chord.
//
// Every edit goes to a TimelineModel operation; the cell keeps only its
// selection and drag state. A right-click on the grid opens its edit menu;
// the chord name's voicing popover is installed through a hook.

#include "core/Published.h"
#include "ui/MenuItem.h"
#include "ui/PaintSupport.h"
#include "ui/cells/ChordPositionGrid.h"
#include "ui/cells/Guitar1SelectionDragState.h"
#include "ui/cells/TrackCellDropDelegate.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>

namespace quillaro {

class BaseFretControlView;
class ChipButton;
class FretboardModel;
class TimelineModel;
struct MeasureBlock;

class Guitar1MeasureCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultOpenMuteWidth = 32;
    static constexpr int edgeStepIntervalMs = 260;
    static constexpr double dragThreshold = 5;

    // What the chord name's right-click does; installed once for every cell.
    // Without it a right-click on the name does nothing.
    struct Hooks {
        // A right-click on the chord name (the button to anchor a popover to).
        std::function<void(Guitar1MeasureCellView& cell, QWidget* chordNameButton)> chordNameContext;
    };
    static void setHooks(Hooks hooks);
    // The hooks installed now (to add one and keep the others).
    static const Hooks& hooks();

    // `trackIndex` is the lane's track in TimelineModel::tracks; its channel
    // and port are read when a chord is auditioned.
    Guitar1MeasureCellView(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t trackIndex,
                           std::int64_t blockIdx, double col0Width, double stepColWidth, double trackHeight,
                           double openMuteWidth = defaultOpenMuteWidth, QWidget* parent = nullptr);
    ~Guitar1MeasureCellView() override;

    TimelineModel& timeline() const { return timeline_; }
    FretboardModel* fretboard() const { return fretboard_; }
    std::int64_t blockIdx() const { return blockIdx_; }
    std::int64_t trackIndex() const { return trackIndex_; }
    const ChordGridGeometry& geometry() const { return geometry_; }
    // The grid's top-left corner in the cell.
    QPointF gridOrigin() const { return {0, ChordGridGeometry::headerHeight + ChordGridGeometry::fretNumberHeight}; }

    // The measure shown, or nullptr on a placeholder column. Valid until the
    // next model change.
    const MeasureBlock* measure() const;
    // The measure's base fret (the window the click and menu hit tests use).
    int baseFret() const;

    // The selection and drag state; call dragStateChanged() after changing it.
    Guitar1SelectionDragState& dragState() { return dragState_; }
    const Guitar1SelectionDragState& dragState() const { return dragState_; }
    void dragStateChanged();

    // Plays the notes as a quick strum on the cell's track (18 ms apart, each
    // 0.28 s, velocity 95).
    void auditionNotes(std::span<const std::uint8_t> notes);

    // The grid's right-click menu for a point in grid coordinates; its
    // actions edit the measure and the selection. Empty on a placeholder.
    MenuItems contextMenuAt(QPointF gridPoint);

    QSize sizeHint() const override;

    // The pieces inside, for hosts and tests.
    QWidget* chordNameButton() const;
    ChipButton* selectionChip() const { return selectionChip_; }
    ChipButton* deleteButton() const { return deleteButton_; }
    ChipButton* speakerButton() const { return speakerButton_; }
    BaseFretControlView* baseFretControl() const { return baseFretControl_; }
    // The header's delta badge text while a dot drag has moved; else empty.
    QString deltaBadgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct TrackRouting {
        std::uint8_t channel = 1;
        int port = 1;
    };

    std::optional<TrackRouting> routing() const;
    std::vector<int> frets() const;
    int shownBaseFret() const;
    bool isPreviewScroll() const;
    QRectF gridRect() const;

    void refresh();
    void layoutHeader();
    void auditionChord();

    void tap(QPointF gridPoint, bool shift);
    void dragChanged(QPointF start, QPointF current, bool shift);
    void dragEnded();
    // Open hand over a dot, closed hand while dots are dragged.
    void updateHoverCursor(QPointF gridPoint);
    void updateEdgeDirection(int direction);
    void stopEdgeTimer();
    void edgeTick();

    void paintHeader(QPainter& painter) const;
    void paintFretNumbers(QPainter& painter) const;
    void paintGrid(QPainter& painter) const;

    TimelineModel& timeline_;
    FretboardModel* fretboard_;
    std::int64_t trackIndex_;
    std::int64_t blockIdx_;
    double trackHeight_;
    ChordGridGeometry geometry_;
    Guitar1SelectionDragState dragState_;
    TrackCellDropDelegate dropDelegate_;

    QWidget* chordNameButton_ = nullptr;
    ChipButton* selectionChip_ = nullptr;
    ChipButton* deleteButton_ = nullptr;
    ChipButton* speakerButton_ = nullptr;
    BaseFretControlView* baseFretControl_ = nullptr;
    QWidget* baseFretPreview_ = nullptr;
    QRectF deltaBadgeRect_;
    KeptPicture picture_;

    // The pointer gesture in the grid.
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPoint_;

    QTimer edgeTimer_;
    int edgeTimerDirection_ = 0;

    Subscription blocksSubscription_;
};

} // namespace quillaro
