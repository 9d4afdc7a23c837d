/*
 * Builds one track's lane: a fixed-size header column beside a measure strip. TrackHeaderView
 * stacks, top to bottom, a name row with mute, an audition chip (track 0 only), routing chips, the
 * instrument selector row, a volume slider and two MIDI file chips, with the whole stack
 * vertically centered. refresh rebuilds the chips from the track and calls layOut, which stores
 * the name and volume rectangles that paintEvent later draws into. TrackLaneRow puts the header at
 * the left and the strip right of it, and resizes itself when the measure blocks change.
 */
#include "ui/timeline/TrackLaneRow.h"

#include "audio/MIDIManager.h"
#include "core/NotificationBatch.h"
#include "core/TimelineLayout.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/LabelRow.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"
#include "ui/MIDIDragSource.h"
#include "ui/PaintSupport.h"
#include "ui/timeline/TrackHeaderControls.h"
#include "ui/timeline/TrackInstrumentSelector.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QPainter>
#include <QFontMetricsF>
#include <QSlider>

#include <cmath>
#include <algorithm>
#include <vector>

namespace quillaro {

namespace {

// The color bar plus barSpacing puts every row's left edge at 10 points.
constexpr double colorBarWidth = 4;
constexpr double barSpacing = 6;
constexpr double trailingPadding = 6;
constexpr double routingSpacing = 5;
constexpr double volumeIconWidth = 12;
constexpr double volumePercentWidth = 28;
constexpr double volumeRowSpacing = 5;
// The audition chip is 20 points tall in both compact and regular lanes, unlike the rows taken
// from the metrics.
constexpr double auditionHeight = 20;
// The slider runs in integer steps, so volumes have 0.001 resolution; for example, a value of 750
// sets 0.75.
constexpr int volumeSteps = 1000;
constexpr double midiRowSpacing = 4;

// Shared chip shape; only the colors, outline width and height differ between callers.
ChipStyle chipStyle(QColor fill, QColor outline, double outlineWidth, double height)
{
    ChipStyle style;
    style.paddingH = 6;
    style.paddingV = 0;
    style.cornerRadius = 4;
    style.fill = fill;
    style.outline = outline;
    style.outlineWidth = outlineWidth;
    style.fixedHeight = height;
    return style;
}

// A muted chip has a red fill and a white label, so it stands out; an unmuted chip is faint white
// with a secondary label.
Chip muteChip(bool muted, double height)
{
    Chip chip;
    chip.label.spacing = 2;
    chip.label.parts = {LabelPart::makeSymbol(muted ? "speaker.slash.fill" : "speaker.wave.2.fill", 8.5),
                        LabelPart::makeText(QStringLiteral("Mute"), systemFont(9, FontWeight::bold))};
    chip.label.color = muted ? colors::white() : colors::secondaryLabel();
    chip.style = muted ? chipStyle(colors::red(0.85), colors::red(), 0.7, height)
                       : chipStyle(colors::white(0.10), colors::white(0.14), 0.7, height);
    return chip;
}

Chip portChip(std::int64_t port, double height)
{
    Chip chip;
    chip.label.spacing = 3;
    chip.label.parts = {LabelPart::makeSymbol("cable.connector", 8.5),
                        LabelPart::makeText(portLabel(port), systemFont(9.5, FontWeight::bold)),
                        LabelPart::makeSymbol("chevron.down", 6.5)};
    chip.label.color = colors::cyan();
    chip.style = chipStyle(colors::cyan(0.14), colors::cyan(0.30), 0.7, height);
    return chip;
}

Chip channelChip(std::uint8_t channel, double height)
{
    Chip chip;
    chip.label.spacing = 2;
    chip.label.parts = {LabelPart::makeText(channelLabel(channel), systemFont(9.5, FontWeight::bold)),
                        LabelPart::makeSymbol("chevron.down", 6.5)};
    chip.label.color = colors::primaryLabel();
    chip.style = chipStyle(colors::white(0.08), colors::white(0.16), 0.7, height);
    return chip;
}

// The label fills the chip: the text is cut to what is left beside the
// symbols, and the chevron sits at the right end.
Chip auditionChip(const std::string& activeLabel, double width)
{
    ChipStyle style = chipStyle(colors::orange(0.14), colors::orange(0.35), 0.8, auditionHeight);
    style.fixedWidth = width;
    return menuChipFillingWidth(LabelPart::makeSymbol("metronome", 9.5),
                                QStringLiteral("リズム: ") + QString::fromStdString(activeLabel),
                                systemFont(9.5, FontWeight::bold), colors::orange(),
                                LabelPart::makeSymbol("chevron.down", 7), style);
}

// The two chips of the MIDI file row.
Chip midiFileChip(const char* symbol, const QString& text, QColor content, QColor fill, QColor stroke,
                  double strokeWidth, double height)
{
    Chip chip;
    chip.label.spacing = 3;
    chip.label.parts = {LabelPart::makeSymbol(symbol, 9), LabelPart::makeText(text, systemFont(9.5, FontWeight::bold))};
    chip.label.color = content;
    chip.style = chipStyle(fill, stroke, strokeWidth, height);
    return chip;
}

void applyChip(ChipButton& button, Chip chip, const QString& toolTip)
{
    button.setChip(std::move(chip));
    button.setToolTip(toolTip);
    // Sizing to the hint makes the button match its new chip even before layOut places it.
    button.resize(button.sizeHint());
}

} // namespace

TrackHeaderMetrics trackHeaderMetrics(double trackHeight)
{
    // Compact lanes get a smaller value in each of the seven metric slots.
    if (timeline_layout::isCompactLane(trackHeight))
        return {2.5, 3, 11, 17, 17.5, 14, 19};
    return {4, 4, 11.5, 19, 20, 16, 21};
}

TrackHeaderView::TrackHeaderView(TimelineModel& timeline, std::int64_t trackIndex, double headerWidth,
                                 double trackHeight, QWidget* parent)
    : QWidget(parent), timeline_(timeline), midi_(MIDIManager::shared()), trackIndex_(trackIndex), trackHeight_(trackHeight),
      metrics_(trackHeaderMetrics(trackHeight))
{
    // paintEvent fills the whole rectangle, so Qt does not need to erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(layoutPoints(headerWidth), layoutPoints(trackHeight));

    mute_ = new ChipButton(this);
    connect(mute_, &QAbstractButton::clicked, this,
            [this] { toggleTrackMute(timeline_, trackIndex_, midi_); });
    // Only track 0 gets an audition chip; elsewhere audition_ stays null, and refresh and layOut
    // check for that.
    if (trackIndex_ == 0) {
        audition_ = new ChipButton(this);
        audition_->setMenuBuilder([this] { return auditionRhythmMenuItems(timeline_); });
    }
    port_ = new ChipButton(this);
    port_->setMenuBuilder([this] { return portMenuItems(timeline_, trackIndex_); });
    channel_ = new ChipButton(this);
    channel_->setMenuBuilder([this] { return channelMenuItems(timeline_, trackIndex_); });

    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, volumeSteps);
    volume_->setFocusPolicy(Qt::NoFocus);
    // The slider value becomes a fraction, for example 500 → 0.5; refresh blocks this signal, so
    // its own setValue does not write back.
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        setTrackInternalVolume(timeline_, trackIndex_, static_cast<float>(value) / volumeSteps, midi_);
    });

    instrument_ = new TrackInstrumentSelectorRow(timeline_, midi_, trackIndex_, metrics_.controlHeight, this);

    midiSave_ = new ChipButton(midiFileChip("square.and.arrow.down", QStringLiteral("MIDI出力"), colors::primaryLabel(),
                                            colors::white(0.09), colors::white(0.2), 0.7, metrics_.midiRowHeight),
                               this);
    midiSave_->setObjectName("trackMIDISave");
    midiSave_->setToolTip(QStringLiteral("このトラックの全小節を .mid ファイルとして名前をつけて保存"));
    connect(midiSave_, &QAbstractButton::clicked, this, [this] {
        // When the track has no id at this index, the click does nothing.
        if (const auto id = trackIdAt(timeline_, trackIndex_))
            timeline_.promptSaveTrackMIDI(*id, window());
    });
    midiDrag_ = new MIDIDragSource(
        {}, QStringLiteral("ドラッグしてそのままDAWのトラック上へドロップ（MIDI出力と同一の全小節データ）"),
        [this]() -> std::optional<std::filesystem::path> {
            const auto id = trackIdAt(timeline_, trackIndex_);
            return id ? timeline_.exportTrackMIDIToTemporaryFile(*id) : std::nullopt;
        },
        this);
    midiDrag_->setObjectName("trackMIDIDrag");

    // The audition pattern and rhythm style are observed because the audition chip's label depends
    // on them.
    subscriptions_.add(observeAll([this] { refresh(); }, timeline_.tracks, timeline_.guitar1AuditionPattern,
                                  timeline_.rhythmStyle));
    refresh();
}

