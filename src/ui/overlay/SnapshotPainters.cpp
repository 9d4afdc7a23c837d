/*
 * Paints the playback snapshot into tiles: the track header column, the pinned legend column, runs
 * of measure columns, and the playhead sprite. Each tile painter fills its own ground, then walks
 * the snapshot's track rows. paintMeasureTile picks a cell painter by row index (guitar chord
 * grid, melody roll, rhythm lanes, percussion lanes), using the normal or the folded form
 * according to the layout. Every painter draws in tile coordinates through the QPainter it is
 * given and keeps no state between calls. Painters that clip wrap the clip in save/restore, so the
 * caller's painter state is left as it was.
 */
#include "ui/overlay/SnapshotPainters.h"

#include "core/FretboardTheory.h"
#include "core/MeasureBlock.h"
#include "model/TimelineSnapshotCache.h"
#include "ui/Fonts.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/cells/ChordPositionGrid.h"
#include "ui/cells/Guitar2NoteGrid.h"
#include "ui/cells/StepGrid.h"
#include "ui/timeline/TrackHeaderControls.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace quillaro::snapshot_paint {

namespace {

using W = FontWeight;

// ---- Palette ----

QColor headerBand() { return colors::black(0.42); }
// A muted part's header band uses this red in place of headerBand's black, so a muted measure
// shows even before its contents are dimmed.
QColor mutedHeaderBand() { return colors::red(0.24); }
QColor subdivisionText() { return colors::srgb(0.25, 0.88, 0.98); }
QColor muteDim() { return colors::black(0.55); }
QColor fretDot() { return colors::srgb(0.09, 0.36, 0.50); }
QColor melodyNote() { return colors::srgb(0.18, 0.50, 0.88); }
QColor bassNote() { return colors::srgb(0.95, 0.55, 0.15); }
QColor chordNote() { return colors::srgb(0.15, 0.65, 0.88); }
QColor laneLabelBackground() { return colors::black(0.75); }
// Percussion lanes 0 and 1 get their own colours; lane 2 and any other index, negatives included,
// fall to the purple default. Lanes, notes and legend rows all share these colours.
QColor hitColor(int lane)
{
    switch (lane) {
    case 0: return colors::srgb(0.20, 0.78, 0.96);
    case 1: return colors::srgb(0.96, 0.58, 0.16);
    default: return colors::srgb(0.76, 0.36, 0.95);
    }
}
// "White g": an opaque grey.
QColor grey(double g) { return colors::srgb(g, g, g); }
QColor tileBackground() { return colors::srgb(0.08, 0.08, 0.10); }

// The picture's fonts; mono asks pictureFont for the monospaced design. qs converts using the
// view's size, so the text needs no terminating null.
QFont sys(double size, W weight = W::regular) { return pictureFont(size, weight); }
QFont mono(double size, W weight = W::regular) { return pictureFont(size, weight, FontDesign::monospaced); }
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// ---- Shared drawing steps ----

// A one-line text cut with an ellipsis at its end, vertically centred on r;
// centred across r unless aligned otherwise.
void text(QPainter& p, const QRectF& r, const QString& s, const QFont& font, const QColor& color,
          Qt::Alignment horizontal)
{
    // Returning before setFont and setPen means an empty string leaves the painter's pen and font
    // untouched.
    if (s.isEmpty())
        return;
    p.setFont(font);
    p.setPen(color);
    // The metrics are built for the painter's device, so elision measures widths at the resolution
    // being painted.
    const QFontMetricsF metrics(font, p.device());
    // A zero or negative rect width is raised to 1, so elidedText always gets a positive width.
    const QString shown = metrics.elidedText(s, Qt::ElideRight, std::max(r.width(), 1.0));
    // TextDontClip lets glyphs spill past r; only a clip set by the caller, such as a cell's clip,
    // bounds them.
    p.drawText(r, horizontal | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shown);
}

void text(QPainter& p, const QRectF& r, const QString& s, const QFont& font, const QColor& color, bool left = false)
{
    // left picks left alignment; otherwise the text is centred across r.
    text(p, r, s, font, color, Qt::Alignment(left ? Qt::AlignLeft : Qt::AlignHCenter));
}

void fill(QPainter& p, const QRectF& r, const QColor& color) { p.fillRect(r, color); }

void stroke(QPainter& p, const QRectF& r, const QColor& color, double width)
{
    // Setting NoBrush makes drawRect outline only. The pen stays set, but every later helper sets
    // its own pen before drawing.
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

void roundedBox(QPainter& p, const QRectF& r, double radius, const QColor& fillColor,
                std::optional<QColor> strokeColor = std::nullopt, double width = 1)
{
    // With no stroke colour the box is filled only. Pen and brush stay on the painter afterwards.
    p.setPen(strokeColor ? QPen(*strokeColor, width) : QPen(Qt::NoPen));
    p.setBrush(fillColor);
    p.drawRoundedRect(r, radius, radius);
}

void badge(QPainter& p, const QRectF& r, double radius, const QColor& fillColor, const QString& s, const QFont& font,
           const QColor& color)
{
    roundedBox(p, r, radius, fillColor);
    text(p, r, s, font, color);
}

void muteBadge(QPainter& p, QPointF at, double width, bool muted)
{
    // Always 13 points high. Muted draws a white M on red; unmuted draws a faint M on a faint
    // white box.
    badge(p, QRectF(at, QSizeF(width, 13)), 2.5, muted ? colors::red(0.88) : colors::white(0.12), QStringLiteral("M"),
          sys(7, W::black), muted ? colors::white() : colors::white(0.65));
}

void stepCell(QPainter& p, const QRectF& r, bool emphasised, std::optional<QColor> fillOverride = std::nullopt)
{
    // A fill override replaces only the fill; the outline strength still follows emphasis.
    fill(p, r, fillOverride.value_or(colors::white(emphasised ? 0.04 : 0.015)));
    stroke(p, r, colors::white(emphasised ? 0.32 : 0.16), 0.5);
}

void percussionStepCell(QPainter& p, const QRectF& r, bool emphasised)
{
    fill(p, r, colors::white(emphasised ? 0.05 : 0.015));
    stroke(p, r, colors::white(emphasised ? 0.35 : 0.18), 0.5);
}

// max(group, 1) keeps a zero or negative group from dividing by zero. With group 4, steps 0, 4 and
// 8 start groups and step 5 does not.
bool isGroupStart(int step, int group) { return step % std::max(group, 1) == 0; }

void noteBar(QPainter& p, const QRectF& r, const QColor& color, double outlineAlpha)
{
    roundedBox(p, r, 2, color, colors::white(outlineAlpha), 0.8);
}

void partHeader(QPainter& p, double x, double y, double W, bool muted)
{
    // The 18-point band; every step-grid cell below assumes its lanes start at y + 18.
    fill(p, QRectF(x, y, W, 18), muted ? mutedHeaderBand() : headerBand());
}

void dimIfMuted(QPainter& p, double x, double y, double W, double H, bool muted)
{
    // Only the area under the 18-point header is darkened, so the header and its mute badge stay
    // readable.
    if (muted)
        fill(p, QRectF(x, y + 18, W, H - 18), muteDim());
}

QString pitchClassOf(int note) { return qs(FretboardTheory::pitchClassName(static_cast<std::uint8_t>(note))); }
QString noteNameOf(int note) { return qs(FretboardTheory::noteName(static_cast<std::uint8_t>(note))); }

int fretOfRow(const MeasureBlock& block, int row)
{
    // A string with no entry in guitarFrets reads as -1, which the cell painters draw as a muted
    // string.
    const int string = ChordGridGeometry::stringOfRow(row);
    return string < static_cast<int>(block.guitarFrets.size()) ? block.guitarFrets[static_cast<std::size_t>(string)] : -1;
}

// The name of the note a string sounds at a fret, or empty above the range.
QString fretNoteName(int row, int fret)
{
    const auto note = FretboardTheory::noteFor(ChordGridGeometry::stringOfRow(row), fret);
    // When noteFor gives no note, the name is empty and text() then draws nothing on the dot.
    return note ? pitchClassOf(*note) : QString();
}

// A fret dot with the name of the note it sounds.
void fretDotAt(QPainter& p, const QRectF& dot, const QString& name, double textSize)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fretDot());
    p.drawEllipse(dot);
    text(p, dot, name, sys(textSize, W::black), colors::white());
}

