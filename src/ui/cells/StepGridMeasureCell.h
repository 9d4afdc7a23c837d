#pragma once

// The frame the rhythm-guitar and percussion cells of a measure column
// share: a dark cell outlined in white, an 18 pt header strip (a leading
// item, the part's mute button for the measure, a selection chip while notes
// of the measure are selected, the pattern menu and the subdivision menu),
// the role labels and the step grid with its notes, marquee and
// shortened-measure shade. A muted part shows a red header and its body at
// 35 % opacity and stays editable. A column past the song's end shows the
// empty-measure placeholder.
//
// The cell keeps only its note selection; everything else is read from the
// model whenever it changes.

#include "core/Published.h"
#include "ui/ChipButton.h"
#include "ui/PaintSupport.h"
#include "ui/cells/StepGridView.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace quillaro {

class MeasureCellMuteButton;
class TimelineModel;
struct MeasureBlock;
struct MeasureNoteSelectionState;

class StepGridMeasureCell : public QWidget {
    Q_OBJECT
public:
    static constexpr double headerHeight = 18;

    ~StepGridMeasureCell() override;

    TimelineModel& timeline() const { return timeline_; }
    std::int64_t blockIdx() const { return blockIdx_; }
    // The measure shown, or nullptr on a placeholder column.
    const MeasureBlock* measure() const;
    MeasureNoteSelectionState& selection() const { return *selection_; }
    StepGridView* grid() const { return grid_; }
    // The grid's top-left corner in the cell.
    QPointF gridOrigin() const { return {col0Width_, headerHeight}; }

    // Header pieces, for hosts and tests.
    MeasureCellMuteButton* muteButton() const { return muteButton_; }
    ChipButton* selectionChip() const { return selectionChip_; }
    ChipButton* patternMenuButton() const { return patternButton_; }
    ChipButton* subdivisionMenuButton() const { return subdivisionButton_; }

    // The menus as they would open now.
    virtual MenuItems patternMenu() = 0;
    MenuItems subdivisionMenu();
    MenuItems gridMenu(GridCell cell);

    QSize sizeHint() const override;

protected:
    struct RoleLabelStyle {
        double fontSize = 8;
        std::vector<QColor> colors; // per row
    };

    StepGridMeasureCell(TimelineModel& timeline, std::int64_t blockIdx, double col0Width, double stepColWidth,
                        double trackHeight, int muteTrackIndex, QWidget* parent);
    // Builds the grid around the items; called once by the subclass.
    // `groupColumnAlpha`: the white of the lighter beat-group columns.
    void install(std::unique_ptr<StepNoteItems> items, RoleLabelStyle labels, double groupColumnAlpha);

    // What differs between the parts.
    virtual std::int64_t storedSubdivisions(const MeasureBlock& block) const = 0;
    virtual int beatGroup(std::int64_t storedSubdivisions) const = 0;
    // The pattern tag with its name cut at `nameLimit` points.
    virtual Chip patternChip(double nameLimit) const = 0;
    virtual double patternNameLimit() const = 0;
    virtual Chip subdivisionChip(int steps) const = 0;
    virtual QString subdivisionSectionTitle() const = 0;
    virtual void setSubdivisions(std::int64_t measureIndex, int steps) = 0;
    // The item left of the mute button: its width, after it is laid out at x.
    virtual double layoutLeadingItem(double x) = 0;
    virtual void paintLeadingItem(QPainter& painter) const;

    // Reads the model again; subclasses add their own subscriptions' reasons.
    virtual void refresh();

    void paintEvent(QPaintEvent* event) override;

    TimelineModel& timeline_;
    SubscriptionBag subscriptions_;

private:
    void layoutHeader();
    void paintContent(QPainter& painter) const;
    int validSelectionCount() const;

    std::int64_t blockIdx_;
    double col0Width_;
    double gridWidth_;
    double trackHeight_;
    int muteTrackIndex_;
    std::shared_ptr<MeasureNoteSelectionState> selection_;
    RoleLabelStyle labels_;
    StepGridView* grid_ = nullptr;
    MeasureCellMuteButton* muteButton_ = nullptr;
    ChipButton* selectionChip_ = nullptr;
    ChipButton* patternButton_ = nullptr;
    ChipButton* subdivisionButton_ = nullptr;
    KeptPicture picture_;
};

// A header menu tag: an optional symbol, the text (cut at `textLimit` points
// when above 0) and a chevron in `color`, on `tint` with 4 pt by 1 pt of
// padding and corner radius 3.
struct HeaderMenuTag {
    const char* symbol = nullptr;
    double symbolSize = 0;
    QString text;
    double textSize = 8;
    double textLimit = 0;
    double chevronSize = 5.5;
    QColor color;
    QColor tint;
};
Chip headerMenuTagChip(const HeaderMenuTag& tag);

} // namespace quillaro
