/*
 * Shows and edits one measure of a guitar track. The cell has a header row (chord name, selection
 * chip, delete and speaker buttons), a fret-number row holding the base-fret control, and a
 * six-string grid. The measure is looked up by index in the timeline on every use, and a
 * subscription to the blocks refreshes the cell when they change. Mouse presses become taps or
 * drags through the pure rules of ChordPositionGrid, with the selection and drag progress kept in
 * dragState_. Every edit goes to TimelineModel, and after each state change dragStateChanged()
 * lays out the header again and invalidates the cached picture. Notes are auditioned through
 * MIDIManager on timers, and drops and pastes go to dropDelegate_.
 */
#include "ui/cells/Guitar1MeasureCellView.h"

#include "audio/MIDIManager.h"
#include "core/FretboardTheory.h"
#include "core/MeasureBlock.h"
#include "core/NotificationBatch.h"
#include "core/SequencerCore.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/GridContextMenu.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/cells/BaseFretControlView.h"
#include "ui/cells/ChordPositionGridMenu.h"
#include "ui/cells/EmptyMeasurePlaceholder.h"
#include "ui/cells/SelectionCountChip.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

// Horizontal padding, gaps between items and the smallest gap kept before the speaker button in
// the header row.
constexpr double headerPadding = 6;
constexpr double headerSpacing = 4;
constexpr double headerMinimumSpacer = 2;
// The note-on velocity of every note auditioned from this cell.
constexpr std::uint8_t auditionVelocity = 95;

// Shown only while the pointer is over the grid, as decided in event().
const char* const gridTooltip =
    "空白ドラッグで囲み選択 / Shift+クリックで追加選択 / ドットドラッグで移動（左端O/X側・右端へ寄せると未表示フレットを自動表示・主旋律は維持）/ "
    "右クリックで一括移動・削除";

Guitar1MeasureCellView::Hooks& installedHooks()
{
    // A single function-local instance is shared by every cell, so setHooks() changes the hooks of
    // all cells at once.
    static Guitar1MeasureCellView::Hooks hooks;
    return hooks;
}

QColor selectedDotFill() { return colors::srgb(0.14, 0.56, 0.8); }
QColor dotFill() { return colors::srgb(0.09, 0.36, 0.5); }
QColor movingDotFill() { return colors::srgb(0.16, 0.62, 0.9); }

Chip lengthBadge(const QString& label)
{
    return badgeChip(label, systemFont(8.5, FontWeight::black, FontDesign::monospaced), colors::black(),
                     colors::yellow(), 3, 4, 1);
}

Chip deltaBadge(const QString& text)
{
    return badgeChip(text, systemFont(7.5, FontWeight::black, FontDesign::monospaced), colors::black(),
                     colors::cyan(), 2.5, 3.5, 1);
}

Chip trashChip()
{
    Chip chip;
    chip.label.parts.push_back(LabelPart::makeSymbol("trash.fill", 7.5));
    chip.label.color = colors::white();
    chip.style.fill = colors::red(0.82);
    chip.style.cornerRadius = 2.5;
    chip.style.paddingH = 3.5;
    chip.style.paddingV = 1.5;
    return chip;
}

Chip speakerChip()
{
    Chip chip;
    chip.label.parts.push_back(LabelPart::makeSymbol("speaker.wave.2.fill", 9));
    chip.label.color = colors::cyan(0.75);
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    return chip;
}

void drawCentredText(QPainter& painter, const QPointF& centre, const QString& text, const QFont& font,
                     const QColor& color)
{
    painter.setFont(font);
    painter.setPen(color);
    // An 80 × 40 box centred on the point, so single symbols and short names land centred on it.
    const QRectF box(centre.x() - 40, centre.y() - 20, 80, 40);
    painter.drawText(box, Qt::AlignCenter, text);
}

QFont dotNameFont()
{
    return systemFont(8, FontWeight::black, FontDesign::rounded);
}

QString pitchClassName(int string, int fret)
{
    // Returns an empty string when the string and fret give no sounding note.
    const auto note = soundingNote(string, fret);
    return note ? QString::fromStdString(FretboardTheory::pitchClassName(*note)) : QString();
}

// The chord name with the measure's length badge; right-click asks for the
// voicing popover.
class ChordNameButton : public QAbstractButton {
public:
    explicit ChordNameButton(QWidget* parent) : QAbstractButton(parent)
    {
        // Clicking the name does not take keyboard focus.
        setFocusPolicy(Qt::NoFocus);
    }

    void setContent(const QString& name, const QString& lengthLabel)
    {
        name_ = name;
        lengthLabel_ = lengthLabel;
        setText(name);
        update();
    }
    void setContextHandler(std::function<void()> handler) { context_ = std::move(handler); }

