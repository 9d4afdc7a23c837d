#pragma once

// Geometry and gesture decisions of a measure's melody piano roll: a column
// of pitch names beside a step grid, one 13 pt row per semitone from the top
// pitch down, one column per step. Every function is pure; points are in the
// grid's content coordinates (origin at the top-left corner of the step
// grid, y growing downwards through the whole content, not the viewport).

#include "core/Guitar2Note.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace quillaro {

struct MeasureBlock;

namespace melodygrid {

inline constexpr double rowHeight = 13;
inline constexpr double minimumNoteWidth = 8;
inline constexpr double handleWidth = 8; // the widest a resize handle gets
inline constexpr double marqueeThreshold = 5; // a press on empty grid becomes a marquee
inline constexpr double noteDragThreshold = 4;
inline constexpr double resizeThreshold = 10;
inline constexpr int lowestPitch = 40;
inline constexpr int highestPitch = 108;

// The rows of a measure: at least 108 down to 40, grown to take in every
// chord and melody note.
struct PitchRows {
    int top = highestPitch;
    int bottom = lowestPitch;
    std::vector<std::uint8_t> pitches; // top first, one per semitone
};
PitchRows pitchRows(std::span<const std::uint8_t> chordNotes, std::span<const Guitar2Note> melody);

// The measure's melody step count, within 2…32.
int clampedSubdivisions(std::int64_t stored);

struct Hit {
    int step = 0;
    std::uint8_t pitch = 0;
    friend bool operator==(const Hit&, const Hit&) = default;
};

struct Geometry {
    double gridWidth = 176;
    int subdivisions = 8;
    int topPitch = highestPitch;
    int rowCount = highestPitch - lowestPitch + 1;

    static Geometry make(double gridWidth, std::int64_t storedSubdivisions, const PitchRows& rows);

    double stepWidth() const { return gridWidth / subdivisions; }
    double contentHeight() const { return rowCount * rowHeight; }
    // x = step width × step, width at least 8, y = 13 × (top − pitch).
    QRectF noteRect(const Guitar2Note& note) const;
    // The step and the row's pitch under a point, both clamped into the grid.
    Hit hit(QPointF point) const;
};

// The notes whose bars intersect the marquee.
std::set<Uuid> notesInMarquee(const Geometry& g, std::span<const Guitar2Note> notes, const QRectF& marquee);

// What a left press on the grid grabbed. Selected bars lie above the others,
// later notes above earlier ones; the right end of a bar is its resize handle
// (resizeHandleWidth, at most 8 pt; none on a bar under 12 pt).
enum class PressKind { emptyGrid, bar, resizeHandle };
struct PressTarget {
    PressKind kind = PressKind::emptyGrid;
    std::optional<Uuid> noteId;
    friend bool operator==(const PressTarget&, const PressTarget&) = default;
};
PressTarget pressTarget(const Geometry& g, std::span<const Guitar2Note> notes, const std::set<Uuid>& selected,
                        QPointF point);

// The whole steps and rows a drag moved (rows downwards), each rounded half
// away from zero; `scrolled` is how far the grid scrolled during the drag.
struct MoveDelta {
    int steps = 0;
    int rows = 0;
    bool isZero() const { return steps == 0 && rows == 0; }
    friend bool operator==(const MoveDelta&, const MoveDelta&) = default;
};
MoveDelta moveDelta(QPointF translation, double scrolled, double stepWidth, double rowH = rowHeight);

// Where a single note dragged by `delta` lands: its step within the grid; its
// pitch within 40…108, except that a move in time alone keeps the pitch.
struct NotePlace {
    std::int64_t step = 0;
    std::uint8_t pitch = 0;
    friend bool operator==(const NotePlace&, const NotePlace&) = default;
};
NotePlace singleMoveTarget(const Guitar2Note& note, MoveDelta delta, int subdivisions);

// The pitch a note shows while it is dragged by `offsetY`.
std::uint8_t livePitch(std::uint8_t pitch, double offsetY);

// The live width change of a bar whose end is dragged by `dx`: never shorter
// than one step nor past the last step.
double liveResizeDelta(double dx, double stepWidth, int subdivisions, const Guitar2Note& note);
// The length a resize ending at `dx` commits, within 1…steps left.
std::int64_t resizedLength(double dx, double stepWidth, int subdivisions, const Guitar2Note& note);

} // namespace melodygrid
} // namespace quillaro
