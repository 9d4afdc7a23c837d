/*
 * Turns a StepGridLayout into note boxes, drag and resize results, painted canvases and menu
 * models for the role-by-step grids. Each geometry helper starts from stepWidth() = W / steps and
 * rowHeight() = H / rows. Stored step indexes and durations are clamped before use, so values
 * outside the shown range still give bounded rectangles. noteBox feeds notesInMarquee and noteBar,
 * noteBar feeds resizeHandle, and paintNoteBar draws the bar and its handle. The painting
 * functions keep no state between calls and leave the painter's pen, brush and font as they found
 * them only where they save and restore.
 */
#include "ui/cells/StepGrid.h"

#include "core/StepGridEdits.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillaro {

int shownSteps(std::int64_t storedSubdivisions)
{
    // The clamping itself is done by stepgrid::clampedSteps; the cast to int is sound only because
    // that result is small.
    return static_cast<int>(stepgrid::clampedSteps(storedSubdivisions));
}

int percussionBeatGroup(std::int64_t storedSubdivisions)
{
    // The test is on the stored count, not the clamped one, so a stored 12 groups by three (starts
    // 0, 3, 6, 9) while 16 groups by four.
    return storedSubdivisions == 6 || storedSubdivisions == 12 ? 3 : 4;
}

std::vector<int> beatGroupStarts(int steps, int group)
{
    std::vector<int> starts;
    // max(group, 1) keeps a zero or negative group from looping forever. For example, steps 8 and
    // group 3 give 0, 3, 6.
    for (int s = 0; s < steps; s += std::max(group, 1))
        starts.push_back(s);
    return starts;
}

QRectF noteBox(const StepGridLayout& layout, const StepGridNote& note, double inset)
{
    // Example: W 160, steps 8, R 10, inset 1 and a note at step 2, row 1, duration 3 give S 20 and
    // the box (40, 11, 60, 8).
    const double S = layout.stepWidth();
    const double R = layout.rowHeight();
    // The duration is clamped to 1…kMaxSteps and the step to 0…kMaxSteps, so a negative or huge
    // stored value still yields a finite box.
    const double length = double(std::clamp<std::int64_t>(note.durationSteps, 1, stepgrid::kMaxSteps));
    return QRectF(S * double(std::clamp<std::int64_t>(note.stepIndex, 0, stepgrid::kMaxSteps)), R * note.row + inset,
                  std::max(S * length, 8.0), R - 2 * inset);
}

std::set<Uuid> notesInMarquee(const StepGridLayout& layout, const std::vector<StepGridNote>& notes,
                              const QRectF& marquee, double inset)
{
    std::set<Uuid> covered;
    for (const StepGridNote& note : notes) {
        // Skipping unshown notes keeps notes past a shrunk grid's end from being selected by a
        // marquee.
        if (!layout.shows(note))
            continue;
        QRectF box = noteBox(layout, note, inset);
        // The height floor lets a box squeezed to nothing by a small row height still meet the
        // marquee.
        box.setHeight(std::max(box.height(), 4.0));
        if (box.intersects(marquee))
            covered.insert(note.id);
    }
    return covered;
}

std::optional<double> shortenedShadeStart(double gridWidth, std::int64_t lengthDivisor)
{
    // Example: W 200 with divisor 3 gives 66.7, and divisor 8 is taken as 5, giving 40. Divisor 1,
    // 0 or a negative value gives nothing, which means no shade.
    const std::int64_t d = std::min<std::int64_t>(lengthDivisor, 5);
    if (d < 2)
        return std::nullopt;
    return gridWidth / double(d);
}

NoteClick decideNoteClick(bool shift, bool anySelected)
{
    // Shift is tested first, so it toggles even when a selection exists.
    if (shift)
        return NoteClick::toggleSelection;
    return anySelected ? NoteClick::clearSelection : NoteClick::deleteNote;
}

int shownRow(int row, double offsetY, double rowHeight, int rows)
{
    // The upper bound max(rows − 1, 0) never falls below the lower bound, as std::clamp requires,
    // even with zero rows.
    return std::clamp(row + roundedUnits(offsetY, rowHeight), 0, std::max(rows - 1, 0));
}