    // The natural width (before fitting).
    double naturalWidth() const
    {
        // The name is measured with a limit of 0. The badge width and one gap are added only when
        // a length label is present.
        double width = labelRowSize(nameRow(0)).width();
        if (!lengthLabel_.isEmpty())
            width += headerSpacing + chipSize(lengthBadge(lengthLabel_)).width();
        return width;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A context click is taken before the base class sees it, so it never presses or clicks
        // the button and never triggers an audition.
        if (isContextClick(event->button(), event->modifiers())) {
            event->accept();
            if (context_)
                context_();
            return;
        }
        QAbstractButton::mousePressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A pressed button is drawn at 70% opacity.
        if (isDown())
            painter.setOpacity(0.7);
        double badgeWidth = 0;
        if (!lengthLabel_.isEmpty())
            badgeWidth = chipSize(lengthBadge(lengthLabel_)).width();
        // The name gets the width left after the badge and one gap, never less than 1. For
        // example, a 100 pt button with a 30 pt badge leaves 66 pt for the name.
        const double nameLimit = std::max(width() - (badgeWidth > 0 ? badgeWidth + headerSpacing : 0), 1.0);
        const LabelRow row = nameRow(nameLimit);
        // The badge starts right after the name as actually drawn, not at a fixed offset.
        const double nameWidth = std::min(labelRowSize(row).width(), nameLimit);
        paintLabelRow(painter, row, QRectF(0, 0, nameWidth, height()), Qt::AlignLeft);
        if (badgeWidth > 0) {
            const Chip badge = lengthBadge(lengthLabel_);
            const QSizeF size = chipSize(badge);
            paintChip(painter, badge,
                      QRectF(nameWidth + headerSpacing, (height() - size.height()) / 2, size.width(), size.height()));
        }
    }

private:
    LabelRow nameRow(double limit) const
    {
        LabelRow row;
        row.parts.push_back(LabelPart::makeText(name_, systemFont(13, FontWeight::bold, FontDesign::rounded))
                                .limited(limit, Qt::ElideRight, 0.7));
        row.color = colors::white();
        return row;
    }

    QString name_;
    QString lengthLabel_;
    std::function<void()> context_;
};

// Draws over a sibling without taking its clicks.
class PaintedOverlay : public QWidget {
public:
    PaintedOverlay(std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint))
    {
        // Mouse events pass through to the widget underneath, so the overlay never blocks the
        // base-fret control.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paint_(painter, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

Uuid trackIdAt(const TimelineModel& timeline, std::int64_t trackIndex)
{
    const auto& tracks = timeline.tracks.get();
    // A track index out of range gives a default Uuid.
    return trackIndex >= 0 && std::size_t(trackIndex) < tracks.size() ? tracks[std::size_t(trackIndex)].id : Uuid{};
}

} // namespace

void Guitar1MeasureCellView::setHooks(Hooks hooks)
{
    installedHooks() = std::move(hooks);
}

const Guitar1MeasureCellView::Hooks& Guitar1MeasureCellView::hooks()
{
    return installedHooks();
}

Guitar1MeasureCellView::Guitar1MeasureCellView(TimelineModel& timeline, FretboardModel* fretboard,
                                               std::int64_t trackIndex, std::int64_t blockIdx, double col0Width,
                                               double stepColWidth, double trackHeight, double openMuteWidth,
                                               QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      fretboard_(fretboard),
      trackIndex_(trackIndex),
      blockIdx_(blockIdx),
      trackHeight_(trackHeight),
      geometry_(ChordGridGeometry::make(col0Width, stepColWidth, trackHeight, openMuteWidth)),
      dropDelegate_{trackIdAt(timeline, trackIndex), blockIdx, &timeline}
{
    // Accepts drops so chords can be dropped onto the cell.
    setAcceptDrops(true);
    // Mouse tracking delivers moves without a pressed button, which updateHoverCursor() needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus); // for pasting a chord
    resize(sizeHint());

    auto* chordName = new ChordNameButton(this);
    // The hook is looked up at click time, so hooks installed after this cell was built still
    // apply.
    chordName->setContextHandler([this] {
        if (installedHooks().chordNameContext)
            installedHooks().chordNameContext(*this, chordNameButton_);
    });
    connect(chordName, &QAbstractButton::clicked, this, [this] { auditionChord(); });
    chordNameButton_ = chordName;

    selectionChip_ = new ChipButton(this);
    connect(selectionChip_, &QAbstractButton::clicked, this, [this] {
        dragState_.selectedStrings.clear();
        dragStateChanged();
    });

    deleteButton_ = new ChipButton(trashChip(), this);
    // The valid strings are captured before the selection is cleared. Passing −1 to the model sets
    // them muted, which paintGrid draws as ✕.
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] {
        const std::vector<int> current = frets();
        const std::set<int> valid = validSelectedStrings(dragState_.selectedStrings, current);
        dragState_.selectedStrings.clear();
        dragStateChanged();
        timeline_.setMeasureGuitarStringsState(blockIdx_, valid, -1);
    });

    speakerButton_ = new ChipButton(speakerChip(), this);
    connect(speakerButton_, &QAbstractButton::clicked, this, [this] { auditionChord(); });

    // The control sits in the fret-number row over slot 0, one fret wide. That is why
    // paintFretNumbers labels only slots 1 to 4.
    baseFretControl_ = new BaseFretControlView(timeline_, blockIdx_, baseFret(), geometry_.fretWidth, this);
    baseFretControl_->move(int(geometry_.openMuteWidth), int(ChordGridGeometry::headerHeight));

    // Covers the control during a preview scroll and shows the window's live base fret in cyan.
    baseFretPreview_ = new PaintedOverlay(
        [this](QPainter& painter, const QRectF& area) {
            painter.fillRect(area, colors::cyan(0.92));
            drawCentredText(painter, area.center(), QString::number(shownBaseFret()),
                            systemFont(11, FontWeight::black, FontDesign::monospaced), colors::black());
        },
        this);
    // The overlay takes the control's geometry once here, so the two stay aligned only while the
    // control keeps its place.
    baseFretPreview_->setGeometry(baseFretControl_->geometry());

    // A repeating timer that keeps stepping the visible window while a dragged dot is held past a
    // grid edge.
    edgeTimer_.setInterval(edgeStepIntervalMs);
    edgeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&edgeTimer_, &QTimer::timeout, this, [this] { edgeTick(); });

    // Every change to the blocks refreshes the cell through NotificationBatch::coalesced, and the
    // subscription is held in a member.
    blocksSubscription_ = timeline_.blocks.subscribe(NotificationBatch::coalesced([this] { refresh(); }));
    refresh();
}

