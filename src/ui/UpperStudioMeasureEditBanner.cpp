/*
 * Builds and draws the banner shown while a song measure is open in the upper studio.
 * measureEditBannerLook turns a MeasureEditBannerState into every text, colour and enabled flag
 * without touching any model, while currentState reads that state from the timeline, the fretboard
 * and the three preview players. The widget observes each published value the state depends on and
 * reruns refresh on any change, which pushes the computed look into the Header and the three chip
 * buttons. Clicks call TimelineModel methods directly, so a button's look changes only once the
 * models publish the result.
 */
#include "ui/UpperStudioMeasureEditBanner.h"

#include "core/ChordVoicingEngine.h"
#include "model/FretboardModel.h"
#include "model/PatternPreviewPlayer.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/FittedText.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace quillaro {

namespace {

// Shared by Header's size hints and its painting, so the measured width and the drawn layout
// agree.
constexpr double dotDiameter = 7;
constexpr double headerSpacing = 6;

QFont titleFont() { return systemFont(11.5, FontWeight::bold); }
QFont hintFont() { return systemFont(10.5); }

// Symbol then text, 4 apart, with fixed vertical padding and corner radius; horizontal padding,
// symbol size and text weight differ per button, so refresh passes them in.
Chip buttonChip(const BannerButtonLook& look, double paddingH, double symbolSize, FontWeight textWeight)
{
    Chip chip;
    chip.label.spacing = 4;
    chip.label.color = look.foreground;
    chip.label.parts.push_back(LabelPart::makeSymbol(look.symbol, symbolSize));
    chip.label.parts.push_back(LabelPart::makeText(look.text, systemFont(10.5, textWeight)));
    chip.style.paddingH = paddingH;
    chip.style.paddingV = 4.5;
    chip.style.cornerRadius = 6;
    chip.style.fill = look.background;
    chip.style.outline = look.outline;
    chip.style.outlineWidth = look.outlineWidth;
    chip.style.glow = look.glow;
    chip.style.glowRadius = look.glowRadius;
    return chip;
}

} // namespace

