#pragma once

// The header of one measure column in the ruler: measure number, loop and
// edit state, length badge, and the controls of the measure (menu, length
// menu, upper-studio toggle, remove). A click on its background seeks to the
// measure's start. The header of a placeholder column (at or past the number
// of measures) shows only the menu button and the number. A chord dropped on
// a header becomes its measure's chord.

#include "core/Published.h"
#include "ui/MenuItem.h"
#include "ui/PaintSupport.h"
#include "ui/cells/TrackCellDropDelegate.h"

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <string>

namespace quillaro {

class FretboardModel;
class TimelineModel;

// What a header shows, derived from the model.
struct MeasureHeaderState {
    std::int64_t measureIndex = 0;
    bool exists = false;
    bool inLoopRange = false;
    bool editing = false;
    bool syncing = false;
    bool shortened = false;
    std::string lengthLabel;
    friend bool operator==(const MeasureHeaderState&, const MeasureHeaderState&) = default;
};

// Whether the column lies in the section loop: the stored start clamped to
// the measures, the stored end at most the last measure; an end below the
// start marks the start alone. Never with the loop off or without measures.
bool isMeasureInLoopRange(const TimelineModel& timeline, std::int64_t measureIndex);
MeasureHeaderState measureHeaderState(const TimelineModel& timeline, std::int64_t measureIndex);

// The parts of a header that take clicks.
enum class MeasureHeaderHit { background, measureMenu, lengthBadge, upperStudioToggle, removeButton };

// Where the controls of a header lie in a cell `width` × 26 (empty rectangles
// for controls the state does not show).
struct MeasureHeaderLayout {
    QRectF measureMenu;
    QRectF number;
    QRectF lengthBadge;
    QRectF upperStudioToggle;
    QRectF removeButton;
};
MeasureHeaderLayout layoutMeasureHeader(const MeasureHeaderState& state, double width);
MeasureHeaderHit hitMeasureHeader(const MeasureHeaderLayout& layout, QPointF point);

// The tooltip at a point of a header.
QString measureHeaderToolTip(const MeasureHeaderState& state, MeasureHeaderHit hit);

class MeasureHeaderCell : public QWidget {
public:
    MeasureHeaderCell(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t measureIndex,
                      double measureWidth, QWidget* parent = nullptr);

    std::int64_t measureIndex() const { return measureIndex_; }
    bool isInLoopRange() const;
    const MeasureHeaderState& state() const { return state_; }

    // Performs what a click on that part does.
    void activate(MeasureHeaderHit hit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void popUp(const MenuItems& items, QPoint localPosition);

    TimelineModel& timeline_;
    FretboardModel* fretboard_;
    std::int64_t measureIndex_;
    double measureWidth_;
    MeasureHeaderState state_;
    MeasureHeaderLayout layout_;
    KeptPicture picture_;
    MeasureHeaderHit pressed_ = MeasureHeaderHit::background;
    bool hasPress_ = false;
    MeasureHeaderDropDelegate dropDelegate_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
