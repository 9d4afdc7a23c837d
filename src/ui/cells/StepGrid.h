#pragma once

// Geometry, gesture decisions, painting and menu models of the role-by-step
// grids (the rhythm-guitar and percussion cells of the timeline and the
// pattern editors of the upper studio). Notes are values painted by their
// grid; every decision here is a pure function of its arguments. Points are
// in grid coordinates (origin at the grid's top-left corner, y downwards).

#include "core/Uuid.h"
#include "ui/MenuItem.h"
#include "ui/PointerGestures.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace quillaro {

// One note as its grid shows it: its row (the index of its role) and its
// place on the steps.
struct StepGridNote {
    Uuid id;
    int row = 0;
    std::int64_t stepIndex = 0;
    std::int64_t durationSteps = 1;
};

struct StepGridLayout {
    double width = 0;  // W
    double height = 0; // H
    int rows = 1;
    int steps = 2;     // already within 2…32
    int beatGroup = 4; // every beatGroup-th step column is lighter and its line stronger

    double stepWidth() const { return width / std::max(steps, 1); }
    double rowHeight() const { return height / std::max(rows, 1); }
    // The row and step under a point, clamped into the grid.
    GridCell cellAt(QPointF point) const { return gridCellAt(point, stepWidth(), rowHeight(), steps, rows); }
    // Whether a note starts on one of the grid's steps (a note past the end of
    // a grid whose step count shrank is neither drawn nor hit).
    bool shows(const StepGridNote& note) const { return note.stepIndex >= 0 && note.stepIndex < steps; }
};

// A stored step count as the grids show it: 2…32.
int shownSteps(std::int64_t storedSubdivisions);

// Percussion grids group 6 and 12 steps (the stored count) by three, every
// other count by four; rhythm-guitar grids always by four.
int percussionBeatGroup(std::int64_t storedSubdivisions);
inline constexpr int rhythmBeatGroup = 4;

// The steps 0, g, 2g, … below `steps`: the lighter columns and the strong
// lines (the right edge gets a strong line too).
std::vector<int> beatGroupStarts(int steps, int group);

// The box of a note at rest: x = S × step, y = R × row + inset, at least
// 8 pt wide and R − 2 × inset high (cells inset by 1, editors by 2).
QRectF noteBox(const StepGridLayout& layout, const StepGridNote& note, double inset);

// The notes whose box (at least 4 pt high) meets the marquee; notes past the
// grid's end are never covered.
std::set<Uuid> notesInMarquee(const StepGridLayout& layout, const std::vector<StepGridNote>& notes,
                              const QRectF& marquee, double inset);

// Where a shortened measure's shade starts: W / d for a length divisor d of 2
// or more (above 5 taken as 5); nothing for a whole measure.
std::optional<double> shortenedShadeStart(double gridWidth, std::int64_t lengthDivisor);

// ---- Note gestures ----

// Thresholds of the gestures, in points.
inline constexpr double noteDragThreshold = 4;
inline constexpr double noteResizeThreshold = 10;
inline constexpr double marqueeThreshold = 5;

// A click on a note: Shift toggles it in the selection (and sounds it); else
// a selection present is only cleared; else the note is deleted.
enum class NoteClick { toggleSelection, clearSelection, deleteNote };
NoteClick decideNoteClick(bool shift, bool anySelected);

// The row a dragged note shows (and lands on): its row moved by the rounded
// vertical offset, clamped to the rows.
int shownRow(int row, double offsetY, double rowHeight, int rows);

// Where a single note dragged by `translation` lands, clamped into the grid.
struct NoteTarget {
    std::int64_t step = 0;
    int row = 0;
    friend bool operator==(const NoteTarget&, const NoteTarget&) = default;
};
NoteTarget singleMoveTarget(const StepGridLayout& layout, const StepGridNote& note, QPointF translation);

// The live width change of a note whose right end is dragged by `dx`: never
// shorter than one step nor past the grid's end.
double liveResizeDelta(const StepGridLayout& layout, const StepGridNote& note, double dx);
// The length at the end of that drag: 1…max(1, steps − step).
std::int64_t resizedLength(const StepGridLayout& layout, const StepGridNote& note, double dx);

// ---- The look of a kind of note ----