MeasureEditBannerLook measureEditBannerLook(const MeasureEditBannerState& s)
{
    // Shown numbers are 1-based: measureIndex 0 reads as 小節 1.
    const QString n = QString::number(s.measureIndex + 1);
    // Live means edits are synced and the timeline plays, so the audition button acts on the
    // running timeline rather than on the pattern previews.
    const bool live = s.sync && s.playing;
    MeasureEditBannerLook look;

    // With measureIndex 2, chord Am, lengthLabel L and sync on, this gives 小節 3（Am / 幅
    // L）へリアルタイム同期中; with sync off only the suffix after the closing bracket changes.
    look.title = QStringLiteral("小節 ") + n + QStringLiteral("（") + s.chord + QStringLiteral(" / 幅 ") + s.lengthLabel
                 + (s.sync ? QStringLiteral("）へリアルタイム同期中") : QStringLiteral("）を上部スタジオで編集中"));
    look.hint = s.sync ? QStringLiteral("— 編集と各パート試聴ON/OFF（未押下=ミュート）がタイムラインへ即座に反映されます")
                       : QStringLiteral("— 「小節 ") + n
                             + QStringLiteral(" に同期反映」でタイムラインをリピート再生しながらリアルタイムに作り込めます");

    BannerButtonLook& audition = look.audition;
    audition.foreground = colors::white();
    // The cases are tested in order, so live beats a running preview: live with all three parts on
    // offers mute-all, live with any part off offers all-on, a running preview offers stop-all,
    // and otherwise the button starts playback, labelled for the ON parts while synced and for all
    // parts when not.
    if (live && s.allSyncPartsEnabled) {
        audition.symbol = "speaker.slash.fill";
        audition.text = QStringLiteral("全パートミュート");
        audition.background = colors::orange(0.82);
    } else if (live) {
        audition.symbol = "speaker.wave.2.fill";
        audition.text = QStringLiteral("全パートON");
        audition.background = colors::green(0.8);
    } else if (s.anyPreviewPlaying) {
        audition.symbol = "stop.fill";
        audition.text = QStringLiteral("全停止");
        audition.background = colors::red(0.85);
    } else if (s.sync) {
        audition.symbol = "play.fill";
        audition.text = QStringLiteral("ONパート試聴");
        audition.background = colors::green(0.8);
    } else {
        audition.symbol = "play.fill";
        audition.text = QStringLiteral("全パート同時試聴");
        audition.background = colors::green(0.8);
    }
    // The tooltip speaks of switching this measure's three parts only while live; otherwise it
    // speaks of looping the studio previews.
    audition.tooltip = live ? QStringLiteral("タイムライン再生を止めずに、小節 ") + n
                                  + QStringLiteral(" の全3パート（主旋律・リズム和音・パーカッション）のON/ミュートを一括切替")
                            : QStringLiteral("上部スタジオのパートを同時ループ試聴");

    BannerButtonLook& sync = look.sync;
    sync.foreground = colors::black();
    // While sync is on, a white outline and cyan glow make the button stand out; when off, both
    // are cleared and outlineWidth keeps its default 0.
    if (s.sync) {
        sync.symbol = "dot.radiowaves.left.and.right";
        sync.text = QStringLiteral("小節 ") + n + QStringLiteral(" に同期反映中");
        sync.background = colors::cyan();
        sync.outline = colors::white(0.9);
        sync.outlineWidth = 1.4;
        sync.glow = colors::cyan(0.55);
        sync.glowRadius = 5;
        sync.tooltip = QStringLiteral("リアルタイム同期ON：上部スタジオの編集内容と各パート試聴ON/OFF（OFF=ミュート）を小節 ") + n
                       + QStringLiteral(" へ即時反映中（クリックで同期OFF）");
    } else {
        sync.symbol = "arrow.triangle.2.circlepath";
        sync.text = QStringLiteral("小節 ") + n + QStringLiteral(" に同期反映");
        sync.background = colors::cyan(0.86);
        sync.outline = colors::clear();
        sync.glow = colors::clear();
        sync.tooltip =
            QStringLiteral("クリックでリアルタイム同期ON：同期前の状態を記録し、上部スタジオの編集と試聴ON/OFFを小節 ") + n
            + QStringLiteral(" へ即座に同期反映します");
    }

    BannerButtonLook& revert = look.revert;
    revert.symbol = "arrow.uturn.backward.circle.fill";
    revert.text = QStringLiteral("同期前に戻す");
    revert.outlineWidth = 1;
    // Revert works only while a pre-sync snapshot exists; without one the button is dimmed,
    // disabled in refresh, and its tooltip says how a snapshot comes about.
    look.revertEnabled = s.hasSnapshot;
    if (s.hasSnapshot) {
        revert.foreground = colors::orange();
        revert.background = colors::orange(0.2);
        revert.outline = colors::orange(0.75);
        revert.tooltip = QStringLiteral("小節 ") + n
                         + QStringLiteral(" と上部スタジオを、同期反映を開始する前の状態へ一括で戻します（1手ずつ戻す場合は上部の「戻す」ボタンを使用）");
    } else {
        revert.foreground = colors::white(0.32);
        revert.background = colors::white(0.05);
        revert.outline = colors::white(0.1);
        revert.tooltip = QStringLiteral("「小節 ") + n
                         + QStringLiteral(" に同期反映」をONにすると、同期前の状態へいつでも一括で戻せるようになります");
    }
    return look;
}

