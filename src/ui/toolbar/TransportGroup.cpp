/*
 * Builds the transport row of chip buttons: rewind, play/stop, the loop toggle with its range
 * menu, the centre-follow toggle and the tempo control. Each click makes one call on the timeline.
 * refresh() rebuilds these chips and tooltips from the timeline's current values. It runs once in
 * the constructor and again when any of the seven observed values changes, through
 * NotificationBatch::coalesced. loopRangeMenuItems() is the range button's menu builder and
 * derives its entries from the current measure count and loop bounds.
 */
#include "ui/toolbar/TransportGroup.h"

#include <QHBoxLayout>
#include <algorithm>

#include "core/NotificationBatch.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/toolbar/BPMControlView.h"
#include "ui/toolbar/ToolbarChips.h"

namespace quillaro {

namespace {

LabelPart text(const QString& value, double size, FontWeight weight)
{
    return LabelPart::makeText(value, systemFont(size, weight));
}

} // namespace

TransportGroup::TransportGroup(TimelineModel& timeline, QWidget* parent) : QWidget(parent), timeline_(timeline)
{
    setObjectName("transportGroup");
    auto* row = makeRow(this, 8);

    rewind_ = makeChipButton("rewindButton", this);
    rewind_->setToolTip(QStringLiteral("先頭に戻る (Returnキー / 区間ループ時は区間開始小節)"));
    connect(rewind_, &QAbstractButton::clicked, this, [this] { timeline_.rewindToStart(); });

    // Space reaches togglePlay() through the timeline's own key handling.
    playStop_ = makeChipButton("playStopButton", this);
    connect(playStop_, &QAbstractButton::clicked, this, [this] { timeline_.togglePlay(); });

    auto* loopRow = new QWidget(this);
    loopRow->setObjectName("loopRow");
    auto* loopLayout = makeRow(loopRow, 4);
    loop_ = makeChipButton("loopButton", loopRow);
    // Toggles loop play by reading and writing isLooping. The chip and tooltip then follow through
    // refresh().
    connect(loop_, &QAbstractButton::clicked, this, [this] { timeline_.isLooping.set(!timeline_.isLooping.get()); });
    loopRange_ = makeChipButton("loopRangeMenu", loopRow);
    loopRange_->setMenuBuilder([this] { return loopRangeMenuItems(); });
    loopLayout->addWidget(loop_);
    loopLayout->addWidget(loopRange_);

    follow_ = makeChipButton("centerFollowButton", this);
    // Through the setter, so that the model stores the default and re-centres.
    connect(follow_, &QAbstractButton::clicked, this,
            [this] { timeline_.isCenterFollowEnabled.set(!timeline_.isCenterFollowEnabled.get()); });

    // refresh() never touches the tempo control. It is only placed in the row here.
    tempo_ = new BPMControlView(timeline_, this);

    addCentred(row, {rewind_, playStop_, loopRow, follow_, tempo_});

    TimelineModel& t = timeline_;
    // blocks is watched because the range label depends on the measure count, which is taken as
    // the number of blocks.
    watches_.add(observeAll(NotificationBatch::coalesced([this] { refresh(); }), t.isPlaying, t.isLooping,
                            t.isSectionLoopEnabled, t.loopStartMeasure, t.loopEndMeasure, t.blocks,
                            t.isCenterFollowEnabled));
    refresh();
}

TransportGroup::~TransportGroup() = default;

void TransportGroup::refresh()
{
    const bool playing = timeline_.isPlaying.get();
    const bool looping = timeline_.isLooping.get();
    const bool section = timeline_.isSectionLoopEnabled.get();
    const bool follow = timeline_.isCenterFollowEnabled.get();
    const auto measures = static_cast<std::int64_t>(timeline_.blocks.get().size());

    rewind_->setChip(toolbarChip(
        {LabelPart::makeSymbol("backward.end.fill", 12), text("先頭へ", 12, FontWeight::semibold)}, 5,
        colors::white(0.95),
        {.fill = colors::white(0.12), .outline = colors::white(0.2), .cornerRadius = 8, .paddingH = 10, .height = 34}));
    {
        const QColor c = playing ? colors::red() : colors::green();
        // An empty ChipLook supplies the defaults, and the style lines below override most of
        // them.
        Chip chip = toolbarChip({LabelPart::makeSymbol(playing ? "stop.fill" : "play.fill", 14),
                                 text(playing ? "停止" : "再生", 13, FontWeight::bold)},
                                6, colors::white(), {});
        chip.style.fill = c;
        // The fill fades to 80 % of its alpha at the bottom. A glow in the same hue at 40 % alpha
        // sits 2 points lower with radius 6.
        QColor bottom = c;
        bottom.setAlphaF(c.alphaF() * 0.8);
        chip.style.fillBottom = bottom;
        chip.style.cornerRadius = 8;
        chip.style.paddingH = 0;
        // Zero padding with a fixed 90 × 34 size keeps the button the same size whether it shows
        // 停止 or 再生.
        chip.style.fixedWidth = 90;
        chip.style.fixedHeight = 34;
        QColor glow = c;
        glow.setAlphaF(0.4);
        chip.style.glow = glow;
        chip.style.glowRadius = 6;
        chip.style.glowOffset = QPointF(0, 2);
        playStop_->setChip(std::move(chip));
        playStop_->setToolTip(playing ? QStringLiteral("停止 (スペースキー)") : QStringLiteral("再生 (スペースキー)"));
    }
    {
        // A section loop shows orange with the single-repeat symbol, and a whole loop shows cyan.
        // The text after the symbol appears only while looping.
        const QColor loopColor = section ? colors::orange() : colors::cyan();
        std::vector<LabelPart> parts{LabelPart::makeSymbol(section ? "repeat.1" : "repeat", 13)};
        if (looping)
            parts.push_back(text(section ? "区間" : "全体", 10, FontWeight::bold));
        QColor loopFill = loopColor;
        loopFill.setAlphaF(0.2);
        // While looping, the chip uses the loop colour for its text and outline over a 20 % fill.
        // When off, it shows grey text on a faint fill with no outline.
        loop_->setChip(toolbarChip(std::move(parts), 4, looping ? loopColor : colors::secondaryLabel(),
                                   {.fill = looping ? loopFill : colors::white(0.05),
                                    .outline = looping ? loopColor : colors::clear(), .paddingH = 6, .height = 32}));
        loop_->setToolTip(looping ? QStringLiteral("ループ再生 ON") : QStringLiteral("ループ再生 OFF"));
    }
    {
        // The measure range is shown only for a section loop on a non-empty timeline, and
        // otherwise the label reads 全体. Stored start 4 and end 7 read 小節 5〜8.
        const bool showsRange = section && measures > 0;
        const QString range = showsRange ? QStringLiteral("小節 %1〜%2")
                                               .arg(timeline_.loopStartMeasure.get() + 1)
                                               .arg(timeline_.loopEndMeasure.get() + 1)
                                         : QStringLiteral("全体");
        loopRange_->setChip(toolbarChip(
            {text(range, 11, FontWeight::bold).inColor(showsRange ? colors::orange() : colors::cyan()),
             LabelPart::makeSymbol("chevron.down", 7).inColor(colors::secondaryLabel())},
            3, colors::white(), {.fill = colors::white(0.06), .paddingH = 6, .height = 32}));
    }
    {
        // When on, the follow chip is cyan with a cyan outline and the longer ON label. When off,
        // it is near-white on a faint fill.
        follow_->setChip(toolbarChip({LabelPart::makeSymbol("scope", 12),
                                      text(follow ? "センター追従 ON" : "センター追従", 11, FontWeight::semibold)},
                                     4, follow ? colors::cyan() : colors::white(0.85),
                                     {.fill = follow ? colors::cyan(0.2) : colors::white(0.06),
                                      .outline = follow ? colors::cyan() : colors::white(0.12), .paddingH = 7,
                                      .height = 32}));
        follow_->setToolTip(follow ? QStringLiteral("センター追従スクロール ON (赤バーを画面中央に保ちタイムラインを流す)")
                                   : QStringLiteral("センター追従スクロール OFF (クリックでONに切り替え)"));
    }
}

MenuItems TransportGroup::loopRangeMenuItems()
{
    // The actions capture a pointer to the timeline rather than this, so they call the model
    // directly.
    TimelineModel* t = &timeline_;
    // The count is signed 64-bit, so measures - 1 and the preset arithmetic below stay signed.
    const auto measures = static_cast<std::int64_t>(timeline_.blocks.get().size());
    const bool section = timeline_.isSectionLoopEnabled.get();

    MenuItems items;
    items.push_back(MenuItem::makeSection("ループ再生の範囲"));
    // The whole entry shows at least 1 as its last measure, so an empty timeline reads 1〜1.
    MenuItem whole = MenuItem::makeAction(
        QStringLiteral("🔁 全体リピート (1〜%1小節)").arg(std::max<std::int64_t>(measures, 1)),
        [t] { t->clearSectionLoop(); });
    if (!section)
        whole.withSymbol("checkmark");
    items.push_back(std::move(whole));
    // With no measures, only the whole entry is offered. The section, preset, start and end
    // entries all need a measure to refer to.
    if (measures == 0)
        return items;

    MenuItem sectionEntry = MenuItem::makeAction(QStringLiteral("🔂 区間リピート (小節 %1〜%2)")
                                                     .arg(timeline_.loopStartMeasure.get() + 1)
                                                     .arg(timeline_.loopEndMeasure.get() + 1),
                                                 [t] {
                                                     // Choosing the section entry turns looping on as
                                                     // well as section mode, so it starts a section loop
                                                     // even when looping was off.
                                                     t->isLooping.set(true);
                                                     t->isSectionLoopEnabled.set(true);
                                                 });
    if (section)
        sectionEntry.withSymbol("checkmark");
    items.push_back(std::move(sectionEntry));

    items.push_back(MenuItem::makeSection("4小節ごとの区間プリセット"));
    // (measures + 3) / 4 is the number of groups of four, rounded up, and each group ends at 4i +
    // 3 or the last measure. For 10 measures there are 3 presets: stored 0–3, 4–7 and 8–9, shown
    // as 1〜4, 5〜8 and 9〜10.
    for (std::int64_t i = 0; i < (measures + 3) / 4; ++i) {
        const std::int64_t start = 4 * i;
        const std::int64_t end = std::min(4 * i + 3, measures - 1);
        items.push_back(MenuItem::makeAction(QStringLiteral("小節 %1 〜 %2 をリピート").arg(start + 1).arg(end + 1),
                                             [t, start, end] { t->setLoopRange(start, end); }));
    }
    items.push_back(MenuItem::makeSection("開始小節"));
    // There is one start entry per measure, and the end list below is built the same way.
    for (std::int64_t n = 0; n < measures; ++n)
        items.push_back(MenuItem::makeAction(QStringLiteral("小節 %1 から").arg(n + 1),
                                             [t, n] { t->setLoopStartMeasureIndex(n); }));
    items.push_back(MenuItem::makeSection("終了小節"));
    for (std::int64_t n = 0; n < measures; ++n)
        items.push_back(MenuItem::makeAction(QStringLiteral("小節 %1 まで").arg(n + 1),
                                             [t, n] { t->setLoopEndMeasureIndex(n); }));
    return items;
}

} // namespace quillaro