bool isBassRole(RhythmGuitarRole role) { return role == RhythmGuitarRole::bassLow || role == RhythmGuitarRole::bassHigh; }

// The step-grid layout of a normal cell's lanes (the grid right of col0).
StepGridLayout laneLayout(double width, double height, int rows, std::int64_t storedSteps, int group)
{
    // The grid is laid out with the shown step count, taken from the stored count by shownSteps.
    return {width, height, rows, shownSteps(storedSteps), group};
}

// ---- Folded steps ----

struct FoldedSteps {
    double visibleBeats = 4; // vb
    double stepBeats = 0.5;  // sb
    int shown = 8;
    double stepPx = 31.5;
};

FoldedSteps foldedSteps(const MeasureBlock& block, std::int64_t storedSteps, double ppb)
{
    FoldedSteps f;
    const int n = shownSteps(storedSteps);
    // The n shown steps always divide four beats, while the measure may be shorter. Example:
    // divisor 2 and n = 8 give visibleBeats 2 and stepBeats 0.5.
    f.visibleBeats = 4.0 / block.clampedLengthDivisor();
    f.stepBeats = 4.0 / n;
    // The 1e-9 keeps an exact quotient from rounding up through floating error; with 2 / 0.5 this
    // stays 4, not 5. With n = 6 and divisor 4 the ratio is 1.5, so shown is 2, and
    // foldedStepCells trims the second step at the cell edge. A floor of one step always remains.
    f.shown = std::max(static_cast<int>(std::ceil(f.visibleBeats / f.stepBeats - 1e-9)), 1);
    f.stepPx = ppb * f.stepBeats;
    return f;
}

// The shortened bar of a note starting at `step`, or none when it starts
// past the measure's end.
std::optional<QRectF> foldedBar(const FoldedSteps& f, double x, double cw, double ppb, std::int64_t step,
                                std::int64_t duration, double top, double height)
{
    // A note starting at or after the measure's end, within 0.0001 beats, gets no bar.
    const double s0 = f.stepBeats * static_cast<double>(step);
    if (!(s0 < f.visibleBeats - 0.0001))
        return std::nullopt;
    const double du = f.stepBeats * static_cast<double>(duration);
    const double re = f.visibleBeats - s0;
    // When at least 0.05 beats remain, the bar is cut at the measure's end. A note starting in the
    // last sliver keeps its own length, up to 0.05 beats.
    const double length = re >= 0.05 ? std::min(re, du) : std::min(du, 0.05);
    const double bx = x + ppb * s0;
    // The width is capped at the cell's remaining width but never below 6 points, so a bar can
    // overhang the cell; callers clip. Example: stepBeats 0.5, step 3, duration 4, visibleBeats 2
    // and ppb 60 give s0 1.5, length 0.5 and a 30-point bar at x + 90.
    return QRectF(bx, top, std::max(std::min(ppb * length, cw - (bx - x)), 6.0), height);
}

template <class Emphasis>
void foldedStepCells(QPainter& p, const FoldedSteps& f, double x, double cw, double top, double h, Emphasis&& paintCell)
{
    // Cells are laid from the left until one would start at or past the right edge; the last one
    // is trimmed to that edge. k lets the callback choose emphasis.
    const double right = x + cw;
    for (int k = 0; k < f.shown; ++k) {
        const double left = x + f.stepPx * k;
        if (!(left < right))
            break;
        paintCell(QRectF(left, top, std::min(right - left, f.stepPx), h), k);
    }
}

void foldedHeader(QPainter& p, double x, double y, double cw, bool muted)
{
    partHeader(p, x, y, cw, muted);
    // Folded headers show the M badge only when muted; unmuted they show none, unlike normal
    // cells.
    if (muted)
        badge(p, QRectF(x + 3, y + 2.5, 16, 13), 2.5, colors::red(0.88), QStringLiteral("M"), sys(7, W::black),
              colors::white());
}

} // namespace

// ---- Normal cells ----

void drawGuitar1Cell(QPainter& p, const MeasureBlock& block, double x, double y, double W, double o, double H)
{
    // c is the width of each of the five fret slots right of the open/mute column, which is o
    // wide. The first 44 points hold two 22-point strips: the chord name, then the fret numbers
    // starting at baseFret.
    const double c = (W - o) / 5;
    const int b = static_cast<int>(block.baseFret);
    fill(p, QRectF(x, y, W, 22), colors::black(0.4));
    stroke(p, QRectF(x, y, W, 22), colors::white(0.08), 0.5);
    text(p, QRectF(x + 6, y, W - 12, 22), qs(block.chordName), sys(13, W::bold), colors::white(), true);

    fill(p, QRectF(x, y + 22, W, 22), colors::black(0.22));
    fill(p, QRectF(x, y + 22, o, 22), colors::black(0.5));
    text(p, QRectF(x, y + 22, o, 22), QStringLiteral("O / X"), mono(8.5, W::black), colors::teal());
    // The base fret's number sits in a boxed, bolder cell; frets b + 1 to b + 4 follow unboxed
    // with divider lines.
    const QRectF box(x + o + 2, y + 24, c - 4, 18);
    fill(p, box, colors::black(0.6));
    stroke(p, box, colors::white(), 1.1);
    text(p, box, QString::number(b), mono(11, W::black), colors::white());
    for (int k = 1; k <= 4; ++k) {
        text(p, QRectF(x + o + c * k, y + 22, c, 22), QString::number(b + k), mono(11, W::bold), grey(0.85));
        fill(p, QRectF(x + o + c * (k + 1) - 1, y + 22, 1, 22), colors::white(0.2));
    }

    // r divides the height below the two strips into six string rows. The dot diameter is 2 less
    // than a row, capped at 18.
    const double r = (H - 44) / 6;
    const double d = std::min(r - 2, 18.0);
    for (int j = 0; j < ChordGridGeometry::rowCount; ++j) {
        const int f = fretOfRow(block, j);
        const double t = y + 44 + r * j;
        const QRectF mark(x, t, o, r);
        fill(p, mark, colors::black(0.4));
        // 0 marks an open string and -1 a muted one; any fretted string shows a faint dash in the
        // mark column.
        if (f == 0)
            text(p, mark, QStringLiteral("○"), sys(11, W::black), colors::green());
        else if (f == -1)
            text(p, mark, QStringLiteral("✕"), sys(11, W::black), colors::red());
        else
            text(p, mark, QStringLiteral("–"), sys(10, W::bold), colors::srgb(0.5, 0.5, 0.5, 0.4));
        fill(p, QRectF(x + o - 1, t, 1, r), colors::white(0.4));
        fill(p, QRectF(x + o, t + r / 2 - 0.6, W - o, 1.2), colors::white(0.35));
        for (int i = 0; i < ChordGridGeometry::slotCount; ++i) {
            const double cx = x + o + c * i;
            fill(p, QRectF(cx + c - 1, t, 1, r), colors::white(0.38));
            // A dot goes only in the slot whose fret b + i matches the string's fret, and only
            // when isFretInWindow accepts that fret for this base.
            if (b + i == f && isFretInWindow(f, b))
                fretDotAt(p, QRectF(cx + (c - d) / 2, t + (r - d) / 2, d, d), fretNoteName(j, f), 8);
        }
        fill(p, QRectF(x, t + r - 0.8, W, 0.8), colors::white(0.1));
    }
}

