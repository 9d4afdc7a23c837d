#pragma once

// The percussion cell of one measure column: the measure's hits on three
// role rows (high, mid, low) by its percussion step count, edited in place; a
// hit placed by a click sounds at once. Its header carries the measure's kit
// menu, the mute button of the percussion part, the pattern menu and the
// subdivision menu. Every lane from the percussion lane on shows this cell.

#include "ui/cells/StepGridMeasureCell.h"

namespace quillaro {

enum class InternalInstrument;

class PercussionMeasureCellView final : public StepGridMeasureCell {
    Q_OBJECT
public:
    static constexpr int trackIndex = 3;

    PercussionMeasureCellView(TimelineModel& timeline, std::int64_t blockIdx, double col0Width, double stepColWidth,
                              double trackHeight, QWidget* parent = nullptr);

    ChipButton* kitMenuButton() const { return kitButton_; }
    MenuItems kitMenu();
    MenuItems patternMenu() override;

protected:
    std::int64_t storedSubdivisions(const MeasureBlock& block) const override;
    int beatGroup(std::int64_t storedSubdivisions) const override;
    Chip patternChip(double nameLimit) const override;
    double patternNameLimit() const override { return 74; }
    Chip subdivisionChip(int steps) const override;
    QString subdivisionSectionTitle() const override;
    void setSubdivisions(std::int64_t measureIndex, int steps) override;
    double layoutLeadingItem(double x) override;
    void refresh() override;

private:
    InternalInstrument kit() const;
    MenuItems kitEntries();

    ChipButton* kitButton_ = nullptr;
};

} // namespace quillaro
