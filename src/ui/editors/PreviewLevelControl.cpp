/*
 * A compact widget that shows and edits a preview player's volume through an icon, a slider and a
 * percentage label. Moving the slider writes the player's previewVolume, and a subscription to
 * that value calls refresh, which redraws the icon, percentage and tooltip and moves the slider
 * back to the clamped value. The model value is the single source of truth; the slider only
 * mirrors it.
 */
#include "ui/editors/PreviewLevelControl.h"

#include "model/PatternPreviewPlayer.h"
#include "ui/Fonts.h"
#include "ui/LabelRowView.h"
#include "ui/Palette.h"
#include "ui/editors/PatternEditorKit.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace pe = patterneditor;

PreviewLevelControl::PreviewLevelControl(AccompanimentPreviewPlayer& preview, QColor accent, QString tooltipTitle,
                                         QWidget* parent)
    : QWidget(parent), preview_(preview), accent_(accent), tooltipTitle_(std::move(tooltipTitle))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    icon_ = new LabelRowView({}, this);
    row->addWidget(icon_);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, sliderSteps);
    slider_->setFixedSize(64, 14);
    slider_->setFocusPolicy(Qt::NoFocus);
    QPalette palette = slider_->palette();
    palette.setColor(QPalette::Highlight, accent_);
    slider_->setPalette(palette);
    row->addWidget(slider_);
    percent_ = new LabelRowView({}, this);
    percent_->setFixedWidth(28);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);

    // Maps the integer position to 0…1; position 500 of 1000 sets 0.5.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { preview_.previewVolume.set(float(value) / sliderSteps); });
    // Any change of the volume, from this slider or elsewhere, redraws the whole control.
    subscriptions_.add(preview_.previewVolume.subscribe([this](float) { refresh(); }));
    refresh();
}

PreviewLevelControl::~PreviewLevelControl()
{
    subscriptions_.clear();
}

QString PreviewLevelControl::iconSymbol() const
{
    return QString::fromLatin1(pe::previewLevelSymbol(preview_.previewVolume.get()));
}

QString PreviewLevelControl::percentText() const
{
    return QString::number(pe::previewLevelPercent(preview_.previewVolume.get())) + QStringLiteral("%");
}

void PreviewLevelControl::refresh()
{
    const float volume = preview_.previewVolume.get();
    LabelRow icon;
    // A silent level draws the icon in the secondary label colour instead of the accent.
    icon.color = pe::previewLevelSilent(volume) ? colors::secondaryLabel() : accent_;
    icon.parts.push_back(LabelPart::makeSymbol(pe::previewLevelSymbol(volume), 8.5));
    icon_->setRow(icon);

    LabelRow percent;
    percent.color = colors::secondaryLabel();
    percent.parts.push_back(
        LabelPart::makeText(percentText(), systemFont(8.5, FontWeight::semibold, FontDesign::monospaced)));
    percent_->setRow(percent);

    {
        // Blocks valueChanged while the slider is moved to the model value, so it does not write
        // that value back into the player.
        const QSignalBlocker quiet(slider_);
        // Clamped before scaling; 0.4237 gives lround(423.7) = 424.
        slider_->setValue(int(std::lround(AccompanimentPreviewPlayer::clampedVolume(volume) * sliderSteps)));
    }
    setToolTip(tooltipTitle_ + QStringLiteral(" (") + QString::number(pe::previewLevelPercent(volume))
               + QStringLiteral("%)"));
}

} // namespace quillaro
