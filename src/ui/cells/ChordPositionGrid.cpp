/*
 * Implements the chord grid's pure geometry and gesture rules. A ChordGridGeometry built from the
 * column widths and track height maps a string and fret to a point and a point back to a row and
 * slot. The decision functions turn a tap or the first change of a drag into one variant
 * alternative, and beginDrag copies a decided start into the shared drag state. The remaining
 * functions serve later drag changes, the end of a drag and the badge and strum output. No
 * function keeps state between calls, so callers pass the current frets, base fret and selection
 * every time.
 */
#include "ui/cells/ChordPositionGrid.h"

#include "core/FretboardTheory.h"
#include "ui/PointerGestures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillaro {

ChordGridGeometry ChordGridGeometry::make(double col0Width, double stepColWidth, double trackHeight,
                                          double openMuteWidth)
{
    // Worked example: col0Width 76, stepColWidth 44 and trackHeight 164 give width 252, gridHeight
    // 164 − 44 = 120 and rowHeight 20. With openMuteWidth 32, fretWidth is (252 − 32) / 5 = 44 and
    // dotDiameter is min(18, 18) = 18.
    ChordGridGeometry g;
    g.width = col0Width + 4 * stepColWidth;
    // A track shorter than the two header rows gives a zero grid height instead of a negative one.
    g.gridHeight = std::max(trackHeight - headerHeight - fretNumberHeight, 0.0);
    g.rowHeight = g.gridHeight / rowCount;
    g.openMuteWidth = openMuteWidth;
    g.fretWidth = (g.width - openMuteWidth) / slotCount;
    // The dot keeps a 2 pt gap to the row height but never grows beyond 18.
    g.dotDiameter = std::min(g.rowHeight - 2, 18.0);
    return g;
}

QPointF ChordGridGeometry::dotCentre(int string, int fret, int base) const
{
    // The slot is fret − base, and strings are flipped so string 5 sits on the top row. For
    // example, string 0 at fret 3 with base 1 gives x = 32 + 2.5 × 44 = 142 and row 5, so y = 20 ×
    // 5.5 = 110.
    return {openMuteWidth + (fret - base + 0.5) * fretWidth, rowCentreY(rowCount - 1 - string)};
}

int ChordGridGeometry::rowAt(double y) const
{
    // Only the row matters here, so the cell width and column count are both passed as 1.
    return gridCellAt(QPointF(0, y), 1, rowHeight, 1, rowCount).row;
}

int ChordGridGeometry::slotAt(double x) const
{
    // x is measured from the first fret line, so a point inside the open/mute column becomes
    // negative before gridCellAt maps it onto one of the five steps.
    return gridCellAt(QPointF(x - openMuteWidth, 0), fretWidth, 1, slotCount, 1).step;
}

bool isFretInWindow(int fret, int base)
{
    // Fret 0 (open) and −1 (muted) never count as dots. With base 3, only frets 3 through 7 pass.
    return fret >= 1 && fret - base >= 0 && fret - base <= ChordGridGeometry::slotCount - 1;
}

std::set<int> validSelectedStrings(const std::set<int>& selected, std::span<const int> frets)
{
    std::set<int> valid;
    // Negative indices, strings beyond the frets list, and open or muted strings are all dropped,
    // so a stale selection can never reach a model edit.
    for (int s : selected)
        if (s >= 0 && std::size_t(s) < frets.size() && frets[std::size_t(s)] > 0)
            valid.insert(s);
    return valid;
}

std::optional<int> nearestDot(const ChordGridGeometry& g, std::span<const int> frets, int base, QPointF point)
{
    // Starting from the hit radius means only dots within 14 pt can win.
    double best = ChordGridGeometry::hitRadius;
    std::optional<int> hit;
    // The scan runs from string 5 down to 0, and the `<=` test lets a later string win a tie.
    // String 0 is drawn lowest, so the lower dot on screen wins.
    for (int s = ChordGridGeometry::rowCount - 1; s >= 0; --s) {
        if (std::size_t(s) >= frets.size())
            continue;
        const int f = frets[std::size_t(s)];
        if (!isFretInWindow(f, base))
            continue;
        const QPointF c = g.dotCentre(s, f, base);
        const double d = std::hypot(point.x() - c.x(), point.y() - c.y());
        if (d <= best) {
            best = d;
            hit = s;
        }
    }
    return hit;
}