NoteTarget singleMoveTarget(const StepGridLayout& layout, const StepGridNote& note, QPointF translation)
{
    const std::int64_t steps = roundedUnits(translation.x(), layout.stepWidth());
    // The start is clamped first, so a note stored past the end moves from the last step. For
    // example, with steps 8, a note at 6 dragged three steps right lands on 7.
    const std::int64_t start = std::clamp<std::int64_t>(note.stepIndex, 0, layout.steps - 1);
    return {std::clamp<std::int64_t>(start + steps, 0, layout.steps - 1),
            shownRow(note.row, translation.y(), layout.rowHeight(), layout.rows)};
}

namespace {

// The note's start and length bounded to the grid, for the resize arithmetic.
std::pair<std::int64_t, std::int64_t> boundedSpan(const StepGridLayout& layout, const StepGridNote& note)
{
    const std::int64_t start = std::clamp<std::int64_t>(note.stepIndex, 0, layout.steps - 1);
    const std::int64_t length = std::clamp<std::int64_t>(note.durationSteps, 1, stepgrid::kMaxSteps);
    return {start, length};
}

} // namespace

double liveResizeDelta(const StepGridLayout& layout, const StepGridNote& note, double dx)
{
    const auto [start, length] = boundedSpan(layout, note);
    const double S = layout.stepWidth();
    // shortest shrinks the bar to exactly one step, and longest reaches the grid's right end.
    // Example: S 20, steps 8, start 2, length 3 give shortest −40 and longest 60, so dx 100
    // becomes 60 and dx −70 becomes −40.
    const double shortest = S * double(1 - length);
    const double longest = S * double(std::max<std::int64_t>(0, layout.steps - start - length));
    // A non-finite dx becomes 0, so NaN never reaches std::clamp. Since shortest ≤ 0 ≤ longest,
    // the bounds stay ordered.
    return std::isfinite(dx) ? std::clamp(dx, shortest, std::max(shortest, longest)) : 0.0;
}

std::int64_t resizedLength(const StepGridLayout& layout, const StepGridNote& note, double dx)
{
    const auto [start, length] = boundedSpan(layout, note);
    // Example: start 2, length 3, steps 8: a drag of about +4 steps gives 7, clamped to the 6
    // steps left. The upper bound is at least 1, so the length never drops below one step.
    return std::clamp<std::int64_t>(length + roundedUnits(dx, layout.stepWidth()), 1,
                                    std::max<std::int64_t>(1, layout.steps - start));
}

QRectF noteBar(const StepGridLayout& layout, const StepGridNote& note, const StepNoteLook& look, double inset,
               double resizeDelta)
{
    const QRectF box = noteBox(layout, note, inset);
    const double S = layout.stepWidth();
    const double length = double(std::clamp<std::int64_t>(note.durationSteps, 1, stepgrid::kMaxSteps));
    // Unlike noteBox, the live resize delta is added here. The floor is one step or 8 pt depending
    // on the look, and the height is also floored at 8 pt.
    const double width = std::max(look.atLeastOneStepWide ? S : 8.0, S * length + resizeDelta);
    return QRectF(box.x(), box.y(), width, std::max(layout.rowHeight() - 2 * inset, 8.0));
}

QRectF resizeHandle(const QRectF& bar, const StepNoteLook& look)
{
    // An empty rectangle means no handle; paintNoteBar tests it with isEmpty.
    if (bar.width() < look.handleMinimumWidth)
        return {};
    const double width = resizeHandleWidth(bar.width(), look.handleWidth);
    return QRectF(bar.right() - width, bar.top(), width, bar.height());
}