Guitar1MeasureCellView::~Guitar1MeasureCellView()
{
    // Stops edge stepping so no pending tick reaches a destroyed view.
    stopEdgeTimer();
}

QSize Guitar1MeasureCellView::sizeHint() const
{
    return {int(std::ceil(geometry_.width)), int(std::ceil(trackHeight_))};
}

const MeasureBlock* Guitar1MeasureCellView::measure() const
{
    const MeasureList& blocks = timeline_.blocks.get();
    if (blockIdx_ < 0 || std::size_t(blockIdx_) >= blocks.size())
        return nullptr;
    return &blocks[std::size_t(blockIdx_)];
}

int Guitar1MeasureCellView::baseFret() const
{
    const MeasureBlock* block = measure();
    // The model's base fret is clamped to 1 through 20, and a missing measure gives 1. For
    // example, 0 becomes 1 and 25 becomes 20.
    return block ? int(std::clamp<std::int64_t>(block->baseFret, 1, BaseFretControlView::highestBaseFret)) : 1;
}

std::vector<int> Guitar1MeasureCellView::frets() const
{
    const MeasureBlock* block = measure();
    // Returns a copy indexed by string, where −1 is muted and 0 is open. A missing measure gives
    // an empty list.
    return block ? block->guitarFrets : std::vector<int>{};
}

int Guitar1MeasureCellView::shownBaseFret() const
{
    // During a dot drag, the window scrolled by edge stepping replaces the model's base fret.
    if (dragState_.isDraggingDots && dragState_.liveDisplayBaseFret)
        return *dragState_.liveDisplayBaseFret;
    return baseFret();
}

bool Guitar1MeasureCellView::isPreviewScroll() const
{
    // True only while a dot drag has scrolled the window away from the model's base fret.
    return dragState_.isDraggingDots && shownBaseFret() != baseFret();
}

QRectF Guitar1MeasureCellView::gridRect() const
{
    return QRectF(gridOrigin(), QSizeF(geometry_.width, geometry_.gridHeight));
}

QWidget* Guitar1MeasureCellView::chordNameButton() const
{
    return chordNameButton_;
}

QString Guitar1MeasureCellView::deltaBadgeText() const
{
    // Empty outside a dot drag, and also empty when both live deltas are 0.
    if (!dragState_.isDraggingDots)
        return {};
    return dragDeltaBadgeText(dragState_.liveFretDelta, dragState_.liveStringDelta);
}

std::optional<Guitar1MeasureCellView::TrackRouting> Guitar1MeasureCellView::routing() const
{
    const auto& tracks = timeline_.tracks.get();
    // No routing for a track index out of range, so audition silently does nothing.
    if (trackIndex_ < 0 || std::size_t(trackIndex_) >= tracks.size())
        return std::nullopt;
    const Track& track = tracks[std::size_t(trackIndex_)];
    return TrackRouting{track.channel, int(track.midiPort)};
}

void Guitar1MeasureCellView::dragStateChanged()
{
    // Every change to the selection or drag ends here: the header is laid out again, the preview
    // overlay is shown or hidden and kept on top, and the cached picture is discarded before the
    // repaint.
    layoutHeader();
    baseFretPreview_->setVisible(measure() && isPreviewScroll());
    baseFretPreview_->raise();
    picture_.invalidate();
    update();
}

void Guitar1MeasureCellView::refresh()
{
    const MeasureBlock* block = measure();
    const bool hasMeasure = block != nullptr;
    // Without a measure, these children are hidden. The selection chip and delete button are
    // handled in layoutHeader().
    for (QWidget* child : {chordNameButton_, static_cast<QWidget*>(speakerButton_),
                           static_cast<QWidget*>(baseFretControl_)})
        child->setVisible(hasMeasure);
    if (block) {
        const QString name = QString::fromStdString(block->chordName);
        static_cast<ChordNameButton*>(chordNameButton_)
            ->setContent(name, block->lengthDivisor >= 2 ? QString::fromStdString(block->lengthLabel()) : QString());
        chordNameButton_->setToolTip(
            QStringLiteral("左クリックで「%1」を試聴 ／ 右クリックで4フレット以内の押さえ方候補を表示").arg(name));
        speakerButton_->setToolTip(QStringLiteral("「%1」を試聴").arg(name));
        // Keeps the control in step with the model's clamped base fret.
        baseFretControl_->setBaseFret(baseFret());
    }
    // Also runs without a measure, which hides the selection chip and delete button.
    dragStateChanged();
}