// The state dot, the title and the hint, cut to the room the buttons leave;
// cut, they show whole as tooltip.
class UpperStudioMeasureEditBanner::Header : public QWidget {
public:
    // Fixed height but stretchable width, so the row layout hands it whatever width the buttons
    // leave.
    explicit Header(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Stores the texts, then asks the layout for fresh hints, rechecks the overflow tooltip and
    // repaints; the sync flag only changes how the dot is drawn.
    void show(const QString& title, const QString& hint, bool sync)
    {
        title_ = title;
        hint_ = hint;
        sync_ = sync;
        updateGeometry();
        updateToolTip();
        update();
    }
    // Natural width is dot, gap, whole title, gap, whole hint; height is one line of the title
    // font.
    QSize sizeHint() const override
    {
        const double width = dotDiameter + headerSpacing + textWidth(title_, titleFont()) + headerSpacing
                             + textWidth(hint_, hintFont());
        return QSize(int(std::ceil(width)), QFontMetrics(titleFont()).height());
    }
    // The title gives way too, so the buttons always fit the banner.
    QSize minimumSizeHint() const override
    {
        // Only 48 points of title are promised here; the hint may disappear entirely.
        return QSize(int(std::ceil(dotDiameter + headerSpacing + minimumTitleWidth)), sizeHint().height());
    }

protected:
    // A width change can make the texts fit or overflow, so the tooltip is rechecked.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateToolTip();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Everything is centred on the vertical middle; the dot starts at x 0.
        const double cy = height() / 2.0;
        const QRectF dot(0, cy - dotDiameter / 2, dotDiameter, dotDiameter);
        painter.setPen(Qt::NoPen);
        if (sync_) {
            // Four discs 4, 3, 2 and 1 points wider than the dot, each at 0.12 alpha; since they
            // overlap, the halo grows darker towards the dot.
            for (int i = 4; i >= 1; --i) {
                painter.setBrush(colors::cyan(0.12));
                painter.drawEllipse(dot.adjusted(-i, -i, i, i));
            }
        }
        painter.setBrush(colors::cyan(sync_ ? 1 : 0.75));
        painter.drawEllipse(dot);

        double x = dotDiameter + headerSpacing;
        // The title is fitted first, against all the width after the dot, so it may use the whole
        // room and leave none for the hint.
        const FittedText title = fitText(title_, titleFont(), width() - x);
        painter.setFont(title.font);
        painter.setPen(colors::cyan());
        // A baseline half a cap height below the middle centres the capital letters vertically.
        const double baseline = cy + QFontMetricsF(title.font).capHeight() / 2;
        painter.drawText(QPointF(x, baseline), title.text);
        x += title.width + headerSpacing;
        // The hint is drawn only when some width remains after the title and its gap.
        if (x < width()) {
            const FittedText hint = fitText(hint_, hintFont(), width() - x);
            painter.setFont(hint.font);
            painter.setPen(colors::white(0.68));
            painter.drawText(QPointF(x, cy + QFontMetricsF(hint.font).capHeight() / 2), hint.text);
        }
    }

private:
    static constexpr double minimumTitleWidth = 48;

    void updateToolTip()
    {
        // The full title and hint appear as tooltip only when the header is narrower than its
        // natural width, so fitText may have cut them; otherwise the tooltip is cleared.
        setToolTip(width() < sizeHint().width() ? title_ + QStringLiteral(" ") + hint_ : QString());
    }

    QString title_;
    QString hint_;
    bool sync_ = false;
};

