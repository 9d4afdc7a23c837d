#pragma once

// Geometry and pointer decisions of the fretboard grid's canvas: where a dot
// is drawn, which dot a point hits, which cell a click means and what a click
// does. Canvas coordinates start at the top-left corner of the string area,
// y downwards; row r shows string 5 − r, so the high E string is on top.

#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace quillaro {

struct FretboardGridGeometry {
    static constexpr int fretCount = 12;
    static constexpr int rowCount = 6;
    static constexpr double leftColumnWidth = 68;
    static constexpr double rowHeight = 24;
    static constexpr double inset = 2;
    static constexpr double canvasHeight = rowCount * rowHeight + 2 * inset; // 148
    static constexpr double dotHitRadius = 15;
    static constexpr double dotBoxSide = 18;

    double canvasWidth = 0;

    double fretWidth() const { return canvasWidth / fretCount; }
    // The fret width as a divisor: never below 1, so a zero-width canvas works.
    double fretUnit() const;

    static double rowCenterY(int row) { return inset + rowHeight * (row + 0.5); }
    QPointF dotCenter(int stringIndex, int fret) const;
    QRectF dotBox(int stringIndex, int fret) const;

    // The string whose dot (fret 1…12) is nearest to `point` within 15 pt;
    // of two equally near dots the lower string index wins.
    std::optional<int> dotAt(QPointF point, std::span<const int> frets) const;

    struct Cell {
        int stringIndex = 0;
        int fret = 1;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    // The string and fret of the cell under a point, clamped into the grid.
    Cell cellAt(QPointF point) const;

    // The fretted strings (1…12) whose dot box meets `rect`, from string 5 down.
    std::set<int> stringsInRect(const QRectF& rect, std::span<const int> frets) const;
};

// The fret of a string, or −1 for a string the list does not have.
int fretOf(std::span<const int> frets, int stringIndex);
bool isGridFret(int fret);
// The notes of the given strings at their frets (muted strings skipped), ascending.
std::vector<std::uint8_t> sortedStringNotes(const std::set<int>& strings, std::span<const int> frets);

// What a single left click on the canvas does.
struct FretboardTap {
    enum class Action { toggleSelection, clearSelection, setFret };
    Action action = Action::setFret;
    int stringIndex = 0;
    int fret = 0; // the fret whose note the click plays (unused when clearing)
    friend bool operator==(const FretboardTap&, const FretboardTap&) = default;
};

FretboardTap decideFretboardTap(const FretboardGridGeometry& geometry, QPointF point, std::span<const int> frets,
                                const std::set<int>& validSelection, bool shift);

} // namespace quillaro