// Picks the melody roll's vertical scroll and the rows it shows. roll is the height of every pitch
// row from top to bottom, vh is the height under the header, and largest is the furthest scroll.
MelodyScroll melodyScroll(const MeasureBlock& block, std::uint8_t targetPitch, std::optional<double> liveScrollY,
                          double H)
{
    const auto rows = melodygrid::pitchRows(block.guitarNotes, block.guitar2Notes);
    MelodyScroll m;
    m.top = rows.top;
    m.bottom = rows.bottom;
    const double rh = melodygrid::rowHeight;
    const double roll = (m.top - m.bottom) * rh + rh;
    const double vh = H - 18;
    const double largest = std::max(0.0, roll - vh);
    // A live scroll is kept, capped at largest. Otherwise the target pitch's row is centred.
    // Example: top 72, target 60, row height 12, vh 102 give 12.5 × 12 − 51 = 99.
    double s = liveScrollY ? std::min(largest, *liveScrollY)
                           : std::min(largest, (std::max(0, m.top - int(targetPitch)) + 0.5) * rh - vh / 2);
    m.scroll = std::max(0.0, s);
    // Continuing the example with bottom 48, roll is 300, so scroll 99 stays. firstRow is floor(99
    // / 12) = 8 and lastRow is min(24, ceil(201 / 12)) = 17.
    m.firstRow = static_cast<int>(std::floor(m.scroll / rh));
    m.lastRow = std::min(m.top - m.bottom, static_cast<int>(std::ceil((vh + m.scroll) / rh)));
    return m;
}

void drawGuitar2Cell(QPainter& p, const MeasureBlock& block, std::uint8_t targetPitch,
                     std::optional<double> liveScrollY, double x, double y, double W, double col0W, double stepColW,
                     double H)
{
    const bool muted = block.isGuitar2Muted;
    // n is the step count drawn per row; the step width comes from the geometry built over four
    // step columns.
    const int n = melodygrid::clampedSubdivisions(block.guitar2Subdivisions);
    const double gx = x + col0W;
    partHeader(p, x, y, W, muted);
    text(p, QRectF(x + 4, y, 32, 18), QStringLiteral("主旋律"), sys(8, W::bold),
         muted ? colors::white(0.45) : colors::white(), true);
    muteBadge(p, QPointF(x + 34, y + 2.5), 18, muted);
    badge(p, QRectF(x + W - 88, y + 2, 38, 14), 2, colors::yellow(0.18), noteNameOf(targetPitch), sys(7.5, W::bold),
          colors::yellow());
    badge(p, QRectF(x + W - 46, y + 2, 42, 14), 2, colors::teal(0.18), QString::number(n) + QStringLiteral("等分"),
          sys(7.5, W::bold), subdivisionText());

    const MelodyScroll m = melodyScroll(block, targetPitch, liveScrollY, H);
    const auto rows = melodygrid::pitchRows(block.guitarNotes, block.guitar2Notes);
    const auto geometry = melodygrid::Geometry::make(4 * stepColW, block.guitar2Subdivisions, rows);
    const double rh = melodygrid::rowHeight;
    const double sw = geometry.stepWidth();
    // The clip keeps scrolled rows and bars out of the header. save/restore ensures the clip does
    // not outlive this cell.
    p.save();
    p.setClipRect(QRectF(x, y + 18, W, H - 18));
    // Grouping the notes by pitch lets each row draw only its own notes, with no scan of the whole
    // list per row.
    std::map<int, std::vector<const Guitar2Note*>> byPitch;
    for (const Guitar2Note& note : block.guitar2Notes)
        byPitch[note.note].push_back(&note);
    for (int i = m.firstRow; i <= m.lastRow; ++i) {
        const int pitch = m.top - i;
        // Rows above MIDI 127 or below the roll's bottom pitch are skipped.
        if (pitch < m.bottom || pitch > 127)
            continue;
        const double t = y + 18 + rh * i - m.scroll;
        // A row whose pitch is one of the chord's notes gets a grey label and a dot; C rows, pitch
        // multiples of 12, get teal.
        const bool chordTone = std::find(block.guitarNotes.begin(), block.guitarNotes.end(), pitch) != block.guitarNotes.end();
        const bool cRow = pitch % 12 == 0;
        const QRectF label(x, t, col0W, rh);
        fill(p, label, chordTone ? colors::srgb(0.34, 0.35, 0.38) : cRow ? colors::teal(0.15) : colors::white(0.025));
        stroke(p, label, cRow ? colors::teal(0.5) : colors::white(0.18), 0.5);
        const QString name = noteNameOf(pitch);
        if (chordTone)
            text(p, label, name + QStringLiteral(" ●"), sys(7.5, W::black), grey(0.92));
        else if (cRow)
            text(p, label, name, sys(7.5, W::black), colors::srgb(0.3, 0.9, 1.0));
        else
            text(p, label, name, sys(6.5, W::medium), colors::white(0.55));
        for (int k = 0; k < n; ++k) {
            const bool emphasised = isGroupStart(k, rhythmBeatGroup);
            stepCell(p, QRectF(gx + sw * k, t, sw, rh), emphasised,
                     cRow ? std::optional(colors::teal(emphasised ? 0.08 : 0.03)) : std::nullopt);
        }
        if (auto found = byPitch.find(pitch); found != byPitch.end())
            for (const Guitar2Note* note : found->second) {
                const QRectF rect = geometry.noteRect(*note);
                // Bars are 12 points high at the row's top, whatever the row height, and take
                // their x and width from the geometry.
                const QRectF bar(gx + rect.x(), t + 0.5, rect.width(), 12);
                noteBar(p, bar, melodyNote(), 0.8);
                text(p, QRectF(bar.x() + 3, t, std::max(bar.width() - 6, 4.0), rh), name, sys(7.5, W::black),
                     colors::white(), true);
            }
    }
    dimIfMuted(p, x, y, W, H, muted);
    p.restore();
}