std::optional<std::uint8_t> soundingNote(int string, int fret)
{
    return FretboardTheory::noteFor(string, fret);
}

GridClick decideGridClick(const ChordGridGeometry& g, std::span<const int> frets, int base,
                          const std::set<int>& selected, QPointF point, bool shift)
{
    const int s = ChordGridGeometry::stringOfRow(g.rowAt(point.y()));
    // The open/mute column is checked first, so a Shift click there still toggles the mute.
    if (point.x() < g.openMuteWidth)
        return ToggleStringMute{s};
    // Shift adds or removes a dot only when the dot is in reach and has a sounding note. Otherwise
    // the click falls through to the rules below.
    if (shift) {
        if (const auto hit = nearestDot(g, frets, base, point))
            if (const auto note = soundingNote(*hit, frets[std::size_t(*hit)]))
                return ToggleDotSelection{*hit, *note};
    }
    // While a valid selection exists, a plain click (or a Shift click that misses) only clears it
    // and places nothing.
    if (!validSelectedStrings(selected, frets).empty())
        return ClearSelection{};
    // The fret comes from the slot. For example, base 3 and a point in slot 2 place fret 5 on the
    // row's string.
    return PlaceFret{s, base + g.slotAt(point.x())};
}

GridDragStart decideDragStart(const ChordGridGeometry& g, std::span<const int> frets, int base,
                              const std::set<int>& selected, QPointF start, bool shift)
{
    const std::set<int> valid = validSelectedStrings(selected, frets);
    const auto hit = nearestDot(g, frets, base, start);
    // A drag that starts off any dot in the open/mute column does nothing. Elsewhere it draws a
    // marquee, and only Shift keeps the current valid selection as the marquee's base.
    if (!hit) {
        if (start.x() < g.openMuteWidth)
            return NoDrag{};
        return StartMarquee{shift ? valid : std::set<int>{}};
    }
    StartDotDrag drag;
    // Grabbing a dot in a valid selection of two or more moves the whole selection. Any other grab
    // moves only that dot's string.
    drag.movingStrings = valid.contains(*hit) && valid.size() >= 2 ? valid : std::set<int>{*hit};
    drag.multi = drag.movingStrings.size() > 1;
    drag.anchorString = *hit;
    drag.anchorStartFret = frets[std::size_t(*hit)];
    return drag;
}

void beginDrag(Guitar1SelectionDragState& state, const GridDragStart& start, std::span<const int> frets, int base)
{
    // NoDrag matches neither branch, so the state keeps its previous drag mode.
    if (const auto* marquee = std::get_if<StartMarquee>(&start)) {
        state.dragMode = Guitar1SelectionDragState::DragMode::marquee;
        state.marqueeBaseStrings = marquee->baseStrings;
    } else if (const auto* dots = std::get_if<StartDotDrag>(&start)) {
        state.dragMode = Guitar1SelectionDragState::DragMode::moveDots;
        state.dragWasMulti = dots->multi;
        state.movingStrings = dots->movingStrings;
        // The fret snapshot and the three base-fret copies let a drag be measured against its
        // start while the visible window scrolls.
        state.dragStartFrets.assign(frets.begin(), frets.end());
        state.dragStartBaseFret = base;
        state.scrollWindowBaseFret = base;
        state.liveDisplayBaseFret = base;
        state.anchorString = dots->anchorString;
        state.anchorStartFret = dots->anchorStartFret;
        state.isDraggingDots = true;
    }
}

