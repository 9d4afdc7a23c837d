#pragma once

// The grid row of a step-pattern editor: a column of role labels beside the
// role-by-step grid of the editor pattern (a StepGridView over note items in
// editor mode), as wide as it is given and as high as its rows. The grid
// lights the step the part's loop preview sounds, shades the silent part of
// a shortened measure, and offers the paste and place menu on empty cells.
// The row is outlined, with rounded corners or square ones.

#include "core/Published.h"
#include "ui/cells/StepGridView.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quillaro {

class PatternPreviewPlayer;
class TimelineModel;
struct MeasureNoteSelectionState;

class EditorStepGrid : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        double labelWidth = 44;
        double rowHeight = 35;
        QColor activeFill;   // the sounding step's column
        QColor activeStroke; // and its outline
        double fillAlpha = 0.02;
        double groupColumnAlpha = 0.06;
        double outlineRadius = 0; // 0: square corners
        QColor outline;
    };

    EditorStepGrid(TimelineModel& timeline, PatternPreviewPlayer& preview, std::unique_ptr<StepNoteItems> items,
                   std::shared_ptr<MeasureNoteSelectionState> selection, Spec spec, QWidget* parent = nullptr);
    ~EditorStepGrid() override;

    StepGridView& grid() const { return *grid_; }
    StepNoteItems& items() const { return grid_->items(); }
    const std::vector<QWidget*>& labels() const { return labels_; }

    // The label of each row, top to bottom; the row takes them over.
    void setLabels(std::vector<QWidget*> labels);
    // The stored step count (shown within 2…32) and the beat group.
    void setStepCount(std::int64_t storedSubdivisions, int beatGroup);
    // Runs after an edit at a cell with the cell's row: a click's toggle, the
    // "ここにペースト" paste and the place entry of the grid's menu.
    void setCellEditedHook(std::function<void(int row)> hook);

    // The menu of a right-click on an empty cell.
    MenuItems gridMenu(GridCell cell);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    void showActiveStep();

    TimelineModel& timeline_;
    PatternPreviewPlayer& preview_;
    Spec spec_;
    StepGridView* grid_ = nullptr;
    QWidget* outline_ = nullptr;
    std::vector<QWidget*> labels_;
    std::int64_t storedSteps_ = 16;
    int beatGroup_ = 4;
    std::function<void(int row)> cellEdited_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