namespace {

// Lane drawing differences between the rhythm and percussion cells.
struct LaneLook {
    QFont labelFont;
    double barTextInset = 3;   // on each side of a bar's role name
    double barTextSize = 7;
    double barTextMinWidth = 0; // no role name on a narrower bar
};

// The lanes of a normal step-grid cell below its header: the role label,
// the step cells and the lane's notes.
template <class Note, std::size_t N, class Role, class StepPainter, class ColorOf>
void laneRows(QPainter& p, const StepGridLayout& grid, const std::vector<Note>& notes, const std::array<Role, N>& roles,
              double x, double y, double col0W, const LaneLook& look, StepPainter&& paintStep, ColorOf&& labelColor,
              ColorOf&& noteColor)
{
    // The lane height comes from the grid, and lane k draws at y + 18 + k lane heights.
    const double lh = grid.rowHeight();
    const double gx = x + col0W;
    for (std::size_t k = 0; k < N; ++k) {
        const double t = y + 18 + lh * static_cast<double>(k);
        const QRectF label(x, t, col0W, lh);
        fill(p, label, laneLabelBackground());
        stroke(p, label, colors::white(0.2), 0.5);
        text(p, label, qs(storedText(roles[k])), look.labelFont, labelColor(k));
        for (int s = 0; s < grid.steps; ++s)
            paintStep(QRectF(gx + grid.stepWidth() * s, t, grid.stepWidth(), lh), isGroupStart(s, grid.beatGroup));
        // Every note is checked against each lane and drawn in the lane whose role matches. A note
        // whose role is not among roles is never drawn.
        for (const Note& note : notes) {
            if (note.role != roles[k])
                continue;
            const QRectF box =
                noteBox(grid, {{}, static_cast<int>(k), note.stepIndex, note.durationSteps}, 1).translated(gx, y + 18);
            noteBar(p, box, noteColor(k), 0.85);
            // The role name goes on the bar only when the bar is at least barTextMinWidth wide;
            // with 0 every bar is labelled.
            if (box.width() >= look.barTextMinWidth)
                text(p, QRectF(box.x() + look.barTextInset, box.y(), std::max(box.width() - 2 * look.barTextInset, 4.0),
                               box.height()),
                     qs(storedText(roles[k])), sys(look.barTextSize, W::black), colors::black(), true);
        }
    }
}

} // namespace

void drawSyncRhythmCell(QPainter& p, const MeasureBlock& block, const QString& patternName, double x, double y,
                        double W, double col0W, double stepColW, double H)
{
    const bool muted = block.isRhythmMuted;
    // Four lanes across four step columns, grouped by rhythmBeatGroup.
    const StepGridLayout grid = laneLayout(4 * stepColW, H - 18, 4, block.rhythmSubdivisions, rhythmBeatGroup);
    partHeader(p, x, y, W, muted);
    text(p, QRectF(x + 4, y, 52, 18), QStringLiteral("リズム和音"), sys(8.5, W::bold),
         muted ? colors::white(0.45) : colors::white(), true);
    muteBadge(p, QPointF(x + 54, y + 2.5), 18, muted);
    badge(p, QRectF(x + 76, y + 2, 126, 14), 3, colors::orange(0.18), patternName, sys(7.5, W::bold), colors::orange());
    badge(p, QRectF(x + W - 46, y + 2, 42, 14), 3, colors::teal(0.18),
          QString::number(grid.steps) + QStringLiteral("等分"), sys(7.5, W::bold), subdivisionText());
    const auto bass = [](std::size_t k) { return isBassRole(kAllRhythmGuitarRoles[k]); };
    // Both colour callbacks are wrapped in std::function so they share the single ColorOf type
    // laneRows needs; two distinct lambdas would have different types. Bass roles take orange
    // labels and bass-note bars; the rest take chord colours.
    laneRows(
        p, grid, block.rhythmGuitarNotes, kAllRhythmGuitarRoles, x, y, col0W, {sys(8, W::bold), 3, 7, 0},
        [&](const QRectF& cell, bool emphasised) { stepCell(p, cell, emphasised); },
        std::function<QColor(std::size_t)>([&](std::size_t k) { return bass(k) ? colors::orange() : subdivisionText(); }),
        std::function<QColor(std::size_t)>([&](std::size_t k) { return bass(k) ? bassNote() : chordNote(); }));
    dimIfMuted(p, x, y, W, H, muted);
}

void drawPercussionCell(QPainter& p, const MeasureBlock& block, const QString& kitName, const QString& patternName,
                        double x, double y, double W, double col0W, double stepColW, double H)
{
    const bool muted = block.isPercussionMuted;
    // Three lanes; the beat grouping depends on the shown step count.
    const StepGridLayout grid = laneLayout(4 * stepColW, H - 18, 3, block.percussionSubdivisions,
                                           percussionBeatGroup(shownSteps(block.percussionSubdivisions)));
    partHeader(p, x, y, W, muted);
    badge(p, QRectF(x + 4, y + 2, 52, 14), 3, colors::green(0.18), kitName, sys(7.5, W::bold), colors::green());
    muteBadge(p, QPointF(x + 59, y + 2.5), 18, muted);
    badge(p, QRectF(x + 80, y + 2, 122, 14), 3, colors::purple(0.22), patternName, sys(7.5, W::bold),
          colors::srgb(0.84, 0.56, 1.0));
    badge(p, QRectF(x + W - 46, y + 2, 42, 14), 3, colors::teal(0.18),
          QString::number(grid.steps) + QStringLiteral("等分"), sys(7.5, W::bold), subdivisionText());
    const std::function<QColor(std::size_t)> laneColor = [](std::size_t k) { return hitColor(static_cast<int>(k)); };
    // Percussion bars narrower than 18 points go unlabelled, and one lane colour serves both
    // labels and bars.
    laneRows(
        p, grid, block.percussionNotes, kAllPercussionRoles, x, y, col0W, {sys(8.5, W::bold), 2, 6.5, 18},
        [&](const QRectF& cell, bool emphasised) { percussionStepCell(p, cell, emphasised); }, laneColor, laneColor);
    dimIfMuted(p, x, y, W, H, muted);
}

// ---- Folded cells ----