bool TrackHeaderView::isCompact() const { return timeline_layout::isCompactLane(trackHeight_); }

QString TrackHeaderView::displayName() const
{
    const auto& tracks = timeline_.tracks.get();
    const std::string stored =
        trackIndex_ < static_cast<std::int64_t>(tracks.size()) ? tracks[static_cast<std::size_t>(trackIndex_)].name
                                                                : std::string();
    return trackDisplayName(trackIndex_, stored);
}

bool TrackHeaderView::isNameDimmed() const
{
    const auto& tracks = timeline_.tracks.get();
    return trackIndex_ < static_cast<std::int64_t>(tracks.size()) &&
           tracks[static_cast<std::size_t>(trackIndex_)].isMuted;
}

void TrackHeaderView::refresh()
{
    const auto& tracks = timeline_.tracks.get();
    if (trackIndex_ < 0 || trackIndex_ >= static_cast<std::int64_t>(tracks.size()))
        return;
    const Track& track = tracks[static_cast<std::size_t>(trackIndex_)];
    // The same column width as layOut, so the audition chip fills the whole column.
    const double columnWidth = width() - colorBarWidth - barSpacing - trailingPadding;

    applyChip(*mute_, muteChip(track.isMuted, metrics_.muteHeight),
              track.isMuted ? QStringLiteral("ミュート解除") : QStringLiteral("このトラックをミュート（試聴完了後など）"));
    if (audition_)
        applyChip(*audition_, auditionChip(timeline_.guitar1ActiveRhythmLabel(), columnWidth),
                  QStringLiteral("ギター押し位置の試聴リズムを一括設定（リズム和音トラックは変更しません）"));
    applyChip(*port_, portChip(track.midiPort, metrics_.controlHeight),
              QStringLiteral("DAWへの仮想MIDIポート出力先（QuillaroOut1〜3）を選択"));
    applyChip(*channel_, channelChip(track.channel, metrics_.controlHeight),
              QStringLiteral("DAW送信MIDIチャンネル（1〜16）を選択"));

    const QColor tint = colors::fromHex(QString::fromStdString(track.colorHex));
    midiDrag_->setChip(midiFileChip("hand.draw", QStringLiteral("MIDI貼り付け"), tint, colors::withOpacity(tint, 0.16),
                                    colors::withOpacity(tint, 0.55), 0.8, metrics_.midiRowHeight));
    QPalette palette = volume_->palette();
    palette.setColor(QPalette::Highlight, tint);
    volume_->setPalette(palette);
    {
        // The blocker keeps this programmatic set from reaching setTrackInternalVolume.
        const QSignalBlocker quiet(volume_);
        // Clamped, then rounded: for example, 0.4567 → 456.7 → 457, and anything above 1 pins to
        // 1000.
        volume_->setValue(static_cast<int>(std::lround(std::clamp(track.internalVolume, 0.0f, 1.0f) * volumeSteps)));
    }
    volume_->setToolTip(QStringLiteral("内蔵音源ボリューム (") + QString::number(volumePercent(track.internalVolume)) +
                        QStringLiteral("%)"));
    layOut();
    update();
}