struct StepNoteLook {
    double cornerRadius = 2;
    bool atLeastOneStepWide = false; // else at least 8 pt wide
    QColor restingStroke;
    double restingStrokeWidth = 0.8;
    double selectedStrokeWidth = 1.8;
    QFont labelFont;
    QColor labelColor;
    double labelInset = 3;
    double labelMinimumWidth = 0;  // no label on a narrower bar
    double handleWidth = 8;        // the widest the resize handle gets (resizeHandleWidth)
    QColor handleColor;
    double handleMinimumWidth = resizeHandleMinimumBarWidth; // no resize handle on a narrower bar
};

// The bar of a note drawn with a width change of `resizeDelta`.
QRectF noteBar(const StepGridLayout& layout, const StepGridNote& note, const StepNoteLook& look, double inset,
               double resizeDelta = 0);
// The resize handle at the bar's right end (resizeHandleWidth, at most the
// look's handle width), or an empty rectangle on a bar too narrow for one.
QRectF resizeHandle(const QRectF& bar, const StepNoteLook& look);

// Paints one bar: its fill, the selection tint and outline, the glow of a
// selected note, the role's name and the resize handle.
void paintNoteBar(QPainter& painter, const QRectF& bar, const StepNoteLook& look, const QColor& fill,
                  const QString& label, bool selected);

// ---- Painting the grid ----

struct StepGridColors {
    QColor background;  // opaque colour under the grid
    double fillAlpha = 0.015;
    double groupColumnAlpha = 0.04;
    double shadeAlpha = 0.6;
};

// The step a loop preview is sounding, lit in the editors' grids.
struct ActiveStep {
    int step = -1;
    QColor fill;   // the column, under the lines
    QColor stroke; // its 1 pt outline, over the lines
};
// The highlight to paint for a preview's step: none while it is stopped or
// when the step lies outside 0…steps − 1.
std::optional<ActiveStep> activeStepHighlight(bool playing, std::int64_t step, int steps, QColor fill, QColor stroke);

// The canvas: its fill, the lighter group columns, the active step's column,
// thin lines between rows and steps and strong lines on the group starts and
// the right edge, all flattened over `colors.background`, and the active
// step's outline.
void paintStepGridCanvas(QPainter& painter, const StepGridLayout& layout, const StepGridColors& colors,
                         const std::optional<ActiveStep>& active = std::nullopt);
// The shade over the steps a shortened measure does not play, with its
// yellow line at W / d.
void paintShortenedShade(QPainter& painter, const StepGridLayout& layout, std::int64_t lengthDivisor,
                         double shadeAlpha);

// ---- Menus ----

// The grid's context menu for a clicked cell.
struct StepGridMenuContext {
    std::optional<QString> clipboardSummary; // absent while the clipboard is empty
    std::size_t clipboardCount = 0;
    QString roleName;
    std::int64_t step = 0;
    std::optional<std::int64_t> measureIndex; // cells name their measure in the last paste entry
};
struct StepGridMenuActions {
    std::function<void()> pasteHere;             // at the role and step
    std::function<void()> pasteKeepingRoles;     // at the step, each note keeping its role
    std::function<void()> pasteKeepingPositions; // every note at its own role and step
    std::function<void()> place;                 // toggles a note at the role and step
};
MenuItems stepGridContextMenu(const StepGridMenuContext& context, const StepGridMenuActions& actions);

// A note's context menu.
struct NoteMenuTexts {
    QString deleteThis;      // "🗑 ノートを削除" or "🗑 削除"
    QString lengthFormat;    // with %1 for 1…4 steps
};
struct NoteMenuContext {
    bool selected = false;
    std::size_t selectedCount = 0; // the valid selection of the grid
    QString roleName;
    std::optional<QString> clipboardSummary;
    NoteMenuTexts texts;
};
struct NoteMenuActions {
    std::function<void()> copySelection;
    std::function<void(int rows)> moveSelection; // −1 up, +1 down
    std::function<void()> deleteSelection;
    std::function<void()> clearSelection;
    std::function<void()> copyThis;
    std::function<void()> pasteHere;
    std::function<void()> deleteThis;
    std::function<void(int steps)> setLength;
};
MenuItems noteContextMenu(const NoteMenuContext& context, const NoteMenuActions& actions);

// The step counts the subdivision menus offer.
const std::vector<int>& subdivisionChoices();

} // namespace quillaro