UpperStudioMeasureEditBanner::UpperStudioMeasureEditBanner(TimelineModel& timeline, FretboardModel& fretboard,
                                                           MelodyPatternPreviewPlayer& melPreview,
                                                           RhythmPatternPreviewPlayer& rhyPreview,
                                                           PercussionPatternPreviewPlayer& percPreview,
                                                           QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      fretboard_(fretboard),
      melPreview_(melPreview),
      rhyPreview_(rhyPreview),
      percPreview_(percPreview)
{
    setObjectName(QStringLiteral("UpperStudioMeasureEditBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    header_ = new Header(this);
    // Stretch 1 gives the header all spare width, while the buttons keep their chip sizes.
    row->addWidget(header_, 1);
    row->addSpacing(8);
    audition_ = new ChipButton(this);
    sync_ = new ChipButton(this);
    revert_ = new ChipButton(this);
    Chip endChip = badgeChip(QStringLiteral("✕ 編集終了"), systemFont(10.5, FontWeight::semibold), colors::white(0.85),
                             colors::white(0.12), 6, 8, 4.5);
    endEdit_ = new ChipButton(endChip, this);
    for (ChipButton* button : {audition_, sync_, revert_, endEdit_})
        row->addWidget(button);

    // Clicks only call the timeline; the buttons' looks follow from the subscriptions below, not
    // from the click itself.
    connect(audition_, &QAbstractButton::clicked, this,
            [this] { timeline_.handleUpperAllPartsAuditionButtonTap(fretboard_); });
    // Toggles by the current flag: on turns sync off, off turns it on with the fretboard.
    connect(sync_, &QAbstractButton::clicked, this, [this] {
        if (timeline_.isRealtimeMeasureSyncEnabled.get())
            timeline_.disableRealtimeMeasureSync();
        else
            timeline_.enableRealtimeMeasureSync(fretboard_);
    });
    connect(revert_, &QAbstractButton::clicked, this,
            [this] { timeline_.revertEditingMeasureToPreSync(fretboard_); });
    connect(endEdit_, &QAbstractButton::clicked, this, [this] { timeline_.closeUpperStudioMeasureEdit(false); });

    // Every value currentState reads is observed; the frets are included because the chord name is
    // derived from them.
    subscriptions_.add(observeAll([this] { refresh(); }, timeline_.isRealtimeMeasureSyncEnabled, timeline_.isPlaying,
                                  timeline_.preSyncSnapshot, timeline_.syncMelodyAuditionEnabled,
                                  timeline_.syncRhythmAuditionEnabled, timeline_.syncPercussionAuditionEnabled,
                                  timeline_.editingMeasureIndex, timeline_.editorMeasureLengthDivisor,
                                  fretboard_.frets, melPreview_.isPlaying, rhyPreview_.isPlaying,
                                  percPreview_.isPlaying));
    // Builds the initial look directly.
    refresh();
}

MeasureEditBannerState UpperStudioMeasureEditBanner::currentState() const
{
    MeasureEditBannerState s;
    s.sync = timeline_.isRealtimeMeasureSyncEnabled.get();
    s.playing = timeline_.isPlaying.get();
    s.hasSnapshot = timeline_.preSyncSnapshot.get().has_value();
    // True when any one of the three previews plays.
    s.anyPreviewPlaying = melPreview_.isPlaying.get() || rhyPreview_.isPlaying.get() || percPreview_.isPlaying.get();
    s.allSyncPartsEnabled = timeline_.syncMelodyAuditionEnabled.get() && timeline_.syncRhythmAuditionEnabled.get()
                            && timeline_.syncPercussionAuditionEnabled.get();
    // With no edited measure the index falls back to 0, shown as measure 1.
    s.measureIndex = timeline_.editingMeasureIndex.get().value_or(0);
    const std::vector<int>& frets = fretboard_.frets.get();
    // The chord comes from the fretboard, not from the timeline: the base name from the frets,
    // replaced by the engine's numbered name whenever it returns one.
    const std::string base = FretboardModel::analyzeChordBase(frets);
    s.chord = QString::fromStdString(ChordVoicingEngine::shared().numberedChordName(base, frets).value_or(base));
    s.lengthLabel = QString::fromStdString(timeline_.editorLengthLabel());
    return s;
}

void UpperStudioMeasureEditBanner::refresh()
{
    // Kept in look_, so look() returns exactly what is shown.
    look_ = measureEditBannerLook(currentState());
    header_->show(look_.title, look_.hint, timeline_.isRealtimeMeasureSyncEnabled.get());
    audition_->setChip(buttonChip(look_.audition, 9, 9.5, FontWeight::bold));
    audition_->setToolTip(look_.audition.tooltip);
    sync_->setChip(buttonChip(look_.sync, 10, 9.5, FontWeight::black));
    sync_->setToolTip(look_.sync.tooltip);
    revert_->setChip(buttonChip(look_.revert, 9, 10, FontWeight::bold));
    revert_->setToolTip(look_.revert.tooltip);
    revert_->setEnabled(look_.revertEnabled);
    update();
}

void UpperStudioMeasureEditBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A synced banner gets a stronger fill and outline and a 1.5 line instead of 1.
    const bool sync = timeline_.isRealtimeMeasureSyncEnabled.get();
    const double lineWidth = sync ? 1.5 : 1;
    // Inset by half the line width, so the stroke, centred on its path, stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::cyan(sync ? 0.18 : 0.11));
    // The fill uses the full rect and the outline the inset one, both with radius 8.
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.setPen(QPen(colors::cyan(sync ? 0.9 : 0.5), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 8, 8);
}

} // namespace quillaro
