#pragma once

// The pure rules of the upper-studio melody pattern editor, shared by its
// inline and pop-out forms: the metrics of each form, the looks of the header
// buttons, the pitch span of the grid, note geometry, the drag arithmetic of
// the note items and the composition of the editor's menus.

#include "core/CopiedNotes.h"
#include "core/Guitar2Note.h"
#include "core/SavedMelodyPattern.h"
#include "core/Uuid.h"
#include "ui/MenuItem.h"
#include "ui/cells/Guitar2NoteGrid.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillaro::melodyeditor {

// What differs between the editor in the upper studio and the enlarged one.
struct FormMetrics {
    double padding;
    double cornerRadius;
    double rowSpacing;
    double pitchColumnWidth;
    double rowHeight;
    const char* scrollKey;
    QString title;
    double titleIconSize;
    double titleTextSize;
    double chipTextSize;
    double chipPaddingH;
    double chipPaddingV;
    double loopIconSize;
    double loopTextSize;
    double loopPaddingH;
    double loopPaddingV;
    double menuTextSize;       // library, focus and subdivision menus
    double handleMaxWidth;     // resize handle of a note bar
    double selectedStrokeWidth; // outline of a selected note bar
    double pitchLabelSize;     // C rows and sounding rows
    double pitchLabelSmallSize;
};
const FormMetrics& formMetrics(bool poppedOut);

inline constexpr const char* inlineScrollKey = "inline";
inline constexpr const char* popoutScrollKey = "popout";

// ---- Header ----

struct LoopButtonLook {
    std::string symbol;
    QString text;
    QColor foreground;
    QColor fill;
    QColor outline;
    QString tooltip;
};
// P: the melody preview plays; S: realtime sync; A: the melody part sounds on the timeline.
LoopButtonLook loopButtonLook(bool playing, bool sync, bool melodyAudition);

// The title of the pop-out editor's all-parts button.
QString allPartsButtonTitle(bool sync, bool transportPlaying, bool allSyncAuditionsOn, bool anyPreviewPlaying);

// "🔄 小節" n "に同期反映中" / "に同期反映".
QString syncButtonTitle(std::int64_t measureIndex, bool sync);

// Whether the pop-out button closes the window (else it opens it).
bool popoutToggleCloses(bool isOpen, bool windowExists, bool windowVisible);

// ---- Grid ----

// The rows of the grid: from the top pitch down to the bottom pitch.
struct PitchSpan {
    int top = 108;
    int bottom = 40;
    int rowCount() const { return top - bottom + 1; }
    int pitchAtRow(int row) const { return top - row; }
    std::vector<std::uint8_t> pitches() const;
    friend bool operator==(const PitchSpan&, const PitchSpan&) = default;
};
// 40…108 widened to every note and every sounding note (the rows of the
// measure cells' piano roll).
PitchSpan pitchSpan(const std::vector<Guitar2Note>& notes, const std::vector<std::uint8_t>& sounding);

// The grid beside the pitch column, never narrower than 120 pt.
double gridWidth(double areaWidth, double pitchColumnWidth);

// A note's rectangle on the grid (also its marquee box), at least 8 pt wide.
QRectF noteRect(const Guitar2Note& note, double stepWidth, double rowHeight, int topPitch);

// "C4", "C#4" …; " ●" appended for a sounding pitch.
QString pitchRowLabel(int pitch, bool sounding);

// The shaded part of a shortened measure: the played width (nothing for a
// divisor of 1 or less).
std::optional<double> playedWidth(double gridWidth, std::int64_t lengthDivisor);

// ---- Note items ----

// Width of a note's bar with `resizeDelta` added while its end is dragged.
double noteBarWidth(double stepWidth, std::int64_t durationSteps, double resizeDelta);

// Where a note moved alone by whole steps and rows (downwards) lands: the
// step kept in the grid, the pitch within the grid's rows; a move without a
// pitch change keeps the pitch as it is.
struct NoteTarget {
    std::int64_t step = 0;
    std::uint8_t pitch = 0;
    friend bool operator==(const NoteTarget&, const NoteTarget&) = default;
};
NoteTarget singleMoveTarget(const Guitar2Note& note, melodygrid::MoveDelta delta, std::int64_t subdivisions,
                            const PitchSpan& span);

// The pitch a dragged note shows while the offset is `dy`.
int draggedPitch(int note, double dy, double rowHeight, const PitchSpan& span);

// ---- Menus ----

struct LibraryMenuActions {
    std::function<void()> save;
    std::function<void()> clear;
    std::function<void(const SavedMelodyPattern&)> load;
};
MenuItems libraryMenu(const std::vector<SavedMelodyPattern>& library, const LibraryMenuActions& actions);

// The display pitches the focus menu offers: the notes' and the sounding
// notes' middles (when there are any) and the four fixed ranges.
MenuItems focusMenu(const std::vector<Guitar2Note>& notes, const std::vector<std::uint8_t>& sounding,
                    const std::function<void(std::uint8_t)>& focus);

MenuItems subdivisionMenu(const std::function<void(std::int64_t)>& choose);
MenuItems widthMenu(const std::function<void(std::int64_t)>& choose);

struct GridMenuActions {
    std::function<void(std::int64_t step, std::optional<std::uint8_t> pitch, bool keepOriginal)> paste;
    std::function<void(std::int64_t step, std::uint8_t pitch)> place;
};
MenuItems gridMenu(const std::optional<CopiedGuitar2Notes>& copied, std::int64_t step, std::uint8_t pitch,
                   const GridMenuActions& actions);

struct NoteMenuActions {
    std::function<void(const std::set<Uuid>&)> copy;
    std::function<void(const std::set<Uuid>&, std::int64_t deltaPitch)> transpose;
    std::function<void(const std::set<Uuid>&)> removeSelected;
    std::function<void()> clearSelection;
    std::function<void(std::int64_t step, std::uint8_t pitch)> pasteHere;
    std::function<void(const Uuid&)> remove;
    std::function<void(const Uuid&, std::int64_t length)> setLength;
};
// The menu of one note; `selection` is the valid selection.
MenuItems noteMenu(const Guitar2Note& note, const std::set<Uuid>& selection,
                   const std::optional<CopiedGuitar2Notes>& copied, const NoteMenuActions& actions);

} // namespace quillaro::melodyeditor