void paintNoteBar(QPainter& painter, const QRectF& bar, const StepNoteLook& look, const QColor& fill,
                  const QString& label, bool selected)
{
    // save/restore keeps the antialiasing, pen, brush and font set here from leaking into the
    // caller's later painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = look.cornerRadius;
    // The glow is drawn first, 2 pt outside the bar, so the fill covers all but its rim.
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors::yellow(0.3));
        painter.drawRoundedRect(bar.adjusted(-2, -2, 2, 2), r + 2, r + 2);
    }
    painter.setPen(Qt::NoPen);
    // A selected bar's fill is lightened by flattening 20 % white over it into one opaque colour.
    painter.setBrush(selected ? opaqueOver(colors::white(0.2), fill) : fill);
    painter.drawRoundedRect(bar, r, r);

    const QRectF handle = resizeHandle(bar, look);
    if (!handle.isEmpty()) {
        painter.setBrush(look.handleColor);
        painter.drawRoundedRect(handle, r, r);
    }
    if (!label.isEmpty() && bar.width() >= look.labelMinimumWidth) {
        // The label ends at the handle's left edge so the text never runs under the handle. Its
        // width is floored at 0.
        const double right = handle.isEmpty() ? bar.right() : handle.left();
        const QRectF text(bar.left() + look.labelInset, bar.top(), std::max(right - bar.left() - look.labelInset, 0.0),
                          bar.height());
        painter.setFont(look.labelFont);
        painter.setPen(look.labelColor);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    }
    const double strokeWidth = selected ? look.selectedStrokeWidth : look.restingStrokeWidth;
    painter.setPen(QPen(selected ? colors::yellow() : look.restingStroke, strokeWidth));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the stroke width keeps the whole outline inside the bar rather than half
    // outside it.
    const double half = strokeWidth / 2;
    painter.drawRoundedRect(bar.adjusted(half, half, -half, -half), r, r);
    painter.restore();
}

std::optional<ActiveStep> activeStepHighlight(bool playing, std::int64_t step, int steps, QColor fill, QColor stroke)
{
    // The range check also makes the cast of the 64-bit step to int lossless.
    if (!playing || step < 0 || step >= steps)
        return std::nullopt;
    return ActiveStep{static_cast<int>(step), fill, stroke};
}