void Guitar1MeasureCellView::layoutHeader()
{
    const MeasureBlock* block = measure();
    const std::vector<int> current = frets();
    const int selected = int(validSelectedStrings(dragState_.selectedStrings, current).size());
    const QString delta = deltaBadgeText();
    // The selection chip and trash are shown only when at least one valid string is selected and
    // no drag delta is being shown.
    const bool showSelection = block && delta.isEmpty() && selected >= 1;
    selectionChip_->setVisible(showSelection);
    deleteButton_->setVisible(showSelection);
    // Cleared on every layout so a badge from an earlier drag is never painted.
    deltaBadgeRect_ = {};
    if (!block)
        return;

    const double rowHeight = ChordGridGeometry::headerHeight;
    auto centredTop = [rowHeight](double height) { return (rowHeight - height) / 2; };

    const QSize speaker = speakerButton_->sizeHint();
    // The speaker button is right-aligned inside the padding and vertically centred in the header
    // row.
    const double speakerLeft = geometry_.width - headerPadding - speaker.width();
    speakerButton_->setGeometry(int(std::round(speakerLeft)), int(std::round(centredTop(speaker.height()))),
                                speaker.width(), speaker.height());

    // The middle items keep their natural size; the chord name takes the rest.
    double middleWidth = 0;
    if (!delta.isEmpty()) {
        middleWidth = chipSize(deltaBadge(delta)).width();
    } else if (showSelection) {
        selectionChip_->setChip(selectionCountChip(selected, 7, 3.5, 2.5));
        selectionChip_->setToolTip(QStringLiteral("選択中の %1 個の押し位置（クリックで選択解除）").arg(selected));
        deleteButton_->setToolTip(
            QStringLiteral("選択中の %1 個の押し位置を削除（ミュート ✕・主旋律は維持）").arg(selected));
        middleWidth = selectionChip_->sizeHint().width() + headerSpacing + deleteButton_->sizeHint().width();
    }
    // Worked example: a 252 pt cell and a 20 pt speaker give speakerLeft 226, so available is 226
    // − 4 − 2 − 6 = 214. A 30 pt chip, a gap and a 20 pt trash take 54 + 4 more, leaving 156 for
    // the name.
    const double available = speakerLeft - headerSpacing - headerMinimumSpacer - headerPadding
                             - (middleWidth > 0 ? middleWidth + headerSpacing : 0);
    auto* chordName = static_cast<ChordNameButton*>(chordNameButton_);
    // The name keeps its natural width when it fits and is shrunk to the space left otherwise,
    // never below 1.
    const double nameWidth = std::clamp(std::ceil(chordName->naturalWidth()), 1.0, std::max(available, 1.0));
    chordName->setGeometry(int(headerPadding), 0, int(nameWidth), int(rowHeight));

    double x = headerPadding + nameWidth + headerSpacing;
    if (!delta.isEmpty()) {
        const QSizeF size = chipSize(deltaBadge(delta));
        // The delta badge is only a rectangle here; paintHeader() draws it into the cached
        // picture.
        deltaBadgeRect_ = QRectF(x, centredTop(size.height()), size.width(), size.height());
    } else if (showSelection) {
        const QSize chip = selectionChip_->sizeHint();
        selectionChip_->setGeometry(int(std::round(x)), int(std::round(centredTop(chip.height()))), chip.width(),
                                    chip.height());
        x += chip.width() + headerSpacing;
        const QSize trash = deleteButton_->sizeHint();
        deleteButton_->setGeometry(int(std::round(x)), int(std::round(centredTop(trash.height()))), trash.width(),
                                   trash.height());
    }
}

void Guitar1MeasureCellView::auditionChord()
{
    // The model plays the measure's chord on the track's channel and port.
    if (const auto route = routing())
        timeline_.auditionMeasureChord(blockIdx_, route->channel, route->port);
}

void Guitar1MeasureCellView::auditionNotes(std::span<const std::uint8_t> notes)
{
    const auto route = routing();
    if (!route || notes.empty())
        return;
    const std::uint8_t channel = sequencerChannel(route->channel);
    const int port = route->port;
    // The timers hold only a weak pointer and no pointer to this view. Events still fire after the
    // cell is gone and are dropped once the MIDI manager has expired.
    std::weak_ptr<MIDIManager> weak = MIDIManager::sharedPointer();
    // Note-ons and note-offs follow the strum schedule's default spacing and hold.
    for (const StrumEvent& e : strumSchedule(notes)) {
        QTimer::singleShot(e.delayMs, [weak, e, channel, port] {
            if (auto midi = weak.lock()) {
                if (e.on)
                    midi->sendNoteOn(channel, e.note, auditionVelocity, port);
                else
                    midi->sendNoteOff(channel, e.note, port);
            }
        });
    }
}

// ---- Gestures ----

