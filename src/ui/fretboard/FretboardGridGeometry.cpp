/*
 * Computes the fretboard canvas geometry and turns pointer positions into strings, frets and tap
 * actions. The frets are passed in as a span indexed by string; −1 stands for a string the span
 * lacks, and only frets 1…12 have dots. Rows run top to bottom while strings are numbered bottom
 * to top, so each conversion maps row = 5 − string.
 */
#include "ui/fretboard/FretboardGridGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/FretboardTheory.h"
#include "ui/PointerGestures.h"

namespace quillaro {

double FretboardGridGeometry::fretUnit() const
{
    // A non-finite width, such as NaN from a bad canvas width, also falls back to 1, so cellAt
    // never divides by zero or NaN.
    const double width = fretWidth();
    return std::isfinite(width) ? std::max(width, 1.0) : 1.0;
}

QPointF FretboardGridGeometry::dotCenter(int stringIndex, int fret) const
{
    // Fret f is centred half a fret width left of its wire. For example, a canvas 360 wide has a
    // fret width of 30, so fret 3 sits at x = 75, and string 0 (row 5) sits at y = 2 + 24 × 5.5 =
    // 134.
    return {fretWidth() * (fret - 0.5), rowCenterY(rowCount - 1 - stringIndex)};
}

QRectF FretboardGridGeometry::dotBox(int stringIndex, int fret) const
{
    const QPointF c = dotCenter(stringIndex, fret);
    return {c.x() - dotBoxSide / 2, c.y() - dotBoxSide / 2, dotBoxSide, dotBoxSide};
}

int fretOf(std::span<const int> frets, int stringIndex)
{
    // Negative or past-the-end indices give −1 rather than reading outside the span, and callers
    // treat −1 as "no dot".
    if (stringIndex < 0 || std::size_t(stringIndex) >= frets.size())
        return -1;
    return frets[std::size_t(stringIndex)];
}

bool isGridFret(int fret)
{
    return fret >= 1 && fret <= FretboardGridGeometry::fretCount;
}

std::vector<std::uint8_t> sortedStringNotes(const std::set<int>& strings, std::span<const int> frets)
{
    std::vector<std::uint8_t> notes;
    for (int s : strings) {
        // A string is skipped when noteFor yields no note for its fret. The notes are then sorted,
        // so the set's string order does not decide the order of play.
        if (const auto note = FretboardTheory::noteFor(s, fretOf(frets, s)))
            notes.push_back(*note);
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

std::optional<int> FretboardGridGeometry::dotAt(QPointF point, std::span<const int> frets) const
{
    std::optional<int> best;
    double bestDistance = dotHitRadius;
    // The search starts at string 5 and replaces the best on equal distance (<=), so a tie goes to
    // the lower string index. Starting at dotHitRadius means a point more than 15 pt from every
    // dot hits nothing.
    for (int s = rowCount - 1; s >= 0; --s) {
        const int f = fretOf(frets, s);
        if (!isGridFret(f))
            continue;
        const QPointF c = dotCenter(s, f);
        const double distance = std::hypot(point.x() - c.x(), point.y() - c.y());
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = s;
        }
    }
    return best;
}

FretboardGridGeometry::Cell FretboardGridGeometry::cellAt(QPointF point) const
{
    // The inset is subtracted so that row 0 starts at the top string row, not at the canvas edge.
    // The grid row is then flipped to a string index, and step 0 becomes fret 1.
    const GridCell cell = gridCellAt(QPointF(point.x(), point.y() - inset), fretUnit(), rowHeight, fretCount, rowCount);
    return {rowCount - 1 - cell.row, cell.step + 1};
}

std::set<int> FretboardGridGeometry::stringsInRect(const QRectF& rect, std::span<const int> frets) const
{
    std::set<int> hit;
    for (int s = rowCount - 1; s >= 0; --s) {
        const int f = fretOf(frets, s);
        if (isGridFret(f) && dotBox(s, f).intersects(rect))
            hit.insert(s);
    }
    return hit;
}

FretboardTap decideFretboardTap(const FretboardGridGeometry& geometry, QPointF point, std::span<const int> frets,
                                const std::set<int>& validSelection, bool shift)
{
    const auto hit = geometry.dotAt(point, frets);
    // Shift with a hit toggles that dot even while other strings are selected, so checking shift
    // comes before the selection check.
    if (shift && hit)
        return {FretboardTap::Action::toggleSelection, *hit, fretOf(frets, *hit)};
    // With any valid selection, a plain click, or a Shift click that misses every dot, only clears
    // the selection; it never places a fret.
    if (!validSelection.empty())
        return {FretboardTap::Action::clearSelection, 0, 0};
    const auto cell = geometry.cellAt(point);
    return {FretboardTap::Action::setFret, cell.stringIndex, cell.fret};
}

} // namespace quillaro