QRectF chordMarqueeRect(const ChordGridGeometry& g, QPointF start, QPointF current)
{
    // The marquee is bounded to the fret area, from the end of the open/mute column to the cell's
    // right edge and over the grid's full height.
    return marqueeRect(start, current, QRectF(g.openMuteWidth, 0, g.width - g.openMuteWidth, g.gridHeight));
}

std::set<int> stringsInMarquee(const ChordGridGeometry& g, std::span<const int> frets, int base,
                               const QRectF& marquee)
{
    std::set<int> hits;
    const double d = g.dotDiameter;
    for (int s = 0; s < ChordGridGeometry::rowCount && std::size_t(s) < frets.size(); ++s) {
        const int f = frets[std::size_t(s)];
        if (!isFretInWindow(f, base))
            continue;
        const QPointF c = g.dotCentre(s, f, base);
        // A dot counts when any part of its bounding square touches the marquee, not only its
        // centre.
        if (QRectF(c.x() - d / 2, c.y() - d / 2, d, d).intersects(marquee))
            hits.insert(s);
    }
    return hits;
}

DotDragPointer dotDragPointer(const ChordGridGeometry& g, int anchorStartFret, int dragStartBaseFret,
                              QPointF translation)
{
    DotDragPointer p;
    // The vertical translation is converted to whole rows and negated, so dragging upward gives a
    // positive delta towards higher string numbers.
    p.rawStringDelta = -roundedUnits(translation.y(), g.rowHeight);
    // x is the grabbed dot's centre at drag start plus the horizontal translation. For example,
    // fret 3 at base 1 starts at 142, so a translation of +120 gives 262. That is past the 252
    // width, so it selects slot 4 with edge direction +1.
    const double x = g.openMuteWidth + (anchorStartFret - dragStartBaseFret + 0.5) * g.fretWidth + translation.x();
    if (x < g.openMuteWidth) {
        p.slot = 0;
        p.edgeDirection = -1;
    } else if (x > g.width) {
        p.slot = ChordGridGeometry::slotCount - 1;
        p.edgeDirection = 1;
    } else {
        p.slot = g.slotAt(x);
    }
    return p;
}

std::set<int> selectionAfterDotDrag(bool wasMulti, const std::set<int>& movedStrings, const std::set<int>& previous)
{
    if (!wasMulti)
        return {};
    // A multi-string drag that moved nothing keeps the old selection. A single-dot drag always
    // clears it.
    return movedStrings.empty() ? previous : movedStrings;
}

QString dragDeltaBadgeText(int fretDelta, int stringDelta)
{
    QStringList parts;
    // A negative fret delta already carries its minus sign. A negative string delta is negated and
    // shown after the down arrow instead.
    if (fretDelta > 0)
        parts << QStringLiteral("+%1F").arg(fretDelta);
    else if (fretDelta < 0)
        parts << QStringLiteral("%1F").arg(fretDelta);
    if (stringDelta > 0)
        parts << QStringLiteral("↑%1弦").arg(stringDelta);
    else if (stringDelta < 0)
        parts << QStringLiteral("↓%1弦").arg(-stringDelta);
    // Only the parts that are non-zero are joined with a space, so (2, 1) gives "+2F ↑1弦" and (0,
    // 0) gives an empty string.
    return parts.join(QLatin1Char(' '));
}

std::vector<StrumEvent> strumSchedule(std::span<const std::uint8_t> notes, int spacingMs, int holdMs)
{
    std::vector<StrumEvent> events;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Note i starts at i × spacing and stops holdMs later. With the defaults, three notes
        // start at 0, 18 and 36 ms and stop at 280, 298 and 316 ms.
        const int start = int(i) * spacingMs;
        events.push_back({start, notes[i], true});
        events.push_back({start + holdMs, notes[i], false});
    }
    // The sort is stable, so events at the same delay keep their insertion order. For example,
    // with holdMs equal to spacingMs, note 0's off comes before note 1's on at the same time.
    std::stable_sort(events.begin(), events.end(),
                     [](const StrumEvent& a, const StrumEvent& b) { return a.delayMs < b.delayMs; });
    return events;
}

} // namespace quillaro