void drawFoldedGuitar1Cell(QPainter& p, const MeasureBlock& block, double x, double y, double cw, double openMuteW,
                           double H)
{
    // Cells 200 points wide or more get the full normal grid.
    if (cw >= 200) {
        drawGuitar1Cell(p, block, x, y, cw, openMuteW, H);
        return;
    }
    const int b = static_cast<int>(block.baseFret);
    const QString length = qs(block.lengthLabel());
    const double r = (H - 44) / 6;
    // From 110 to under 200 points: a compact five-slot grid with an 18-point mark column and the
    // length label boxed in the name strip.
    if (cw >= 110) {
        const double c = (cw - 18) / 5;
        fill(p, QRectF(x, y, cw, 22), colors::black(0.45));
        text(p, QRectF(x + 4, y, cw - 30, 22), qs(block.chordName), sys(11, W::bold), colors::white(), true);
        const QRectF lengthBox(x + cw - 24, y + 4, 20, 14);
        roundedBox(p, lengthBox, 3, colors::yellow());
        text(p, lengthBox, length, mono(7.5, W::black), colors::black());
        fill(p, QRectF(x, y + 22, cw, 22), colors::black(0.25));
        for (int k = 0; k < 5; ++k)
            text(p, QRectF(x + 18 + c * k, y + 22, c, 22), QString::number(b + k),
                 mono(9, k == 0 ? W::black : W::bold), k == 0 ? colors::white() : grey(0.8));
        // The dot must fit the row, the slot and 15 points.
        const double dd = std::min({r - 2, c - 2, 15.0});
        for (int j = 0; j < ChordGridGeometry::rowCount; ++j) {
            const int f = fretOfRow(block, j);
            const double t = y + 44 + r * j;
            const QRectF mark(x, t, 18, r);
            fill(p, mark, colors::black(0.4));
            // The compact grid marks only muted and open strings; fretted strings show only their
            // dot.
            if (f == -1)
                text(p, mark, QStringLiteral("✕"), sys(9, W::black), colors::red());
            else if (f == 0)
                text(p, mark, QStringLiteral("○"), sys(9, W::black), colors::green());
            fill(p, QRectF(x + 18, t + r / 2 - 0.5, cw - 18, 1), colors::white(0.35));
            for (int i = 0; i < 5; ++i) {
                const double cx = x + 18 + c * i;
                fill(p, QRectF(cx + c - 0.8, t, 0.8, r), colors::white(0.32));
                if (b + i == f && isFretInWindow(f, b))
                    fretDotAt(p, QRectF(cx + (c - dd) / 2, t + (r - dd) / 2, dd, dd), fretNoteName(j, f), 6.5);
            }
        }
        return;
    }
    // Under 110 points there is no grid: the chord name, the length, and one text line per string.
    fill(p, QRectF(x, y, cw, 22), colors::black(0.48));
    text(p, QRectF(x + 2, y, std::max(cw - 4, 4.0), 22), qs(block.chordName), sys(cw >= 75 ? 10.5 : 9, W::black),
         colors::white());
    fill(p, QRectF(x, y + 22, cw, 22), colors::yellow(0.16));
    text(p, QRectF(x, y + 22, cw, 22), length, mono(8.5, W::black), colors::yellow());
    for (int j = 0; j < ChordGridGeometry::rowCount; ++j) {
        const int f = fretOfRow(block, j);
        const double t = y + 44 + r * j;
        fill(p, QRectF(x, t + r - 0.6, cw, 0.6), colors::white(0.12));
        const QRectF line(x + 2, t, std::max(cw - 4, 4.0), r);
        // At 60 points or more, the open and fretted lines also show the sounding note's name.
        const bool longForm = cw >= 60;
        if (f == -1)
            text(p, line, QStringLiteral("✕"), sys(9, W::bold), colors::red());
        else if (f == 0)
            text(p, line, longForm ? QStringLiteral("○ ") + fretNoteName(j, 0) : QStringLiteral("○"),
                 mono(8.5, W::bold), colors::green());
        else if (f > 0)
            text(p, line,
                 QString::number(f) + (longForm ? QStringLiteral("f ") + fretNoteName(j, f) : QStringLiteral("f")),
                 mono(8.5, W::bold), colors::srgb(0.35, 0.85, 1.0));
    }
}

void drawFoldedGuitar2Cell(QPainter& p, const MeasureBlock& block, const snapshot::PitchWindow& window, double x,
                           double y, double cw, double ppb, double H)
{
    const bool muted = block.isGuitar2Muted;
    // Folded rows come from the snapshot's shared pitch window rather than a per-cell scroll, so
    // rows line up across measures and with the legend.
    const FoldedSteps f = foldedSteps(block, block.guitar2Subdivisions, ppb);
    foldedHeader(p, x, y, cw, muted);
    // The melody title is dropped when muted, since the M badge takes its place, and on cells
    // narrower than 90 points.
    if (!muted && cw >= 90)
        text(p, QRectF(x + 4, y, 38, 18), QStringLiteral("主旋律"), sys(7.5, W::bold), colors::white(), true);
    if (cw >= 70)
        badge(p, QRectF(x + cw - 38, y + 2, 35, 14), 2, colors::teal(0.18),
              QString::number(shownSteps(block.guitar2Subdivisions)) + QStringLiteral("分"), sys(7, W::bold),
              subdivisionText());
    // At least one row is drawn even if the window's top is below its bottom.
    const int count = std::max(window.top - window.bottom + 1, 1);
    p.save();
    p.setClipRect(QRectF(x, y + 18, cw, H - 18));
    const double rh = window.rowHeight;
    // Short rows get a thinner inset. The bar height stays at least 2 points, and the label font
    // stays between 4.8 and 7.
    const double e = rh < 10 ? 0.25 : 0.5;
    const double bh = std::max(rh - 2 * e, 2.0);
    const double fs = std::min(std::max(rh - 1.5, 4.8), 7.0);
    for (int i = 0; i < count; ++i) {
        const int pitch = window.top - i;
        if (pitch < window.bottom || pitch > 127)
            continue;
        const double t = y + 18 + rh * i;
        const bool cRow = pitch % 12 == 0;
        foldedStepCells(p, f, x, cw, t, rh, [&](const QRectF& cell, int k) {
            const bool emphasised = isGroupStart(k, rhythmBeatGroup);
            stepCell(p, cell, emphasised, cRow ? std::optional(colors::teal(emphasised ? 0.08 : 0.03)) : std::nullopt);
        });
        for (const Guitar2Note& note : block.guitar2Notes) {
            if (note.note != pitch)
                continue;
            const auto bar = foldedBar(f, x, cw, ppb, note.stepIndex, note.durationSteps, t + e, bh);
            if (!bar)
                continue;
            p.setPen(QPen(colors::white(0.8), 0.8));
            p.setBrush(melodyNote());
            // The corner radius is a quarter of the bar height, at most 2, so thin bars stay
            // rectangles.
            p.drawRoundedRect(*bar, std::min(bh * 0.25, 2.0), std::min(bh * 0.25, 2.0));
            // A note name is drawn only on bars 16 points wide or more, in rows at least 5.5 high.
            if (bar->width() >= 16 && rh >= 5.5)
                text(p, QRectF(bar->x() + 2, t, bar->width() - 4, rh), noteNameOf(pitch), sys(fs, W::black),
                     colors::white(), true);
        }
    }
    dimIfMuted(p, x, y, cw, H, muted);
    p.restore();
}

