#pragma once

// Geometry and gesture decisions of the chord-position cell's grid: six
// string rows (the high E string on top) beside an open/mute column, over a
// window of five frets that starts at a base fret. Every function is pure;
// points are in grid coordinates (origin at the grid's top-left corner).

#include "ui/cells/Guitar1SelectionDragState.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <vector>

namespace quillaro {

struct ChordGridGeometry {
    static constexpr double headerHeight = 22;
    static constexpr double fretNumberHeight = 22;
    static constexpr double hitRadius = 14; // a dot this far from the point still hits
    static constexpr int rowCount = 6;
    static constexpr int slotCount = 5;

    double width = 252;         // the whole cell
    double gridHeight = 120;
    double rowHeight = 20;
    double fretWidth = 44;
    double openMuteWidth = 32;
    double dotDiameter = 18;

    static ChordGridGeometry make(double col0Width, double stepColWidth, double trackHeight, double openMuteWidth);

    // Grid row r shows string 5 − r.
    static int stringOfRow(int row) { return rowCount - 1 - row; }
    double rowCentreY(int row) const { return rowHeight * (row + 0.5); }
    // The centre of the dot of `fret` in a window starting at `base` on `string`.
    QPointF dotCentre(int string, int fret, int base) const;
    // floor(y / row height) within 0…5.
    int rowAt(double y) const;
    // The fret slot under x within 0…4 (the open/mute column counts as slot 0).
    int slotAt(double x) const;
};

// Whether fret f is a fretted note shown in the window starting at `base`.
bool isFretInWindow(int fret, int base);

// The selected strings that hold a fretted note (fret ≥ 1); the others are
// never acted on.
std::set<int> validSelectedStrings(const std::set<int>& selected, std::span<const int> frets);

// The string whose shown dot is nearest to `point`, within 14 pt; of dots at
// equal distance the lower one on screen wins.
std::optional<int> nearestDot(const ChordGridGeometry& g, std::span<const int> frets, int base, QPointF point);

// The sounding note of a string at a fret, or none.
std::optional<std::uint8_t> soundingNote(int string, int fret);

// ---- Click (a tap that ended at a point) ----

struct ToggleStringMute { int string; };          // also drops it from the selection
struct ToggleDotSelection { int string; std::uint8_t note; }; // and plays the note
struct ClearSelection {};
struct PlaceFret { int string; int fret; };       // the model opens a string holding exactly that fret
using GridClick = std::variant<ToggleStringMute, ToggleDotSelection, ClearSelection, PlaceFret>;

GridClick decideGridClick(const ChordGridGeometry& g, std::span<const int> frets, int base,
                          const std::set<int>& selected, QPointF point, bool shift);

// ---- Start of a drag (its first change) ----

struct NoDrag {};
struct StartMarquee { std::set<int> baseStrings; };
struct StartDotDrag {
    std::set<int> movingStrings;
    int anchorString = 0;
    int anchorStartFret = 1;
    bool multi = false;
};
using GridDragStart = std::variant<NoDrag, StartMarquee, StartDotDrag>;

GridDragStart decideDragStart(const ChordGridGeometry& g, std::span<const int> frets, int base,
                              const std::set<int>& selected, QPointF start, bool shift);

// Applies a decided start to the state (the measure's frets and base fret at
// the start of the drag).
void beginDrag(Guitar1SelectionDragState& state, const GridDragStart& start, std::span<const int> frets, int base);

// ---- Changes of a drag ----

// The marquee of a drag: never reaching into the open/mute column, within the
// grid, at least 1 × 1.
QRectF chordMarqueeRect(const ChordGridGeometry& g, QPointF start, QPointF current);

// The strings whose dot square (the dot's diameter) intersects the marquee.
std::set<int> stringsInMarquee(const ChordGridGeometry& g, std::span<const int> frets, int base,
                               const QRectF& marquee);

struct DotDragPointer {
    int rawStringDelta = 0; // upward is towards higher strings
    int slot = 0;           // 0 or 4 beyond an edge
    int edgeDirection = 0;  // -1 beyond the left edge, +1 beyond the right edge
    friend bool operator==(const DotDragPointer&, const DotDragPointer&) = default;
};

// Where a dot drag's translation puts the grabbed dot.
DotDragPointer dotDragPointer(const ChordGridGeometry& g, int anchorStartFret, int dragStartBaseFret,
                              QPointF translation);

// ---- End of a dot drag ----

// The selection after a committed move: the strings now holding the moved
// notes after a multi-string drag (unchanged when nothing moved), empty after
// a single-dot drag.
std::set<int> selectionAfterDotDrag(bool wasMulti, const std::set<int>& movedStrings,
                                    const std::set<int>& previous);

// ---- Texts ----

// "+2F ↑1弦", "-3F", "↓2弦"; empty when both offsets are 0.
QString dragDeltaBadgeText(int fretDelta, int stringDelta);

// ---- Audition ----

struct StrumEvent {
    int delayMs = 0;
    std::uint8_t note = 0;
    bool on = true;
    friend bool operator==(const StrumEvent&, const StrumEvent&) = default;
};

// A quick strum: each note starts `spacingMs` after the previous one and
// sounds `holdMs`; events in time order.
std::vector<StrumEvent> strumSchedule(std::span<const std::uint8_t> notes, int spacingMs = 18, int holdMs = 280);

} // namespace quillaro
