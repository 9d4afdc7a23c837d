#pragma once

// The preview level of a step-pattern editor: a speaker icon (crossed out at
// 0.005 or less), a mini slider 64 pt wide over 0…1 and the whole percentage,
// bound two-way to the part's preview player. The player stores, clamps and
// hands the level on.

#include "core/Published.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QSlider;

namespace quillaro {

class AccompanimentPreviewPlayer;
class LabelRowView;

class PreviewLevelControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int sliderSteps = 1000;

    // `tooltipTitle` is followed by " (p%)".
    PreviewLevelControl(AccompanimentPreviewPlayer& preview, QColor accent, QString tooltipTitle,
                        QWidget* parent = nullptr);
    ~PreviewLevelControl() override;

    QSlider* slider() const { return slider_; }
    QString iconSymbol() const;
    QString percentText() const;

private:
    void refresh();

    AccompanimentPreviewPlayer& preview_;
    QColor accent_;
    QString tooltipTitle_;
    LabelRowView* icon_ = nullptr;
    QSlider* slider_ = nullptr;
    LabelRowView* percent_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