namespace {

// The lanes of a folded step-grid cell below its header: step cells, then
// each lane's notes that start inside the measure, labelled when wide enough.
template <class Note, std::size_t N, class Role, class StepPainter, class ColorOf>
void foldedLanes(QPainter& p, const FoldedSteps& f, const std::vector<Note>& notes, const std::array<Role, N>& roles,
                 double x, double y, double cw, double ppb, double H, double labelMinWidth, StepPainter&& paintStep,
                 ColorOf&& colorOf)
{
    // The lanes share the height under the header equally.
    const double lh = (H - 18) / static_cast<double>(N);
    for (std::size_t k = 0; k < N; ++k) {
        const double t = y + 18 + lh * static_cast<double>(k);
        foldedStepCells(p, f, x, cw, t, lh, paintStep);
        for (const Note& note : notes) {
            if (note.role != roles[k])
                continue;
            const auto bar = foldedBar(f, x, cw, ppb, note.stepIndex, note.durationSteps, t + 1, lh - 2);
            if (!bar)
                continue;
            noteBar(p, *bar, colorOf(k), 0.85);
            if (bar->width() >= labelMinWidth)
                text(p, QRectF(bar->x() + 2, t + 1, bar->width() - 4, lh - 2), qs(storedText(roles[k])),
                     sys(6.5, W::black), colors::black(), true);
        }
    }
}

} // namespace

void drawFoldedSyncRhythmCell(QPainter& p, const MeasureBlock& block, const QString& patternName, double x, double y,
                              double cw, double ppb, double H)
{
    const bool muted = block.isRhythmMuted;
    foldedHeader(p, x, y, cw, muted);
    // When muted the pattern name starts after the M badge, which foldedHeader draws from x + 3 to
    // x + 19.
    const double g = muted ? 22 : 4;
    if (cw >= 110)
        text(p, QRectF(x + g, y, cw - g - 4, 18), patternName, sys(7.5, W::bold), colors::orange(), true);
    foldedLanes(
        p, foldedSteps(block, block.rhythmSubdivisions, ppb), block.rhythmGuitarNotes, kAllRhythmGuitarRoles, x, y, cw,
        ppb, H, 22, [&](const QRectF& cell, int s) { stepCell(p, cell, isGroupStart(s, rhythmBeatGroup)); },
        [](std::size_t k) { return isBassRole(kAllRhythmGuitarRoles[k]) ? bassNote() : chordNote(); });
    dimIfMuted(p, x, y, cw, H, muted);
}

void drawFoldedPercussionCell(QPainter& p, const MeasureBlock& block, const QString& kitName, double x, double y,
                              double cw, double ppb, double H)
{
    const bool muted = block.isPercussionMuted;
    // The beat grouping is computed once from the shown step count and reused by every step-cell
    // callback.
    const int group = percussionBeatGroup(shownSteps(block.percussionSubdivisions));
    foldedHeader(p, x, y, cw, muted);
    const double g = muted ? 22 : 4;
    if (cw >= 70)
        text(p, QRectF(x + g, y, cw - g - 4, 18), kitName, sys(7.5, W::bold), colors::green(), true);
    foldedLanes(
        p, foldedSteps(block, block.percussionSubdivisions, ppb), block.percussionNotes, kAllPercussionRoles, x, y, cw,
        ppb, H, 18, [&](const QRectF& cell, int s) { percussionStepCell(p, cell, isGroupStart(s, group)); },
        [](std::size_t k) { return hitColor(static_cast<int>(k)); });
    dimIfMuted(p, x, y, cw, H, muted);
}

// ---- Tiles ----

namespace {

// The first four tracks show these fixed titles; any later track shows its own name.
const char* const trackTitles[] = {"ギター押し位置", "主旋律/アドリブ", "リズム和音", "パーカッション"};

QColor rulerTint(snapshot::RulerTint tint)
{
    switch (tint) {
    case snapshot::RulerTint::orange: return colors::orange();
    case snapshot::RulerTint::yellow: return colors::yellow();
    case snapshot::RulerTint::white: break;
    }
    // White, and any value outside the listed cases, reach this light grey.
    return grey(0.88);
}

void emptyColumnLabel(QPainter& p, const QRectF& cell)
{
    text(p, cell, QStringLiteral("空き小節"), sys(10, W::medium), colors::srgb(0.4, 0.4, 0.4, 0.6));
}

} // namespace