void Guitar1MeasureCellView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position() - gridOrigin();
    // Presses outside the grid, or with no measure, are ignored so the parent widget can handle
    // them.
    if (!measure() || !gridRect().contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    // The menu builder receives cell coordinates and converts them to grid coordinates.
    const auto menu = [this](QPointF point, QSizeF) { return contextMenuAt(point - gridOrigin()); };
    // When the press opens the context menu, it starts no tap or drag.
    if (openGridContextMenu(*this, *event, menu))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragging_ = false;
    // The press point anchors both the drag threshold and the drag's total translation.
    pressPoint_ = p;
}

void Guitar1MeasureCellView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position() - gridOrigin();
    if (!pressed_) {
        updateHoverCursor(p);
        return;
    }
    // Until the pointer has moved the drag threshold away from the press, the gesture can still
    // end as a tap. Once a drag starts, it stays a drag.
    if (!dragging_ && !isDragDistance(pressPoint_, p, dragThreshold))
        return;
    dragging_ = true;
    // Each change passes the press point, not the previous point, so every calculation uses the
    // total translation.
    dragChanged(pressPoint_, p, event->modifiers() & Qt::ShiftModifier);
}

void Guitar1MeasureCellView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    const QPointF p = event->position() - gridOrigin();
    // Clears the drag flag and tests its old value in one step.
    if (std::exchange(dragging_, false))
        dragEnded();
    else if (measure())
        tap(p, event->modifiers() & Qt::ShiftModifier);
    // Restores the open-hand or default cursor after a drag left the closed hand showing.
    updateHoverCursor(p);
}

MenuItems Guitar1MeasureCellView::contextMenuAt(QPointF gridPoint)
{
    if (!measure())
        return {};
    ChordPositionGridMenuActions actions;
    actions.move = [this](const std::set<int>& strings, int df, int ds, bool wholeSelection) {
        // If the model moved nothing, the selection stays and nothing is auditioned. A
        // whole-selection move makes the strings now holding the notes the new selection.
        const TimelineModel::MovedFrets moved = timeline_.moveMeasureGuitarFrets(blockIdx_, strings, df, ds);
        if (moved.movedStrings.empty())
            return;
        if (wholeSelection) {
            dragState_.selectedStrings = moved.movedStrings;
            dragStateChanged();
        }
        auditionNotes(moved.soundingNotes);
    };
    actions.setState = [this](const std::set<int>& strings, int value, bool wholeSelection) {
        // A whole-selection state change clears the selection before the model edit.
        if (wholeSelection) {
            dragState_.selectedStrings.clear();
            dragStateChanged();
        }
        timeline_.setMeasureGuitarStringsState(blockIdx_, strings, value);
    };
    actions.clearSelection = [this] {
        dragState_.selectedStrings.clear();
        dragStateChanged();
    };
    actions.place = [this](int s, int fret) { timeline_.setMeasureFret(blockIdx_, s, fret); };
    actions.toggleMute = [this](int s) { timeline_.toggleMeasureStringMute(blockIdx_, s); };
    // The menu is built from the frets, base fret and selection as they are now.
    return chordPositionGridMenu(geometry_, gridPoint, frets(), baseFret(), dragState_.selectedStrings, actions);
}