void TrackHeaderView::layOut()
{
    const TrackHeaderMetrics& m = metrics_;
    const double left = colorBarWidth + barSpacing;
    const double columnWidth = width() - left - trailingPadding;
    // The name row is as tall as the taller of the font's line height and the mute chip.
    const double nameHeight = std::max(QFontMetricsF(systemFont(m.nameFontSize, FontWeight::bold)).height(),
                                       m.muteHeight);
    // Name, [audition], routing, instrument, volume, MIDI file rows.
    std::vector<double> rows{nameHeight};
    if (audition_)
        rows.push_back(auditionHeight);
    rows.insert(rows.end(), {m.controlHeight, m.controlHeight, m.volumeRowHeight, m.midiRowHeight});
    // Padding counts twice and spacing once between rows; for example, six rows add five spacings.
    double total = 2 * m.verticalPadding + m.rowSpacing * static_cast<double>(rows.size() - 1);
    for (double h : rows)
        total += h;
    // Centers the stack. When it is taller than the view, it overflows equally at the top and the
    // bottom.
    double y = (height() - total) / 2 + m.verticalPadding;
    auto nextRow = [&](double h) {
        const QRectF r(left, y, columnWidth, h);
        y += h + m.rowSpacing;
        return r;
    };

    nameRow_ = nextRow(rows[0]);
    const QSize muteSize = mute_->sizeHint();
    // The mute chip is right-aligned in the name row and vertically centered on it.
    mute_->setGeometry(layoutRect(QRectF(nameRow_.right() - muteSize.width(),
                                        nameRow_.center().y() - m.muteHeight / 2, muteSize.width(), m.muteHeight)));
    if (audition_)
        audition_->setGeometry(layoutRect(nextRow(auditionHeight)));
    const QRectF routing = nextRow(m.controlHeight);
    const QSize portSize = port_->sizeHint();
    port_->setGeometry(layoutRect(QRectF(routing.left(), routing.top(), portSize.width(), m.controlHeight)));
    const QSize channelSize = channel_->sizeHint();
    // The channel chip follows the port chip at its hinted width plus routingSpacing.
    channel_->setGeometry(layoutRect(QRectF(routing.left() + portSize.width() + routingSpacing, routing.top(),
                                           channelSize.width(), m.controlHeight)));
    instrument_->setGeometry(layoutRect(nextRow(m.controlHeight)));
    volumeRow_ = nextRow(m.volumeRowHeight);
    // The slider takes the width left between the icon area and the percentage area, which
    // paintEvent fills.
    volume_->setGeometry(layoutRect(QRectF(volumeRow_.left() + volumeIconWidth + volumeRowSpacing, volumeRow_.top(),
                                          volumeRow_.width() - volumeIconWidth - volumePercentWidth -
                                              2 * volumeRowSpacing,
                                          volumeRow_.height())));
    const QRectF midiRow = nextRow(m.midiRowHeight);
    // The two MIDI chips split the row evenly around midiRowSpacing.
    const double half = (midiRow.width() - midiRowSpacing) / 2;
    midiSave_->setGeometry(layoutRect(QRectF(midiRow.left(), midiRow.top(), half, midiRow.height())));
    midiDrag_->setGeometry(layoutRect(QRectF(midiRow.right() - half, midiRow.top(), half, midiRow.height())));
}

void TrackHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    const QColor background = colors::srgb(0.13, 0.13, 0.16);
    painter.fillRect(bounds, background);
    const auto& tracks = timeline_.tracks.get();
    if (trackIndex_ < static_cast<std::int64_t>(tracks.size())) {
        const Track& track = tracks[static_cast<std::size_t>(trackIndex_)];
        const QColor trackColor = colors::fromHex(QString::fromStdString(track.colorHex));
        painter.fillRect(QRectF(0, 0, colorBarWidth, bounds.height()), trackColor);

        // Name row: icon, name, and the mute button at the right end.
        LabelRow name;
        name.spacing = 5;
        // The name may run up to 4 points short of the mute chip; the text limit also subtracts
        // the icon box and the 5-point spacing.
        const double nameRoom = mute_->geometry().left() - nameRow_.left() - 4;
        name.parts = {LabelPart::makeSymbol(track.iconName, 11).inColor(trackColor),
                      LabelPart::makeText(displayName(), systemFont(metrics_.nameFontSize, FontWeight::bold))
                          .limited(std::max(0.0, nameRoom - symbolBoxSide(11) - 5))};
        name.color = track.isMuted ? colors::secondaryLabel() : colors::primaryLabel();
        paintLabelRow(painter, name, QRectF(nameRow_.left(), nameRow_.top(), nameRoom, nameRow_.height()),
                      Qt::AlignLeft);

        // Volume row: icon and percentage beside the slider.
        LabelRow icon;
        icon.parts = {LabelPart::makeSymbol(volumeSymbol(track.internalVolume), 9)};
        icon.color = colors::secondaryLabel();
        paintLabelRow(painter, icon, QRectF(volumeRow_.left(), volumeRow_.top(), volumeIconWidth, volumeRow_.height()));
        LabelRow percent;
        percent.parts = {LabelPart::makeText(QString::number(volumePercent(track.internalVolume)) + QLatin1Char('%'),
                                             systemFont(8.5, FontWeight::semibold, FontDesign::monospaced))};
        percent.color = colors::secondaryLabel();
        paintLabelRow(painter, percent,
                      QRectF(volumeRow_.right() - volumePercentWidth, volumeRow_.top(), volumePercentWidth,
                             volumeRow_.height()),
                      Qt::AlignRight);
    }
    // The border color is blended opaque over the background.
    paintStraightBorder(painter, bounds, 0, opaqueOver(colors::white(0.08), background), 0.5);
}

TrackLaneRow::TrackLaneRow(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t trackIndex,
                           double headerWidth, double col0Width, double stepColWidth, double trackHeight,
                           QWidget* parent)
    : QWidget(parent), trackIndex_(trackIndex)
{
    // The row paints nothing itself; the header and strip cover it.
    setAttribute(Qt::WA_NoSystemBackground);
    header_ = new TrackHeaderView(timeline, trackIndex, headerWidth, trackHeight, this);
    strip_ = new VirtualizedTrackMeasureStrip(timeline, fretboard, trackIndex, col0Width, stepColWidth, trackHeight,
                                              TimelineVisibleRangeController::shared(), this);
    // The strip starts where the header ends.
    strip_->move(header_->width(), 0);
    // After the strip's own subscription, so its new width is known.
    subscriptions_ += timeline.blocks.subscribe(NotificationBatch::coalesced([this] { fitToStrip(); }));
    fitToStrip();
}

void TrackLaneRow::fitToStrip()
{
    // Width is header plus strip; height follows the header.
    setFixedSize(header_->width() + strip_->width(), header_->height());
}

} // namespace quillaro
