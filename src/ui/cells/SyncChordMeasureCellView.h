#pragma once

// The rhythm-guitar cell of one measure column: the measure's strokes on four
// role rows (bass low on top, chord high at the bottom) by the measure's
// rhythm step count, edited in place, with the pattern and subdivision menus
// in its header. Its strokes never sound from the cell.

#include "ui/cells/StepGridMeasureCell.h"

namespace quillaro {

class SyncChordMeasureCellView final : public StepGridMeasureCell {
    Q_OBJECT
public:
    static constexpr int trackIndex = 2;

    SyncChordMeasureCellView(TimelineModel& timeline, std::int64_t blockIdx, double col0Width, double stepColWidth,
                             double trackHeight, QWidget* parent = nullptr);

    MenuItems patternMenu() override;

protected:
    std::int64_t storedSubdivisions(const MeasureBlock& block) const override;
    int beatGroup(std::int64_t storedSubdivisions) const override;
    Chip patternChip(double nameLimit) const override;
    double patternNameLimit() const override { return 82; }
    Chip subdivisionChip(int steps) const override;
    QString subdivisionSectionTitle() const override;
    void setSubdivisions(std::int64_t measureIndex, int steps) override;
    double layoutLeadingItem(double x) override;
    void paintLeadingItem(QPainter& painter) const override;

private:
    QRectF titleRect_;
};

} // namespace quillaro