void Guitar1MeasureCellView::updateHoverCursor(QPointF gridPoint)
{
    // The open hand appears only over a dot within the hit radius of the point.
    const bool overDot = measure() && gridRect().contains(gridPoint + gridOrigin())
                         && nearestDot(geometry_, frets(), baseFret(), gridPoint);
    if (overDot)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void Guitar1MeasureCellView::tap(QPointF gridPoint, bool shift)
{
    const std::vector<int> current = frets();
    const GridClick click =
        decideGridClick(geometry_, current, baseFret(), dragState_.selectedStrings, gridPoint, shift);
    if (const auto* mute = std::get_if<ToggleStringMute>(&click)) {
        // A muted string leaves the selection before the model toggles it.
        dragState_.selectedStrings.erase(mute->string);
        dragStateChanged();
        timeline_.toggleMeasureStringMute(blockIdx_, mute->string);
    } else if (const auto* toggle = std::get_if<ToggleDotSelection>(&click)) {
        auto& selected = dragState_.selectedStrings;
        // erase returns 0 when the string was not selected, and in that case it is added, so each
        // Shift click flips membership.
        if (!selected.erase(toggle->string))
            selected.insert(toggle->string);
        dragStateChanged();
        const std::uint8_t note = toggle->note;
        auditionNotes(std::span(&note, 1));
    } else if (std::holds_alternative<ClearSelection>(click)) {
        dragState_.selectedStrings.clear();
        dragStateChanged();
    } else if (const auto* place = std::get_if<PlaceFret>(&click)) {
        // The model is changed directly, and the blocks subscription repaints the cell.
        timeline_.setMeasureFret(blockIdx_, place->string, place->fret);
    }
}

void Guitar1MeasureCellView::dragChanged(QPointF start, QPointF current, bool shift)
{
    using Mode = Guitar1SelectionDragState::DragMode;
    const std::vector<int> startFrets = frets();
    // The first change decides the mode. NoDrag leaves the mode at none, so each later move
    // decides again and returns without repainting.
    if (dragState_.dragMode == Mode::none) {
        const GridDragStart decided =
            decideDragStart(geometry_, startFrets, baseFret(), dragState_.selectedStrings, start, shift);
        beginDrag(dragState_, decided, startFrets, baseFret());
    }
    switch (dragState_.dragMode) {
    case Mode::marquee: {
        const QRectF marquee = chordMarqueeRect(geometry_, start, current);
        dragState_.marqueeRect = marquee;
        // The marquee's strings are merged into the base strings kept by Shift, and the result
        // replaces the selection on every move.
        std::set<int> selection = dragState_.marqueeBaseStrings;
        selection.merge(stringsInMarquee(geometry_, startFrets, baseFret(), marquee));
        dragState_.selectedStrings = std::move(selection);
        break;
    }
    case Mode::moveDots: {
        // The grabbed dot's position is measured from its start at the drag's initial base fret,
        // so edge stepping does not shift the pointer mapping.
        const DotDragPointer pointer = dotDragPointer(geometry_, dragState_.anchorStartFret,
                                                      dragState_.dragStartBaseFret, current - start);
        dragState_.lastRawStringDelta = pointer.rawStringDelta;
        dragState_.lastClampedSlot = pointer.slot;
        // Holding past an edge starts or keeps edge stepping; returning inside the grid stops it.
        if (pointer.edgeDirection != 0)
            updateEdgeDirection(pointer.edgeDirection);
        else
            stopEdgeTimer();
        // The live deltas are recomputed after the pointer values are stored.
        dragState_.recomputeLiveDeltas();
        setCursor(Qt::ClosedHandCursor);
        break;
    }
    case Mode::none:
        // No drag mode means no repaint.
        return;
    }
    dragStateChanged();
}

void Guitar1MeasureCellView::dragEnded()
{
    // A marquee needs no commit, since it changed the selection while moving.
    if (dragState_.dragMode == Guitar1SelectionDragState::DragMode::moveDots) {
        const int fd = dragState_.liveFretDelta;
        const int sd = dragState_.liveStringDelta;
        const std::set<int> moving = dragState_.movingStrings;
        const bool multi = dragState_.dragWasMulti;
        stopEdgeTimer();
        // A drag that ends where it started makes no model call and leaves the selection
        // unchanged.
        if (fd != 0 || sd != 0) {
            const TimelineModel::MovedFrets moved = timeline_.moveMeasureGuitarFrets(blockIdx_, moving, fd, sd);
            dragState_.selectedStrings = selectionAfterDotDrag(multi, moved.movedStrings, dragState_.selectedStrings);
            auditionNotes(moved.soundingNotes);
        }
    }
    // Reset runs for every drag mode, so the next press starts from no mode.
    dragState_.reset();
    dragStateChanged();
}

void Guitar1MeasureCellView::updateEdgeDirection(int direction)
{
    // On a restart, the window steps once at once and the timer then repeats the step. Keep leaves
    // the running timer untouched.
    switch (edgeStepChange(dragState_.activeEdgeDirection, direction)) {
    case EdgeStepChange::stop:
        stopEdgeTimer();
        break;
    case EdgeStepChange::keep:
        break;
    case EdgeStepChange::restart:
        stopEdgeTimer();
        dragState_.activeEdgeDirection = direction;
        dragState_.stepScrollWindow(direction);
        edgeTimerDirection_ = direction;
        edgeTimer_.start();
        break;
    }
}

void Guitar1MeasureCellView::stopEdgeTimer()
{
    edgeTimer_.stop();
    // Both direction copies are zeroed so a timeout already queued is ignored by edgeTick().
    edgeTimerDirection_ = 0;
    dragState_.activeEdgeDirection = 0;
}

void Guitar1MeasureCellView::edgeTick()
{
    // A tick does nothing once the drag ended or the held edge changed since the timer started.
    if (!dragState_.isDraggingDots || dragState_.activeEdgeDirection != edgeTimerDirection_
        || edgeTimerDirection_ == 0)
        return;
    dragState_.stepScrollWindow(edgeTimerDirection_);
    dragStateChanged();
}

// ---- Drops ----

void Guitar1MeasureCellView::dragEnterEvent(QDragEnterEvent* event)
{
    // The delegate holds the track id looked up when the cell was built.
    dropDelegate_.dragEnter(*event);
}

void Guitar1MeasureCellView::dragMoveEvent(QDragMoveEvent* event)
{
    dropDelegate_.dragMove(*event);
}

void Guitar1MeasureCellView::dropEvent(QDropEvent* event)
{
    dropDelegate_.drop(*event);
}

void Guitar1MeasureCellView::keyPressEvent(QKeyEvent* event)
{
    // Paste reaches the cell only while it has focus, which a click gives it.
    if (event->matches(QKeySequence::Paste))
        dropDelegate_.paste(QGuiApplication::clipboard()->mimeData());
    else
        QWidget::keyPressEvent(event);
}

bool Guitar1MeasureCellView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The grid tooltip appears only over the grid. Returning true consumes the event, so no
        // other tooltip shows anywhere in the cell.
        if (measure() && gridRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromUtf8(gridTooltip), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- Painting ----

namespace {

// black at 0.2 over the timeline's lane background
QColor cellBackground() { return opaqueOver(colors::black(0.2), colors::timelineAreaBackground()); }

} // namespace

void Guitar1MeasureCellView::paintEvent(QPaintEvent*)
{
    // Kept between paints: the timeline repaints every cell on each scroll
    // frame, and what a cell shows changes only with dragStateChanged().
    QPainter target(this);
    // The lambda draws into the cached picture, which is redrawn only after dragStateChanged()
    // invalidates it.
    picture_.paint(target, size(), cellBackground(), [this](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF cell(0, 0, geometry_.width, trackHeight_);
        // Tall translucent fills and lines are flattened over the lane's
        // background (see PaintSupport.h).
        painter.fillRect(cell, cellBackground());

        if (measure()) {
            paintHeader(painter);
            paintFretNumbers(painter);
            painter.save();
            painter.translate(gridOrigin());
            // The clip keeps dot halos and moving dots from spilling into the header rows.
            painter.setClipRect(QRectF(0, 0, geometry_.width, geometry_.gridHeight));
            paintGrid(painter);
            painter.restore();
        } else {
            // With no measure, the whole cell shows the empty placeholder.
            paintEmptyMeasurePlaceholder(painter, cell);
        }

        paintStraightBorder(painter, cell, 0, opaqueOver(colors::white(0.5), cellBackground()));
    });
}

void Guitar1MeasureCellView::paintHeader(QPainter& painter) const
{
    const QRectF row(0, 0, geometry_.width, ChordGridGeometry::headerHeight);
    // The header row is flattened to an opaque colour darker than the cell.
    const QColor fill = opaqueOver(colors::black(0.4), cellBackground());
    painter.fillRect(row, fill);
    paintStraightBorder(painter, row, 0, opaqueOver(colors::white(0.08), fill), 0.5);
    // The badge is painted only when layoutHeader() gave it a rectangle.
    if (!deltaBadgeRect_.isEmpty())
        paintChip(painter, deltaBadge(deltaBadgeText()), deltaBadgeRect_);
}

void Guitar1MeasureCellView::paintFretNumbers(QPainter& painter) const
{
    const double top = ChordGridGeometry::headerHeight;
    const double h = ChordGridGeometry::fretNumberHeight;
    const double omw = geometry_.openMuteWidth;
    const double F = geometry_.fretWidth;
    const QRectF row(0, top, geometry_.width, h);
    const QColor fill = opaqueOver(colors::black(0.2), cellBackground());
    painter.fillRect(row, fill);
    paintStraightBorder(painter, row, 0, opaqueOver(colors::white(0.08), fill), 0.5);

    const QRectF head(0, top, omw, h);
    // While the window steps left, the open/mute head shows a yellow ◀ on cyan instead of "O / X".
    const bool steppingLeft = dragState_.activeEdgeDirection < 0;
    painter.fillRect(head, steppingLeft ? colors::cyan(0.28) : colors::black(0.5));
    drawCentredText(painter, head.center(), steppingLeft ? QStringLiteral("◀") : QStringLiteral("O / X"),
                    systemFont(9, FontWeight::black, FontDesign::monospaced),
                    steppingLeft ? colors::yellow() : colors::cyan());
    painter.fillRect(QRectF(omw - 1, top, 1, h), colors::white(0.3));

    const bool preview = isPreviewScroll();
    const int base = shownBaseFret();
    const QFont numberFont = systemFont(11, FontWeight::bold, FontDesign::monospaced);
    // Slots 1 to 4 show base + k. For example, base 3 labels them 4, 5, 6 and 7, and slot 0 holds
    // the base-fret control.
    for (int k = 1; k <= 4; ++k) {
        const QRectF label(omw + F * k, top, F, h);
        if (preview)
            painter.fillRect(label, colors::cyan(0.14));
        drawCentredText(painter, label.center(), QString::number(base + k), numberFont,
                        preview ? colors::cyan() : colors::white(0.85));
        painter.fillRect(QRectF(label.right() - 1, top, 1, h), colors::white(0.2));
    }
}

void Guitar1MeasureCellView::paintGrid(QPainter& painter) const
{
    const ChordGridGeometry& g = geometry_;
    const double W = g.width;
    const double G = g.gridHeight;
    const double R = g.rowHeight;
    const double F = g.fretWidth;
    const double omw = g.openMuteWidth;
    const double D = g.dotDiameter;
    const std::vector<int> current = frets();
    const int base = shownBaseFret();
    const bool dragging = dragState_.isDraggingDots;
    // With both deltas at 0, moving dots are drawn only at their target, which is their start, and
    // no ghost is drawn.
    const bool stillDeltas = dragState_.liveFretDelta == 0 && dragState_.liveStringDelta == 0;
    const std::set<int> selected = validSelectedStrings(dragState_.selectedStrings, current);

    const QColor gridFill = opaqueOver(colors::white(0.01), cellBackground());
    // The open/mute column turns cyan while the window steps left.
    painter.fillRect(QRectF(0, 0, omw, G),
                     opaqueOver(dragState_.activeEdgeDirection < 0 ? colors::cyan(0.18) : colors::black(0.4),
                                cellBackground()));
    painter.fillRect(QRectF(omw, 0, W - omw, G), gridFill);

    painter.setPen(QPen(colors::white(0.1), 1));
    // Thin separators lie between rows, and the brighter string lines run through each row's
    // centre from the fret area rightwards.
    for (int k = 1; k <= 6; ++k)
        painter.drawLine(QPointF(0, R * k), QPointF(W, R * k));
    painter.setPen(QPen(colors::white(0.35), 1.2));
    for (int r = 0; r < 6; ++r)
        painter.drawLine(QPointF(omw, g.rowCentreY(r)), QPointF(W, g.rowCentreY(r)));
    const QColor fretLine = opaqueOver(isPreviewScroll() ? colors::cyan(0.55) : colors::white(0.4), gridFill);
    // Six fret lines bound the five slots and turn cyan during a preview scroll.
    for (int k = 0; k <= 5; ++k)
        painter.fillRect(QRectF(omw + F * k - 0.5, 0, 1, G), fretLine);

    auto dotRect = [D](QPointF c, double grow) {
        return QRectF(c.x() - D / 2 - grow, c.y() - D / 2 - grow, D + 2 * grow, D + 2 * grow);
    };
    std::set<int> targetRows; // strings the moving dots land on
    // These are the strings the moving dots land on, clamped to 0 through 5. A dot already on one
    // of them is not drawn while dragging.
    if (dragging)
        for (int m : dragState_.movingStrings)
            targetRows.insert(std::clamp(m + dragState_.liveStringDelta, 0, 5));

    for (int r = 0; r < 6; ++r) {
        const int s = ChordGridGeometry::stringOfRow(r);
        const double y = g.rowCentreY(r);
        const bool exists = std::size_t(s) < current.size();
        const int f = exists ? current[std::size_t(s)] : -1;
        // A missing string or fret −1 shows ✕, fret 0 shows ○, and a fretted string shows a dash.
        if (!exists || f == -1)
            drawCentredText(painter, QPointF(omw / 2, y), QStringLiteral("✕"), systemFont(11, FontWeight::black),
                            colors::red());
        else if (f == 0)
            drawCentredText(painter, QPointF(omw / 2, y), QStringLiteral("○"), systemFont(11, FontWeight::black),
                            colors::green());
        else
            drawCentredText(painter, QPointF(omw / 2, y), QStringLiteral("–"), systemFont(10, FontWeight::bold),
                            colors::secondaryLabel(0.4));

        // Open, muted and out-of-window frets get no dot.
        if (!isFretInWindow(f, base))
            continue;
        const QPointF c = g.dotCentre(s, f, base);
        // A moving dot leaves a dashed yellow ghost at its start once the deltas are non-zero.
        if (dragging && dragState_.movingStrings.contains(s)) {
            if (stillDeltas)
                continue;
            QPen ghost(colors::yellow(0.45), 1.2);
            // Qt measures dash lengths in pen widths, so dividing by the 1.2 width gives 3 pt
            // dashes and 2 pt gaps.
            ghost.setDashPattern({3 / 1.2, 2 / 1.2});
            painter.setPen(ghost);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(dotRect(c, 0));
            continue;
        }
        if (dragging && targetRows.contains(s))
            continue;
        // Selected dots get a yellow halo 2 pt wider than the dot and a yellow outline.
        if (selected.contains(s)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors::yellow(0.38));
            painter.drawEllipse(dotRect(c, 2));
            painter.setBrush(selectedDotFill());
            painter.setPen(QPen(colors::yellow(), 2));
        } else {
            painter.setBrush(dotFill());
            painter.setPen(QPen(colors::black(0.45), 0.8));
        }
        painter.drawEllipse(dotRect(c, 0));
        drawCentredText(painter, c, pitchClassName(s, f), dotNameFont(), colors::white());
    }

    // Moving dots are drawn last, on top of everything else. Each uses its start fret plus the
    // fret delta, clamped to 1 through 24.
    if (dragging) {
        for (int m : dragState_.movingStrings) {
            if (m < 0 || std::size_t(m) >= dragState_.dragStartFrets.size())
                continue;
            const int t = std::clamp(m + dragState_.liveStringDelta, 0, 5);
            const int fret = std::clamp(dragState_.dragStartFrets[std::size_t(m)] + dragState_.liveFretDelta, 1, 24);
            // A target outside the shown window is skipped. For example, start fret 3 with delta
            // +2 at base 3 lands in slot 2, while delta +5 gives 8, which is skipped.
            if (fret - base < 0 || fret - base > 4)
                continue;
            const QPointF c = g.dotCentre(t, fret, base);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors::yellow(0.45));
            painter.drawEllipse(dotRect(c, 2.5));
            painter.setBrush(movingDotFill());
            painter.setPen(QPen(colors::yellow(), 2.2));
            painter.drawEllipse(dotRect(c, 0));
            drawCentredText(painter, c, pitchClassName(t, fret), dotNameFont(), colors::white());
        }
    }

    // The marquee is drawn over the dots, after everything else.
    if (const auto& marquee = dragState_.marqueeRect)
        paintSelectionMarquee(painter, *marquee);
}

} // namespace quillaro
