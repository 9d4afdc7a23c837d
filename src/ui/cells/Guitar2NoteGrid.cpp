/*
 * Computes the melody piano roll's rows, layout and gesture outcomes without holding any state.
 * The pitch rows from pitchRows feed Geometry::make, whose geometry then maps notes to bars and
 * points to steps and pitches. Press, marquee, drag and resize decisions are all computed from
 * that geometry, so a drag previews with livePitch and liveResizeDelta and commits with
 * singleMoveTarget and resizedLength.
 */
#include "ui/cells/Guitar2NoteGrid.h"

#include "ui/PointerGestures.h"

#include <algorithm>
#include <cmath>

namespace quillaro::melodygrid {

PitchRows pitchRows(std::span<const std::uint8_t> chordNotes, std::span<const Guitar2Note> melody)
{
    PitchRows rows;
    // The rows start at 108…40 and only ever widen; a chord note of 36 gives 73 rows, 108 down to
    // 36.
    for (std::uint8_t n : chordNotes) {
        rows.top = std::max<int>(rows.top, n);
        rows.bottom = std::min<int>(rows.bottom, n);
    }
    for (const Guitar2Note& n : melody) {
        rows.top = std::max<int>(rows.top, n.note);
        rows.bottom = std::min<int>(rows.bottom, n.note);
    }
    for (int p = rows.top; p >= rows.bottom; --p)
        rows.pitches.push_back(static_cast<std::uint8_t>(p));
    return rows;
}

// A stored 0 gives 2 steps and 64 gives 32.
int clampedSubdivisions(std::int64_t stored) { return int(std::clamp<std::int64_t>(stored, 2, 32)); }

Geometry Geometry::make(double gridWidth, std::int64_t storedSubdivisions, const PitchRows& rows)
{
    return {gridWidth, clampedSubdivisions(storedSubdivisions), rows.top, int(rows.pitches.size())};
}

QRectF Geometry::noteRect(const Guitar2Note& note) const
{
    const double w = stepWidth();
    // With width 176 and 8 steps (22 pt each), a note at step 3, pitch 100, two steps long gets x
    // 66, y 104 and width 44.
    return {w * double(note.stepIndex), rowHeight * std::max(0, topPitch - int(note.note)),
            std::max(w * double(note.durationSteps), minimumNoteWidth), rowHeight};
}

Hit Geometry::hit(QPointF point) const
{
    const GridCell cell = gridCellAt(point, stepWidth(), rowHeight, subdivisions, rowCount);
    // A row index past the top pitch would give a negative pitch, hence the clamp into the MIDI
    // range.
    return {cell.step, static_cast<std::uint8_t>(std::clamp(topPitch - cell.row, 0, 127))};
}

std::set<Uuid> notesInMarquee(const Geometry& g, std::span<const Guitar2Note> notes, const QRectF& marquee)
{
    std::set<Uuid> ids;
    for (const Guitar2Note& n : notes)
        if (g.noteRect(n).intersects(marquee))
            ids.insert(n.id);
    return ids;
}

PressTarget pressTarget(const Geometry& g, std::span<const Guitar2Note> notes, const std::set<Uuid>& selected,
                        QPointF point)
{
    // Topmost first: selected notes, then the others, later ones above earlier ones.
    for (bool selectedLayer : {true, false}) {
        // Walking backwards makes a later note win over an earlier one it overlaps; the default
        // return means empty grid.
        for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
            if (selected.contains(it->id) != selectedLayer)
                continue;
            const QRectF bar = g.noteRect(*it);
            if (!bar.contains(point))
                continue;
            const bool onHandle = bar.width() >= resizeHandleMinimumBarWidth
                                  && point.x() >= bar.right() - resizeHandleWidth(bar.width(), handleWidth);
            return {onHandle ? PressKind::resizeHandle : PressKind::bar, it->id};
        }
    }
    return {};
}

MoveDelta moveDelta(QPointF translation, double scrolled, double stepWidth, double rowH)
{
    // Adding the scroll makes a scroll during the drag count as movement: a 20 pt drag plus 6 pt
    // scrolled is 26 pt, two rows down.
    return {roundedUnits(translation.x(), stepWidth), roundedUnits(translation.y() + scrolled, rowH)};
}

NotePlace singleMoveTarget(const Guitar2Note& note, MoveDelta delta, int subdivisions)
{
    const std::int64_t step = std::clamp<std::int64_t>(note.stepIndex + delta.steps, 0, subdivisions - 1);
    // A move in time alone skips the pitch clamp, so a note outside 40…108 keeps its pitch.
    if (delta.rows == 0)
        return {step, note.note};
    const int pitch = std::clamp(int(note.note) - delta.rows, lowestPitch, highestPitch);
    return {step, static_cast<std::uint8_t>(pitch)};
}

std::uint8_t livePitch(std::uint8_t pitch, double offsetY)
{
    const int rows = roundedUnits(offsetY, rowHeight);
    if (rows == 0)
        return pitch;
    // Rows downward lower the pitch, so the row count is subtracted.
    return static_cast<std::uint8_t>(std::clamp(int(pitch) - rows, lowestPitch, highestPitch));
}

double liveResizeDelta(double dx, double stepWidth, int subdivisions, const Guitar2Note& note)
{
    const double room = stepWidth * double(std::max<std::int64_t>(0, subdivisions - note.stepIndex - note.durationSteps));
    // The least delta removes all but one step; at 22 pt per step a note at step 3, two steps
    // long, in 8 steps may grow by 66 and shrink by 22.
    const double least = stepWidth * double(1 - note.durationSteps);
    return std::max(least, std::min(dx, room));
}

std::int64_t resizedLength(double dx, double stepWidth, int subdivisions, const Guitar2Note& note)
{
    const std::int64_t length = roundedUnits(dx, stepWidth) + note.durationSteps;
    const std::int64_t longest = std::max<std::int64_t>(1, subdivisions - note.stepIndex);
    // With 22 pt steps, dx 30 rounds to one step, so a two-step note becomes three, within at most
    // 8 − 3 = 5.
    return length < 1 ? 1 : std::min(length, longest);
}

} // namespace quillaro::melodygrid
