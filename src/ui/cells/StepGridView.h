#pragma once

// One role-by-step grid with its notes: paints the canvas, the notes (values
// of a StepNoteItems, no widget per note), the marquee and the shade of a
// shortened measure, and turns the pointer into edits.
//
// Gestures (left button; thresholds from the press, in points):
// - on empty grid: a click clears the selection and, when nothing of the
//   grid was selected, toggles a note at the clicked row and step; a drag of
//   5 pt draws a marquee that selects the notes it meets (Shift at its start
//   keeps the valid selection);
// - on a note: a click selects with Shift (and sounds), else clears a
//   selection present, else deletes the note; a drag of 4 pt moves it, or
//   every selected note when it is one of two or more selected;
// - on a note's resize handle: a drag of 10 pt changes its length.
// A right-click or Control-click opens the note's menu over a note, else the
// grid's menu. A gesture whose note goes away, or that loses the pointer, is
// cancelled and leaves no offset behind.

#include "core/Published.h"
#include "ui/PaintSupport.h"
#include "ui/cells/StepGrid.h"
#include "ui/cells/StepNoteItems.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillaro {

struct MeasureNoteSelectionState;
class NoteDragState;

class StepGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr double dimmedOpacity = 0.35;
    static const char* const noteTooltip;

    StepGridView(std::unique_ptr<StepNoteItems> items, std::shared_ptr<MeasureNoteSelectionState> selection,
                 QWidget* parent = nullptr);
    ~StepGridView() override;

    StepNoteItems& items() const { return *items_; }
    MeasureNoteSelectionState& selection() const { return *selection_; }
    const StepGridLayout& gridLayout() const { return layout_; }

    // The grid's size, rows, steps and beat group; resizes the widget.
    void setGridLayout(const StepGridLayout& layout);
    // Cells inset their notes by 1 pt from the row lines, editors by 2.
    void setNoteInset(double inset);
    void setColors(const StepGridColors& colors);
    // 2…5 shades the steps a shortened measure does not play.
    void setLengthDivisor(std::int64_t divisor);
    // The whole grid at 35 % opacity (a muted part); still editable.
    void setDimmed(bool dimmed);
    // The part of the host's outline that runs along the grid's right and
    // bottom edges, drawn above everything; none by default.
    void setOutlineColor(std::optional<QColor> color);
    // The step a loop preview sounds, lit on the canvas; none by default.
    void setActiveStep(std::optional<ActiveStep> active);
    const std::optional<ActiveStep>& activeStep() const { return activeStep_; }
    // Runs after a click on empty grid toggled a note, with the clicked row
    // (the rhythm-guitar editor sounds the row's role then).
    void setCellToggledHook(std::function<void(int row)> hook);
    // The menu of a right-click on empty grid at a cell; none without one.
    void setGridMenuBuilder(std::function<MenuItems(GridCell)> builder);

    // Call after the notes changed: repaints, and cancels a gesture whose
    // note is gone.
    void notesChanged();

    // The context menu for a point of the grid: the note's when one is there.
    MenuItems contextMenuAt(QPointF point);
    // The note whose bar is topmost at the point, and whether the point lies
    // on its resize handle.
    struct NoteHit {
        StepGridNote note;
        bool onHandle = false;
    };
    std::optional<NoteHit> noteAt(QPointF point) const;
    // Where a note's bar is drawn now (live offsets included); empty when the
    // grid does not show it.
    QRectF shownBar(const Uuid& id) const;
    // The row a note is drawn on now (a dragged note previews its landing row).
    std::optional<int> shownRowOf(const Uuid& id) const;
    // Ends any gesture without committing it.
    void cancelGesture();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Press { none, grid, note, handle };

    struct ShownNote {
        StepGridNote note;
        QRectF bar;
        int row = 0;
        bool selected = false;
        int z = 1; // 1 resting, 10 selected, 20 lifted
    };
    std::vector<ShownNote> shownNotes() const;
    // Repaints from the model and the state (the kept picture is dropped).
    void invalidate();
    void paintContent(QPainter& painter) const;

    void gestureChanged(QPointF point, bool shift);
    void gestureEnded(QPointF point, bool shift);
    void gridClicked(QPointF point);
    void noteClicked(const StepGridNote& note, bool shift);
    void noteDragEnded(const StepGridNote& note, QPointF translation);
    MenuItems noteMenu(const StepGridNote& note);
    MenuItems gridMenu(GridCell cell);

    std::unique_ptr<StepNoteItems> items_;
    std::shared_ptr<MeasureNoteSelectionState> selection_;
    std::unique_ptr<NoteDragState> drag_; // the note being dragged or resized
    StepGridLayout layout_;
    StepGridColors colors_;
    double inset_ = 1;
    std::int64_t lengthDivisor_ = 1;
    bool dimmed_ = false;
    std::optional<QColor> outline_;
    std::function<MenuItems(GridCell)> gridMenuBuilder_;
    std::function<void(int row)> cellToggled_;
    std::optional<ActiveStep> activeStep_;

    Press press_ = Press::none;
    bool active_ = false; // past the press kind's threshold
    QPointF pressPoint_;
    std::optional<StepGridNote> pressedNote_;

    KeptPicture picture_; // the timeline repaints every cell on each scroll frame

    SubscriptionBag subscriptions_;
};

} // namespace quillaro
