/*
 * Builds the timeline panel's title row: title and legend on the left, a stretch, then the insert
 * menu button and two toggle buttons. A toggle's click only flips a boolean published on
 * TimelineModel. One subscription to both booleans calls refresh, which rebuilds both toggles'
 * chips from the model, so a change made anywhere shows the same way. The insert menu's items come
 * from timelineInsertMenuItems, called by the button's menu builder rather than fixed at
 * construction. The chip functions only describe looks; the buttons and labels do the drawing.
 */
#include "ui/timeline/TimelineTitleRow.h"

#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/Fonts.h"
#include "ui/LabelRowView.h"
#include "ui/Palette.h"
#include "ui/timeline/MeasureMenus.h"

#include <QHBoxLayout>

namespace quillaro {

namespace {

// Point size of both the symbol and the text in every toggle chip.
constexpr double toggleFontSize = 11;

// The two toggles share this shape: symbol then medium text, 4 apart, padding 8 by 4, radius 6, a
// one-point outline. Callers pass the colours for each state; the off states pass colors::clear()
// as the outline colour.
Chip toggleChip(const char* symbol, const QString& text, QColor color, QColor fill, QColor outline)
{
    Chip chip;
    chip.label.spacing = 4;
    chip.label.parts = {LabelPart::makeSymbol(symbol, toggleFontSize),
                        LabelPart::makeText(text, systemFont(toggleFontSize, FontWeight::medium))};
    chip.label.color = color;
    chip.style.paddingH = 8;
    chip.style.paddingV = 4;
    chip.style.cornerRadius = 6;
    chip.style.fill = fill;
    chip.style.outline = outline;
    chip.style.outlineWidth = 1;
    return chip;
}

// Same radius and outline width as the toggles, but one point wider horizontal padding, semibold
// text and a smaller trailing chevron. Cyan text with cyan fill at 0.12 and outline at 0.35.
Chip insertMenuChip()
{
    Chip chip;
    chip.label.spacing = 4;
    chip.label.parts = {LabelPart::makeSymbol("plus.rectangle.on.rectangle", 11),
                        LabelPart::makeText(QStringLiteral("小節を挿入"), systemFont(11, FontWeight::semibold)),
                        LabelPart::makeSymbol("chevron.down", 8)};
    chip.label.color = colors::cyan();
    chip.style.paddingH = 9;
    chip.style.paddingV = 4;
    chip.style.cornerRadius = 6;
    chip.style.fill = colors::cyan(0.12);
    chip.style.outline = colors::cyan(0.35);
    chip.style.outlineWidth = 1;
    return chip;
}

// Shown through a ChipLabel, not a button. No outline is set, and the orange symbol overrides the
// secondary label colour that the text uses.
Chip legendChip()
{
    Chip chip;
    chip.label.spacing = 6;
    chip.label.parts = {LabelPart::makeSymbol("music.note.list", 10).inColor(colors::orange()),
                        LabelPart::makeText(QStringLiteral("①ギター押し位置 ➔ ②主旋律/アドリブ ➔ ③リズム和音 ➔ ④パーカッション"),
                                            systemFont(11, FontWeight::medium))};
    chip.label.color = colors::secondaryLabel();
    chip.style.paddingH = 10;
    chip.style.paddingV = 4;
    chip.style.cornerRadius = 6;
    chip.style.fill = colors::white(0.05);
    return chip;
}

} // namespace

// On: cyan text, 0.20 cyan fill and full cyan outline, with "ON" added to the text. Off: primary
// label text on a faint white fill with a clear outline. The symbol stays the same.
Chip centerFollowChip(bool on)
{
    return on ? toggleChip("scope", QStringLiteral("センター追従 ON"), colors::cyan(), colors::cyan(0.20), colors::cyan())
              : toggleChip("scope", QStringLiteral("センター追従"), colors::primaryLabel(), colors::white(0.08),
                           colors::clear());
}

// Unlike centre follow, the symbol changes with the state too, as well as the text and colours.
Chip playbackOverlayChip(bool on)
{
    return on ? toggleChip("bolt.fill", QStringLiteral("GPU高速再生 ON"), colors::green(), colors::green(0.18),
                           colors::green(0.70))
              : toggleChip("tortoise.fill", QStringLiteral("従来描画"), colors::secondaryLabel(), colors::white(0.06),
                           colors::clear());
}

// fretboard is not kept as a member; only the insert menu builder holds it, as a captured pointer.
TimelineTitleRow::TimelineTitleRow(TimelineModel& timeline, FretboardModel* fretboard, QWidget* parent)
    : QWidget(parent), timeline_(timeline)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    LabelRow title;
    title.spacing = 8;
    title.parts = {LabelPart::makeSymbol("timeline.selection", 15).inColor(colors::cyan()),
                   LabelPart::makeText(QStringLiteral("アレンジ・タイムライン"), systemFont(15, FontWeight::bold))};
    title.color = colors::primaryLabel();
    row->addWidget(new LabelRowView(title, this), 0, Qt::AlignVCenter);
    row->addWidget(new ChipLabel(legendChip(), this), 0, Qt::AlignVCenter);
    row->addStretch(1);

    insert_ = new ChipButton(insertMenuChip(), this);
    insert_->setObjectName("timelineInsertMenu");
    // The builder lambda captures a plain pointer to the model, since timeline_ is a reference
    // member.
    TimelineModel* t = &timeline_;
    insert_->setMenuBuilder([t, fretboard] { return timelineInsertMenuItems(*t, fretboard); });
    row->addWidget(insert_, 0, Qt::AlignVCenter);

    centerFollow_ = new ChipButton(this);
    centerFollow_->setObjectName("centerFollowToggle");
    centerFollow_->setToolTip(QStringLiteral("センター追従スクロール (赤バーを画面中央に保ち、タイムラインを自動スクロール)"));
    // The click writes only the model. The button's look follows through the subscription below,
    // not here.
    connect(centerFollow_, &QAbstractButton::clicked, this,
            [this] { timeline_.isCenterFollowEnabled.set(!timeline_.isCenterFollowEnabled.get()); });
    row->addWidget(centerFollow_, 0, Qt::AlignVCenter);

    overlay_ = new ChipButton(this);
    overlay_->setObjectName("playbackOverlayToggle");
    overlay_->setToolTip(QStringLiteral("再生中はタイムラインを静止画キャッシュ＋GPU(ディスプレイ同期)で超滑らか描画します（クリックで従来描画へ即切替可）"));
    connect(overlay_, &QAbstractButton::clicked, this,
            [this] { timeline_.useGPUPlaybackOverlay.set(!timeline_.useGPUPlaybackOverlay.get()); });
    row->addWidget(overlay_, 0, Qt::AlignVCenter);

    // A change to either flag re-renders both chips. The direct refresh call gives the buttons
    // their first chips, because they were created without one.
    subscriptions_.add(observeAll([this] { refresh(); }, timeline_.isCenterFollowEnabled, timeline_.useGPUPlaybackOverlay));
    refresh();
}

void TimelineTitleRow::refresh()
{
    centerFollow_->setChip(centerFollowChip(timeline_.isCenterFollowEnabled.get()));
    overlay_->setChip(playbackOverlayChip(timeline_.useGPUPlaybackOverlay.get()));
}

} // namespace quillaro
