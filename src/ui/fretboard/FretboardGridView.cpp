/*
 * Draws the fretboard grid widget and turns mouse input into edits of FretboardModel. The grid has
 * a header of fret numbers, a left column of open/mute buttons with string names, and a canvas of
 * strings and dots. The widget repaints whenever the model's frets or selection change. Edits go
 * through model methods, and sounds go through the Host callbacks. A press records either an
 * open/mute button or a canvas point. A move past 5 pt turns a canvas press into a drag run by
 * dragState_. The release then presses the button, performs a tap, or applies the drag's move.
 */
#include "ui/fretboard/FretboardGridView.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "model/FretboardModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/fretboard/FretboardGridMenu.h"
#include "ui/fretboard/FretboardPainting.h"

namespace quillaro {

namespace {

using G = FretboardGridGeometry;

// This is the distance in pt that a canvas press must travel before it counts as a drag instead of
// a click.
constexpr double dragMinimumDistance = 5;
constexpr double buttonDiameter = 18;
constexpr double buttonLeft = 2; // the 64 pt row of button, gap and name centred in 68 pt
constexpr double nameWidth = 43;
constexpr double buttonNameGap = 3;
constexpr double areaCornerRadius = 7;
// The marker frets are shared by the header colouring (isMarkedFret) and the canvas position dots,
// so changing them changes both.
constexpr int singleDotFrets[] = {3, 5, 7, 9};
constexpr int doubleDotFrets[] = {12};

bool isMarkedFret(int fret)
{
    return std::ranges::find(singleDotFrets, fret) != std::end(singleDotFrets)
        || std::ranges::find(doubleDotFrets, fret) != std::end(doubleDotFrets);
}

QRectF stringArea(double width)
{
    // The string area spans the full widget width below the header, left column included. Callers
    // add the x ≥ leftColumnWidth test themselves to get the canvas alone.
    return {0, FretboardGridView::headerHeight, width, G::canvasHeight};
}

QString pitchClassLabel(int stringIndex, int fret)
{
    // Gives an empty label when noteFor has no note, so the dot is drawn without text.
    const auto note = FretboardTheory::noteFor(stringIndex, fret);
    return note ? QString::fromStdString(FretboardTheory::pitchClassName(*note)) : QString();
}

} // namespace

FretboardGridView::FretboardGridView(FretboardModel& fretboard, Host host, QWidget* parent)
    : QWidget(parent), fretboard_(fretboard), host_(std::move(host))
{
    // With tracking off, Qt sends mouseMoveEvent only while a button is held, which is the only
    // time mouseMoveEvent has work to do.
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The subscriptions are kept in subscriptions_, so the repaints stop when the widget is
    // destroyed.
    subscriptions_ = observeAll([this] { update(); }, fretboard_.frets, fretboard_.selectedStrings);
}

FretboardGridGeometry FretboardGridView::geometry() const
{
    // The canvas is whatever is left of the widget width after the left column, and never
    // negative. For example, a widget 500 wide gives a canvas 432 wide and frets 36 wide.
    return {std::max(0.0, double(width()) - G::leftColumnWidth)};
}

QRectF FretboardGridView::openMuteButtonRect(int stringIndex)
{
    // The rectangle is in widget coordinates, header included, unlike the canvas geometry, because
    // the buttons sit in the left column outside the canvas.
    const int row = G::rowCount - 1 - stringIndex;
    const double centerY = headerHeight + G::rowCenterY(row);
    return {buttonLeft, centerY - buttonDiameter / 2, buttonDiameter, buttonDiameter};
}

QString FretboardGridView::canvasToolTip()
{
    return QStringLiteral("クリックで押弦・解除 / 空白ドラッグで囲み選択 / Shift+クリックで追加選択 / "
                          "ドットドラッグで移動（主旋律は維持）/ 右クリックで一括移動・削除");
}

QString FretboardGridView::openMuteToolTip(int fret)
{
    return fret < 0 ? QStringLiteral("ミュート中 (クリックで開放)") : QStringLiteral("クリックでミュート");
}

QSize FretboardGridView::sizeHint() const
{
    return {int(G::leftColumnWidth + G::fretCount * 36), int(headerHeight + G::canvasHeight)};
}

QSize FretboardGridView::minimumSizeHint() const
{
    return {int(G::leftColumnWidth + G::fretCount * minimumFretWidth), int(headerHeight + G::canvasHeight)};
}

std::vector<int> FretboardGridView::frets() const
{
    // The model's list is padded with −1 (or cut) to exactly six entries, so indexing six[s] for s
    // in 0…5 is always in range.
    auto six = fretboard_.frets.get();
    six.resize(G::rowCount, -1);
    return six;
}

std::optional<int> FretboardGridView::openMuteButtonAt(QPointF widgetPoint) const
{
    for (int s = 0; s < G::rowCount; ++s) {
        if (openMuteButtonRect(s).contains(widgetPoint))
            return s;
    }
    return std::nullopt;
}

// ---- Actions ----

void FretboardGridView::audition(std::vector<std::uint8_t> notes)
{
    // Nothing is sent for an empty note list or a host without an audition callback, so callers
    // need not check either case.
    if (!notes.empty() && host_.auditionNotes)
        host_.auditionNotes(std::move(notes));
}

void FretboardGridView::auditionString(int stringIndex, int fret)
{
    if (const auto note = FretboardTheory::noteFor(stringIndex, fret))
        audition({*note});
}

void FretboardGridView::tap(QPointF canvasPoint, bool shift)
{
    const auto six = frets();
    const FretboardTap tap = decideFretboardTap(geometry(), canvasPoint, six, fretboard_.validSelectedStrings(), shift);
    switch (tap.action) {
    case FretboardTap::Action::toggleSelection:
        fretboard_.selectedStrings.mutate([&](std::set<int>& selection) {
            // erase returns 0 when the string was not selected, and in that case the string is
            // inserted. One call therefore toggles membership.
            if (!selection.erase(tap.stringIndex))
                selection.insert(tap.stringIndex);
        });
        auditionString(tap.stringIndex, tap.fret);
        break;
    case FretboardTap::Action::clearSelection:
        fretboard_.selectedStrings.set({});
        break;
    case FretboardTap::Action::setFret:
        fretboard_.setFret(tap.stringIndex, tap.fret);
        auditionString(tap.stringIndex, tap.fret);
        break;
    }
}

void FretboardGridView::pressOpenMute(int stringIndex)
{
    fretboard_.toggleMute(stringIndex);
    // The fret is read after toggleMute, so the note played is the string's new state. Nothing
    // plays when noteFor yields no note for that fret.
    const auto note = FretboardTheory::noteFor(stringIndex, fretOf(frets(), stringIndex));
    if (note && host_.playOpenString)
        host_.playOpenString(*note);
}

void FretboardGridView::moveStrings(const std::set<int>& strings, int deltaFret, int deltaString,
                                    bool clearSelectionAfter)
{
    // Only the strings that moveSelectedFrets reports as moved are auditioned, at their frets read
    // after the move.
    const auto moved = fretboard_.moveSelectedFrets(strings, deltaFret, deltaString);
    if (clearSelectionAfter)
        fretboard_.selectedStrings.set({});
    audition(sortedStringNotes(moved, frets()));
}

MenuItems FretboardGridView::contextMenuAt(QPointF canvasPoint)
{
    FretboardGridMenuActions actions;
    actions.move = [this](const std::set<int>& strings, int df, int ds, bool wholeSelection) {
        // A move of the whole selection keeps it selected, while moving a part of it clears the
        // selection afterwards.
        moveStrings(strings, df, ds, !wholeSelection);
    };
    // The third argument of setState is ignored here.
    actions.setState = [this](const std::set<int>& strings, int value, bool) {
        fretboard_.setSelectedStringsState(strings, value);
    };
    actions.clearSelection = [this] { fretboard_.selectedStrings.set({}); };
    actions.place = [this](int s, int f) {
        fretboard_.setFret(s, f);
        auditionString(s, f);
    };
    return fretboardGridMenu(geometry(), canvasPoint, frets(), fretboard_.validSelectedStrings(), actions);
}

// ---- Events ----

void FretboardGridView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    // Leftover state from an earlier press is cleared first, so a press without a matching release
    // cannot leak a drag or a button press into this one.
    canvasPress_.reset();
    buttonPress_.reset();
    dragging_ = false;
    const bool onCanvas = p.x() >= G::leftColumnWidth && stringArea(width()).contains(p);
    // Context clicks are handled on the press and accepted even off the canvas, so the parent gets
    // no second menu.
    if (isContextClick(event->button(), event->modifiers())) {
        if (onCanvas)
            popUpMenu(contextMenuAt(p - canvasOrigin()), event->globalPosition().toPoint(), this);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // Other buttons are ignored so that they propagate to the parent widget.
        event->ignore();
        return;
    }
    // Open/mute buttons take precedence over the canvas. The canvas press is stored relative to
    // canvasOrigin(), the same coordinates the geometry uses.
    if (const auto button = openMuteButtonAt(p))
        buttonPress_ = *button;
    else if (onCanvas)
        canvasPress_ = p - canvasOrigin();
    event->accept();
}

void FretboardGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (!canvasPress_)
        return;
    const QPointF current = event->position() - canvasOrigin();
    const auto six = frets();
    if (!dragging_) {
        // Until the pointer has moved dragMinimumDistance from the press, the gesture stays a
        // possible tap and nothing changes.
        if (!isDragDistance(*canvasPress_, current, dragMinimumDistance))
            return;
        dragging_ = true;
        // The drag mode is fixed once, at the moment the drag starts, from the press point, the
        // current selection and the Shift state.
        dragState_.begin(geometry(), *canvasPress_, six, fretboard_.validSelectedStrings(),
                         event->modifiers().testFlag(Qt::ShiftModifier));
    }
    using Mode = FretboardSelectionDragState::DragMode;
    if (dragState_.dragMode == Mode::marquee) {
        // A marquee replaces the model's selection on every move, so the selection follows the
        // rectangle live.
        fretboard_.selectedStrings.set(dragState_.updateMarquee(geometry(), *canvasPress_, current, six));
        update();
    } else if (dragState_.dragMode == Mode::moveDots) {
        const QPointF t = current - *canvasPress_;
        // A dot move changes only dragState_ until release, and a repaint happens only when
        // updateMove reports a change.
        if (dragState_.updateMove(geometry(), QSizeF(t.x(), t.y())))
            update();
    }
}

void FretboardGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (buttonPress_) {
        const int s = *buttonPress_;
        buttonPress_.reset();
        // The button acts only if the release is still inside the pressed button, so dragging off
        // it cancels the press.
        if (openMuteButtonRect(s).contains(event->position()))
            pressOpenMute(s);
        return;
    }
    if (!canvasPress_)
        return;
    const QPointF press = *canvasPress_;
    canvasPress_.reset();
    if (!dragging_) {
        // A press with no drag is a tap, and Shift is read at release time.
        tap(press, event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    dragging_ = false;
    // When finish yields no move, the model is left alone. Otherwise the move is applied once, the
    // selection is cleared unless the drag moved several dots, and the moved notes are auditioned.
    if (const auto move = dragState_.finish()) {
        const auto moved = fretboard_.moveSelectedFrets(move->strings, move->deltaFret, move->deltaString);
        if (!move->wasMulti)
            fretboard_.selectedStrings.set({});
        audition(sortedStringNotes(moved, frets()));
    }
    // This repaint removes the drag's ghost, preview dots and marquee.
    update();
}

void FretboardGridView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu opens on the press; no second one from the platform's event.
    event->accept();
}

bool FretboardGridView::event(QEvent* event)
{
    // Tooltips are chosen per region: the button's state over an open/mute button, usage hints
    // over the canvas, and none elsewhere. Returning true also keeps the base class from showing
    // its own tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF p = help->pos();
        QString tip;
        if (const auto button = openMuteButtonAt(p))
            tip = openMuteToolTip(fretOf(frets(), *button));
        else if (p.x() >= G::leftColumnWidth && stringArea(width()).contains(p))
            tip = canvasToolTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

// ---- Painting ----

void FretboardGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painting order is header, filled rounded background, then left column and canvas clipped
    // to the rounded shape. The border is stroked last and unclipped, so it lies over the
    // contents.
    paintHeader(painter);

    const QRectF area = stringArea(width());
    QPainterPath rounded;
    rounded.addRoundedRect(area, areaCornerRadius, areaCornerRadius);
    QLinearGradient background(area.topLeft(), area.bottomLeft());
    background.setColorAt(0, colors::srgb(0.13, 0.12, 0.14));
    background.setColorAt(1, colors::srgb(0.10, 0.09, 0.11));
    painter.fillPath(rounded, background);

    painter.save();
    painter.setClipPath(rounded);
    paintLeftColumn(painter);
    // The translation lets paintCanvas draw in canvas coordinates, the same ones used by
    // FretboardGridGeometry and the hit tests.
    painter.translate(canvasOrigin());
    paintCanvas(painter);
    painter.restore();

    painter.setPen(QPen(colors::white(0.15), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);
}

void FretboardGridView::paintHeader(QPainter& painter) const
{
    // The labels stop 3 pt above the string area.
    const double textHeight = headerHeight - 3;
    painter.setFont(systemFont(9, FontWeight::bold));
    painter.setPen(colors::secondaryLabel());
    painter.drawText(QRectF(0, 0, G::leftColumnWidth, textHeight), Qt::AlignCenter, QStringLiteral("弦/状態"));
    const double fw = geometry().fretWidth();
    painter.setFont(systemFont(10, FontWeight::bold, FontDesign::monospaced));
    for (int f = 1; f <= G::fretCount; ++f) {
        painter.setPen(isMarkedFret(f) ? colors::orange() : colors::secondaryLabel());
        // Column f spans from leftColumnWidth + fw × (f − 1) for one fret width, matching the
        // canvas fret it labels.
        painter.drawText(QRectF(G::leftColumnWidth + fw * (f - 1), 0, fw, textHeight), Qt::AlignCenter,
                         QString::number(f));
    }
}

void FretboardGridView::paintLeftColumn(QPainter& painter) const
{
    const auto six = frets();
    const auto& strings = FretboardTheory::defaultStrings();
    const QFont buttonFont = systemFont(9.5, FontWeight::bold);
    const QFont nameFont = systemFont(9.5, FontWeight::medium);
    for (int s = 0; s < G::rowCount; ++s) {
        const int v = six[std::size_t(s)];
        const QRectF circle = openMuteButtonRect(s);
        QColor fill = colors::white(0.1);
        QColor textColor = colors::orange();
        QString text = QString::number(v);
        // A negative fret shows a red ✕ (muted), 0 shows a green ○ (open), and any other value
        // shows its fret number in orange.
        if (v < 0) {
            fill = colors::red(0.3);
            textColor = colors::red();
            text = QStringLiteral("✕");
        } else if (v == 0) {
            fill = colors::green(0.3);
            textColor = colors::green();
            text = QStringLiteral("○");
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        drawCenteredText(painter, circle.center(), text, buttonFont, textColor);

        // Names are drawn only for strings that defaultStrings lists, and each is cut to 43 pt.
        if (std::size_t(s) < strings.size()) {
            painter.setFont(nameFont);
            painter.setPen(colors::secondaryLabel());
            const QRectF name(circle.right() + buttonNameGap, circle.center().y() - G::rowHeight / 2, nameWidth,
                              G::rowHeight);
            painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(QString::fromStdString(strings[std::size_t(s)].name),
                                                              Qt::ElideRight, int(nameWidth)));
        }
    }
}

void FretboardGridView::paintCanvas(QPainter& painter) const
{
    const FretboardGridGeometry g = geometry();
    const double W = g.canvasWidth;
    const double H = G::canvasHeight;
    const double fw = g.fretWidth();
    const auto six = frets();
    const auto selection = fretboard_.validSelectedStrings();
    painter.setPen(Qt::NoPen);

    // Position markers.
    for (int f : singleDotFrets) {
        painter.setBrush(colors::white(0.24));
        // Markers sit on the vertical centre of the canvas: y = 74 for a canvas 148 high. Fret 12
        // gets two dots at 13 pt above and below that line.
        painter.drawEllipse(QPointF(fw * (f - 0.5), H / 2), 3.25, 3.25);
    }
    for (int f : doubleDotFrets) {
        painter.setBrush(colors::white(0.28));
        painter.drawEllipse(QPointF(fw * (f - 0.5), H / 2 - 13), 3, 3);
        painter.drawEllipse(QPointF(fw * (f - 0.5), H / 2 + 13), 3, 3);
    }

    // Nut and fret wires.
    QLinearGradient nut(0, 0, 0, H);
    nut.setColorAt(0, colors::white(0.8));
    nut.setColorAt(1, colors::gray());
    painter.fillRect(QRectF(0, 0, 4, H), nut);
    QLinearGradient wire(0, 0, 0, H);
    wire.setColorAt(0, colors::srgb(0.7, 0.7, 0.7));
    wire.setColorAt(0.5, colors::srgb(0.4, 0.4, 0.4));
    wire.setColorAt(1, colors::srgb(0.6, 0.6, 0.6));
    for (int i = 1; i <= G::fretCount; ++i)
        painter.fillRect(QRectF(fw * i - 1, 0, 2, H), wire);

    const bool dragging = dragState_.isDraggingDots;
    const bool moved = dragState_.liveFretDelta != 0 || dragState_.liveStringDelta != 0;
    const auto destinations = dragging ? dragState_.destinationStrings() : std::set<int>{};
    const auto& strings = FretboardTheory::defaultStrings();
    const QFont dotFont = systemFont(8, FontWeight::bold);

    for (int r = 0; r < G::rowCount; ++r) {
        const int s = G::rowCount - 1 - r;
        const double y = G::rowCenterY(r);
        const double thickness = std::size_t(s) < strings.size() ? strings[std::size_t(s)].stringThickness : 1.0;
        // The drawn thickness is 85 % of the string's thickness but at least 0.8 pt. A dark copy 1
        // pt lower is filled first as a shadow.
        const double t = std::max(thickness * 0.85, 0.8);
        painter.fillRect(QRectF(0, y - t / 2 + 1, W, t), colors::black(0.45));
        painter.fillRect(QRectF(0, y - t / 2, W, t), colors::srgb(0.78, 0.68, 0.49));

        const int f = six[std::size_t(s)];
        if (!isGridFret(f))
            continue;
        const QPointF c = g.dotCenter(s, f);
        // During a drag the moving dots are hidden at their start. A dashed ghost marks the start
        // only once the drag has shifted by at least one fret or string.
        if (dragging && dragState_.movingStrings.contains(s)) {
            if (moved) {
                painter.save();
                painter.setPen(dashedPen(colors::yellow(0.45), 1.2, 3, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(c, 9, 9);
                painter.restore();
            }
            continue;
        }
        // A resting dot on a destination string is skipped during a drag, so the preview ball
        // drawn later is shown there alone.
        if (dragging && destinations.contains(s))
            continue;
        const bool selected = selection.contains(s);
        DotBallStyle style;
        style.haloDiameter = 23;
        style.halo = selected ? colors::yellow(0.42) : colors::orange(0.28);
        style.ballDiameter = 18;
        style.inner = selected ? colors::srgb(1.0, 0.72, 0.2) : colors::orange();
        style.outer = selected ? colors::orange() : colors::red(0.85);
        style.outlineWidth = selected ? 2.2 : 0;
        style.outline = colors::yellow();
        style.font = dotFont;
        style.label = pitchClassLabel(s, f);
        paintDotBall(painter, c, style);
    }

    if (dragging) {
        const QFont previewFont = systemFont(8, FontWeight::black);
        // The preview balls are drawn after all rows, so they lie over strings and resting dots,
        // and each is labelled with the note of its destination.
        for (const auto& [from, to] : dragState_.previewDots()) {
            DotBallStyle style;
            style.haloDiameter = 25;
            style.halo = colors::yellow(0.45);
            style.ballDiameter = 19;
            style.inner = colors::srgb(1.0, 0.76, 0.24);
            style.outer = colors::orange();
            style.outlineWidth = 2.4;
            style.outline = colors::yellow();
            style.font = previewFont;
            style.label = pitchClassLabel(to.stringIndex, to.fret);
            paintDotBall(painter, g.dotCenter(to.stringIndex, to.fret), style);
        }
    }

    // The marquee is drawn last, on top of everything else in the canvas.
    if (dragState_.marqueeRect) {
        painter.setPen(dashedPen(colors::cyan(), 1.5, 4, 2));
        painter.setBrush(colors::cyan(0.22));
        painter.drawRect(*dragState_.marqueeRect);
    }
}

} // namespace quillaro