// The tile is normalHeaderWidth wide and as tall as all rows. The loop stops at the shorter of the
// track list and the row heights, so a mismatch leaves rows blank rather than indexing past
// either.
void paintHeaderTile(QPainter& p, const TimelineSnapshot& s)
{
    const double W = snapshot::normalHeaderWidth;
    const auto& rows = s.layout.rows;
    fill(p, QRectF(0, 0, W, rows.totalHeight), tileBackground());
    fill(p, QRectF(0, 0, W, snapshot::rulerHeight), colors::srgb(0.10, 0.10, 0.12));
    text(p, QRectF(12, 0, W - 16, snapshot::rulerHeight), QStringLiteral("トラック / MIDI出力先"), sys(11, W::bold),
         grey(0.65), true);
    for (std::size_t i = 0; i < s.tracks.size() && i < rows.heights.size(); ++i) {
        const Track& track = s.tracks[i];
        const double y0 = rows.origins[i];
        const double H = rows.heights[i];
        const QColor c = colors::fromHex(qs(track.colorHex));
        fill(p, QRectF(0, y0, W, H), colors::srgb(0.13, 0.13, 0.16));
        stroke(p, QRectF(0, y0, W, H), colors::white(0.1), 0.5);
        fill(p, QRectF(0, y0, 4, H), c);
        // Rows of 120 points or less use the compact set of sizes.
        const bool compact = H <= 120;
        const double title = compact ? 17 : 19, badgeH = compact ? 17.5 : 20, step = compact ? 20 : 24;
        const double volumeH = compact ? 14 : 16, buttonH = compact ? 19 : 21;
        const double firstOffset = compact ? 19.5 : 23, buttonOffset = compact ? 16.5 : 20;
        const double slack = i == 0 ? (compact ? 12.5 : 20) : (compact ? 10 : 16);
        // block is the content's height, centred with at least 2 points above. Example: the first,
        // non-compact track has 19 + 3 × 20 + 16 + 21 + 20 = 136, so a 200-point row starts it 32
        // points down.
        const double block = title + badgeH * (i == 0 ? 3 : 2) + volumeH + buttonH + slack;
        const double top = y0 + std::max(2.0, (H - block) / 2);
        const QString name = i < 4 ? QString::fromUtf8(trackTitles[i]) : qs(track.name);
        text(p, QRectF(10, top, W - 72, title), name, sys(compact ? 11 : 11.5, W::bold),
             track.isMuted ? grey(0.5) : colors::white(), true);
        const QRectF mute(W - 54, top, 48, title);
        roundedBox(p, mute, 4, track.isMuted ? colors::red(0.85) : colors::white(0.1));
        text(p, mute, QStringLiteral("Mute"), sys(9, W::bold), track.isMuted ? colors::white() : grey(0.65));
        double y = top + firstOffset;
        // Only the first track has the rhythm line, hence its third badge and larger slack.
        if (i == 0) {
            roundedBox(p, QRectF(10, y, W - 16, badgeH), 4, colors::orange(0.14), colors::orange(0.35), 0.8);
            text(p, QRectF(16, y, W - 28, badgeH), QStringLiteral("リズム: ") + qs(s.guitar1RhythmLabel),
                 sys(9.5, W::bold), colors::orange(), true);
            y += step;
        }
        badge(p, QRectF(10, y, 88, badgeH), 4, colors::srgb(0, 0.75, 0.9, 0.14),
              portLabel(track.midiPort), sys(9.5, W::bold),
              colors::srgb(0.25, 0.88, 0.98));
        badge(p, QRectF(103, y, 48, badgeH), 4, colors::white(0.08), QStringLiteral("Ch.") + QString::number(track.channel),
              sys(9.5, W::bold), colors::white());
        y += step;
        // A missing or empty instrument name means no plugin: green, with the built-in prefix,
        // which differs for the fourth track.
        const auto& plugin = i < s.instrumentNames.size() ? s.instrumentNames[i] : std::nullopt;
        const QColor tint = plugin ? colors::purple() : colors::green();
        roundedBox(p, QRectF(10, y, W - 16, badgeH), 4, colors::withOpacity(tint, 0.12), colors::withOpacity(tint, 0.32),
                   0.7);
        const QString instrument = plugin ? QStringLiteral("LV2: ") + qs(*plugin)
                                          : (i == 3 ? QStringLiteral("初期音源: ") : QStringLiteral("内蔵音源: ")) +
                                                qs(storedText(track.internalInstrument));
        text(p, QRectF(16, y, W - 28, badgeH), instrument, sys(9.5, W::bold), colors::white(), true);
        y += step;
        // The bar uses the volume clamped to 0–1, while the percentage uses the raw value; 1.2
        // gives a full bar labelled 120%.
        const double volume = std::clamp(static_cast<double>(track.internalVolume), 0.0, 1.0);
        const QRectF bar(26, y + (volumeH - 4) / 2, W - 66, 4);
        roundedBox(p, bar, 2, colors::white(0.15));
        roundedBox(p, QRectF(bar.x(), bar.y(), bar.width() * volume, 4), 2, c);
        text(p, QRectF(W - 36, y, 30, volumeH),
             QString::number(std::lround(static_cast<double>(track.internalVolume) * 100)) + QStringLiteral("%"),
             mono(8.5, W::semibold), grey(0.65), Qt::Alignment(Qt::AlignRight));
        const double by = y + buttonOffset;
        // Two buttons with a 5-point gap between 10 points left and 6 right: 10 + bw + 5 + bw + 6
        // = W.
        const double bw = (W - 21) / 2;
        roundedBox(p, QRectF(10, by, bw, buttonH), 4, colors::white(0.09), colors::white(0.2), 0.7);
        text(p, QRectF(10, by, bw, buttonH), QStringLiteral("MIDI出力"), sys(9.5, W::bold), colors::white());
        roundedBox(p, QRectF(15 + bw, by, bw, buttonH), 4, colors::withOpacity(c, 0.16), colors::withOpacity(c, 0.55),
                   0.8);
        text(p, QRectF(15 + bw, by, bw, buttonH), QStringLiteral("MIDI貼り付け"), sys(9.5, W::bold), c);
    }
}

// The legend draws row labels for the first four tracks by index; any later row gets only its
// background and border.
void paintLegendTile(QPainter& p, const TimelineSnapshot& s)
{
    const double W = snapshot::legendWidth;
    const auto& rows = s.layout.rows;
    fill(p, QRectF(0, 0, W, rows.totalHeight), tileBackground());
    const QRectF ruler(0, 0, W, snapshot::rulerHeight);
    fill(p, ruler, colors::srgb(0.11, 0.11, 0.14));
    stroke(p, ruler, colors::white(0.15), 0.5);
    text(p, ruler, QStringLiteral("項目"), sys(8.5, W::bold), grey(0.65));
    const QColor chordBlue = colors::srgb(0.25, 0.88, 0.98);
    for (std::size_t i = 0; i < s.tracks.size() && i < rows.heights.size(); ++i) {
        const double y = rows.origins[i];
        const double h = rows.heights[i];
        fill(p, QRectF(0, y, W, h), colors::srgb(0.07, 0.07, 0.09, 0.96));
        stroke(p, QRectF(0, y, W, h), colors::white(0.28), 0.7);
        const auto strip = [&](double height, double alpha, const QString& label, const QFont& font, const QColor& color,
                               double at) {
            fill(p, QRectF(0, at, W, height), colors::black(alpha));
            text(p, QRectF(0, at, W, height), label, font, color);
        };
        switch (i) {
        case 0: {
            strip(22, 0.45, QStringLiteral("コード"), sys(8, W::bold), colors::orange(), y);
            strip(22, 0.3, QStringLiteral("フレット"), sys(7.5, W::bold), grey(0.7), y + 22);
            // Six string rows under the two 22-point strips, matching the guitar cell's rows.
            const double r = (h - 44) / 6;
            for (int j = 0; j < 6; ++j) {
                const QRectF row(0, y + 44 + r * j, W, r);
                stroke(p, row, colors::white(0.12), 0.5);
                text(p, row, QString::number(j + 1) + QStringLiteral("弦"), mono(8, W::bold), grey(0.72));
            }
            break;
        }
        case 1: {
            strip(18, 0.45, QStringLiteral("音階"), sys(8, W::bold), colors::green(), y);
            const auto& win = s.pitchWindow;
            const double rh = win.rowHeight;
            p.save();
            p.setClipRect(QRectF(0, y + 18, W, h - 18));
            // Rows use the same window, start and height as drawFoldedGuitar2Cell, so the labels
            // sit beside the folded melody rows.
            for (int j = 0; j < std::max(1, win.top - win.bottom + 1); ++j) {
                const int pitch = win.top - j;
                if (pitch < win.bottom || pitch > 127)
                    continue;
                const QRectF row(0, y + 18 + j * rh, W, rh);
                const bool cRow = pitch % 12 == 0;
                if (cRow)
                    fill(p, row, colors::teal(0.16));
                stroke(p, row, cRow ? colors::teal(0.5) : colors::white(0.14), 0.5);
                const int pc = pitch % 12;
                // Label size falls with row height. From 11 points every pitch is labelled; from 8
                // every pitch is labelled smaller. From 5.5 only C and pitch classes 4 and 7 are
                // labelled; below that only C. Example: at height 6, pitch 64 gets 6 points and 62
                // none.
                double size = 0;
                if (rh >= 11)
                    size = cRow ? 7.5 : 6.5;
                else if (rh >= 8)
                    size = cRow ? 6.8 : 5.8;
                else if (rh >= 5.5)
                    size = cRow ? 7 : (pc == 4 || pc == 7 ? 6 : 0);
                else
                    size = cRow ? 7 : 0;
                if (size > 0) {
                    // For rows shorter than the text, the box grows to size + 3, centred on the
                    // row, so labels may overlap neighbours.
                    const double boxH = std::max(rh, size + 3);
                    text(p, QRectF(0, row.center().y() - boxH / 2, W, boxH), noteNameOf(pitch),
                         sys(size, cRow ? W::black : W::medium),
                         cRow ? colors::srgb(0.3, 0.9, 1) : grey(0.72));
                }
            }
            p.restore();
            break;
        }
        case 2: {
            strip(18, 0.45, QStringLiteral("和音"), sys(8, W::bold), chordBlue, y);
            const double r = (h - 18) / 4;
            for (int k = 0; k < 4; ++k) {
                const RhythmGuitarRole role = kAllRhythmGuitarRoles[static_cast<std::size_t>(k)];
                const QRectF row(0, y + 18 + r * k, W, r);
                fill(p, row, colors::black(0.65));
                stroke(p, row, colors::white(0.2), 0.5);
                text(p, row, qs(storedText(role)), sys(7.5, W::bold), isBassRole(role) ? colors::orange() : chordBlue);
            }
            break;
        }
        case 3: {
            strip(18, 0.45, QStringLiteral("打楽器"), sys(8, W::bold), colors::srgb(0.78, 0.45, 0.98), y);
            const double r = (h - 18) / 3;
            for (int k = 0; k < 3; ++k) {
                const QRectF row(0, y + 18 + r * k, W, r);
                fill(p, row, colors::black(0.65));
                stroke(p, row, colors::white(0.2), 0.5);
                text(p, row, qs(storedText(kAllPercussionRoles[static_cast<std::size_t>(k)])), sys(8.5, W::bold),
                     hitColor(k));
            }
            break;
        }
        // Rows past the fourth get only the background and border.
        default: break;
        }
    }
}