void paintStepGridCanvas(QPainter& painter, const StepGridLayout& layout, const StepGridColors& c,
                         const std::optional<ActiveStep>& active)
{
    const double W = layout.width;
    const double H = layout.height;
    // The negated comparisons also reject NaN sizes.
    if (!(W > 0) || !(H > 0))
        return;
    const double S = layout.stepWidth();
    const QColor fill = opaqueOver(colors::white(c.fillAlpha), c.background);
    painter.fillRect(QRectF(0, 0, W, H), fill);
    const std::vector<int> starts = beatGroupStarts(layout.steps, layout.beatGroup);
    // Each colour is flattened over the one beneath it, so every fill is opaque and the result
    // does not depend on what lies under the canvas.
    const QColor column = opaqueOver(colors::white(c.groupColumnAlpha), fill);
    for (int s : starts)
        painter.fillRect(QRectF(S * s, 0, S, H), column);
    // The active column is filled after the group columns but before the lines, so the lines stay
    // visible over it. Its outline comes last.
    const QRectF activeColumn = active ? QRectF(S * active->step, 0, S, H) : QRectF();
    if (active)
        painter.fillRect(activeColumn, active->fill);

    // Half-point lines drawn a point wide at half their strength (PaintSupport.h).
    const QColor thin = opaqueOver(colors::white(0.18 * 0.5), fill);
    const QColor strong = opaqueOver(colors::white(0.35 * 0.5), fill);
    const double R = layout.rowHeight();
    for (int k = 0; k <= layout.rows; ++k)
        painter.fillRect(QRectF(0, std::min(R * k, H - 1), W, 1), thin);
    for (int i = 1; i < layout.steps; ++i)
        if (i % std::max(layout.beatGroup, 1) != 0)
            painter.fillRect(QRectF(S * i - 0.5, 0, 1, H), thin);
    for (int s : starts)
        painter.fillRect(QRectF(std::max(S * s - 0.5, 0.0), 0, 1, H), strong);
    painter.fillRect(QRectF(W - 1, 0, 1, H), strong);
    if (active) {
        painter.save();
        painter.setPen(QPen(active->stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-point inset keeps the 1 pt outline within the active column.
        painter.drawRect(activeColumn.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    }
}

void paintShortenedShade(QPainter& painter, const StepGridLayout& layout, std::int64_t lengthDivisor,
                         double shadeAlpha)
{
    const auto start = shortenedShadeStart(layout.width, lengthDivisor);
    if (!start)
        return;
    // The shade runs from W / d to the right edge. The 1.5 pt yellow line is centred on W / d and
    // drawn over the shade.
    painter.fillRect(QRectF(*start, 0, std::max(layout.width - *start, 0.0), layout.height),
                     colors::black(shadeAlpha));
    painter.fillRect(QRectF(*start - 0.75, 0, 1.5, layout.height), colors::yellow(0.9));
}

MenuItems stepGridContextMenu(const StepGridMenuContext& context, const StepGridMenuActions& actions)
{
    MenuItems items;
    // Steps are shown counted from 1.
    const QString position = QString::number(context.step + 1);
    // The paste entries and their separator appear only while the clipboard has a summary. The
    // keep-roles paste needs at least two copied notes.
    if (context.clipboardSummary) {
        items.push_back(MenuItem::makeSection(QStringLiteral("コピー中: ") + *context.clipboardSummary));
        items.push_back(MenuItem::makeAction(
            QStringLiteral("📥 ここにペースト（%1・位置%2）").arg(context.roleName, position), actions.pasteHere));
        if (context.clipboardCount >= 2)
            items.push_back(MenuItem::makeAction(
                QStringLiteral("📥 元のロールのままこの拍位置（位置%1）へペースト").arg(position),
                actions.pasteKeepingRoles));
        // A measure index is shown counted from 1; without one, the generic wording is used.
        items.push_back(MenuItem::makeAction(
            context.measureIndex
                ? QStringLiteral("📥 元のロール・拍位置のまま小節 %1 へペースト").arg(*context.measureIndex + 1)
                : QStringLiteral("📥 元のロール・拍位置のままここへペースト"),
            actions.pasteKeepingPositions));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(
        MenuItem::makeAction(QStringLiteral("🎵 ここにノートを配置 (%1)").arg(context.roleName), actions.place));
    return items;
}

MenuItems noteContextMenu(const NoteMenuContext& context, const NoteMenuActions& actions)
{
    MenuItems items;
    const QString count = QString::number(context.selectedCount);
    // The selection block appears only when this note is selected and the selection has two or
    // more notes. A lone selected note instead gets the plain clear entry further down.
    if (context.selected && context.selectedCount >= 2) {
        items.push_back(MenuItem::makeSection(QStringLiteral("選択中の %1 個のノート").arg(count)));
        items.push_back(
            MenuItem::makeAction(QStringLiteral("📋 選択中の %1 個をコピー").arg(count), actions.copySelection));
        items.push_back(MenuItem::makeAction(QStringLiteral("⬆ 選択ノートを 1行上へ移動"),
                                             [move = actions.moveSelection] { move(-1); }));
        items.push_back(MenuItem::makeAction(QStringLiteral("⬇ 選択ノートを 1行下へ移動"),
                                             [move = actions.moveSelection] { move(1); }));
        items.push_back(
            MenuItem::makeAction(QStringLiteral("🗑 選択中の %1 個を削除").arg(count), actions.deleteSelection)
                .asDestructive());
        items.push_back(MenuItem::makeAction(QStringLiteral("選択を解除"), actions.clearSelection));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(
        MenuItem::makeAction(QStringLiteral("📋 このノートをコピー (%1)").arg(context.roleName), actions.copyThis));
    if (context.clipboardSummary)
        items.push_back(MenuItem::makeAction(
            QStringLiteral("📥 コピー中 (%1) をこの位置へペースト").arg(*context.clipboardSummary), actions.pasteHere));
    items.push_back(MenuItem::makeAction(context.texts.deleteThis, actions.deleteThis).asDestructive());
    if (context.selected && context.selectedCount == 1)
        items.push_back(MenuItem::makeAction(QStringLiteral("選択を解除"), actions.clearSelection));
    items.push_back(MenuItem::makeSeparator());
    // Offers lengths of 1 to 4 steps, each item capturing its own step count.
    for (int steps = 1; steps <= 4; ++steps)
        items.push_back(MenuItem::makeAction(context.texts.lengthFormat.arg(steps),
                                             [set = actions.setLength, steps] { set(steps); }));
    return items;
}

const std::vector<int>& subdivisionChoices()
{
    // This static local is built on the first call, and the returned reference stays valid for the
    // rest of the program.
    static const std::vector<int> choices{4, 5, 6, 8, 10, 12, 15, 16, 20};
    return choices;
}

} // namespace quillaro