// Paints columns firstColumn up to endColumn. Shifting by tile.x puts the tile's left edge at 0.
// blocks and measureTexts are indexed by column, so they run parallel to the layout's columns.
void paintMeasureTile(QPainter& p, const TimelineSnapshot& s, const snapshot::TileSpan& tile)
{
    const auto& layout = s.layout;
    const auto& rows = layout.rows;
    fill(p, QRectF(0, 0, tile.width, rows.totalHeight), tileBackground());
    const double rh = snapshot::rulerHeight;
    for (std::size_t i = tile.firstColumn; i < tile.endColumn; ++i) {
        const snapshot::Column& column = layout.columns[i];
        const double x = column.x - tile.x;
        const double w = column.width;
        const auto index = static_cast<std::int64_t>(i);
        // Only measure columns can be in the loop; the loop's ruler gets a 3-point orange band,
        // and its label moves down below it.
        const bool inLoop = column.isMeasure && s.loop.contains(index);
        const QRectF ruler(x, 0, w, rh);
        if (inLoop) {
            fill(p, ruler, colors::orange(0.14));
            fill(p, QRectF(x, 0, w, 3), colors::orange());
            stroke(p, ruler, colors::orange(0.5), 1);
        } else {
            fill(p, ruler, colors::srgb(0.11, 0.11, 0.13));
            stroke(p, ruler, colors::white(layout.folded ? 0.14 : 0.12), 0.5);
        }
        const double y0 = inLoop ? 3 : 0;
        // Folded labels depend on the column's width and divisor; normal labels sit in a fixed
        // 232-point box 10 points from the left.
        const auto label = layout.folded ? snapshot::foldedRulerLabel(index, w, column.divisor, inLoop)
                                         : snapshot::normalRulerLabel(index, inLoop);
        const QRectF labelRect = layout.folded ? QRectF(x + 3, y0, std::max(w - 6, 4.0), rh - y0)
                                               : QRectF(x + 10, y0, 232, rh - y0);
        text(p, labelRect, qs(label.text), mono(label.fontSize, W::bold), rulerTint(label.tint), label.leftAligned);

        for (std::size_t l = 0; l < rows.heights.size(); ++l) {
            const double y = rows.origins[l];
            const double h = rows.heights[l];
            const QRectF cell(x, y, w, h);
            // Over the tile's opaque ground: its opaque equivalent, copied
            // rather than blended.
            fill(p, cell, opaqueOver(colors::black(0.22), tileBackground()));
            // A non-measure column shows only a placeholder label and never reads blocks.
            if (!column.isMeasure) {
                emptyColumnLabel(p, cell);
            } else {
                const MeasureBlock& block = s.blocks[i];
                const auto& texts = s.measureTexts[i];
                if (layout.folded) {
                    // Folded painters can overhang their cell with 6-point bar floors and
                    // unclipped text, so each folded cell is clipped to itself.
                    p.save();
                    p.setClipRect(cell);
                    switch (l) {
                    case 0: drawFoldedGuitar1Cell(p, block, x, y, w, openMuteWidth, h); break;
                    case 1: drawFoldedGuitar2Cell(p, block, s.pitchWindow, x, y, w, snapshot::pixelsPerBeat, h); break;
                    case 2:
                        drawFoldedSyncRhythmCell(p, block, qs(texts.rhythmPatternName), x, y, w, snapshot::pixelsPerBeat, h);
                        break;
                    case 3: drawFoldedPercussionCell(p, block, qs(texts.kitName), x, y, w, snapshot::pixelsPerBeat, h); break;
                    default: break;
                    }
                    p.restore();
                } else {
                    switch (l) {
                    case 0: drawGuitar1Cell(p, block, x, y, w, openMuteWidth, h); break;
                    case 1:
                        drawGuitar2Cell(p, block, texts.melodyTargetPitch, texts.melodyScrollY, x, y, w, col0Width,
                                        stepColWidth, h);
                        break;
                    case 2:
                        drawSyncRhythmCell(p, block, qs(texts.rhythmPatternName), x, y, w, col0Width, stepColWidth, h);
                        break;
                    case 3:
                        drawPercussionCell(p, block, qs(texts.kitName), qs(texts.percussionPatternName), x, y, w,
                                           col0Width, stepColWidth, h);
                        break;
                    default: break;
                    }
                }
            }
            // The outline comes last, so it stays on top of the cell's contents.
            stroke(p, cell, colors::white(layout.folded ? 0.52 : 0.48), 1);
        }
    }
}

void paintPlayheadSprite(QPainter& p, double height)
{
    // The sprite is at least 100 points tall. A 7-point translucent band and a 2-point line are
    // both centred on x = 12, as is the triangle head spanning 5 to 19, with its tip at (12, 10).
    const double H = std::max(height, 100.0);
    fill(p, QRectF(8.5, 0, 7, H), colors::srgb(1, 0.15, 0.15, 0.28));
    fill(p, QRectF(11, 0, 2, H), colors::srgb(1, 0.22, 0.22));
    QPainterPath head;
    head.moveTo(5, 0);
    head.lineTo(19, 0);
    head.lineTo(12, 10);
    head.closeSubpath();
    p.fillPath(head, colors::srgb(1, 0.25, 0.25));
}

} // namespace quillaro::snapshot_paint
