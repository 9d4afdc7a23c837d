#pragma once

// The menus of a measure's melody cell, built when they open from the
// model's current state: the grid's context menu, a note's context menu, the
// header's pattern menu and display-range menu, and the octave buttons'
// pitches. Every entry calls a TimelineModel operation.

#include "ui/MenuItem.h"
#include "ui/cells/Guitar2NoteGrid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace quillaro {

class TimelineModel;
struct MeasureBlock;
struct MeasureNoteSelectionState;

namespace melodymenus {

// Plays pitches on the melody track (velocity, seconds, stagger between them).
using Audition = std::function<void(std::vector<std::uint8_t> pitches, std::uint8_t velocity, double duration)>;

inline constexpr int subdivisionChoices[] = {4, 5, 6, 8, 10, 12, 15, 16, 20};

// The grid's menu at a clicked step and pitch: the three paste entries under
// a clipboard header while melody notes are copied, then the place entry.
MenuItems gridMenu(TimelineModel& timeline, std::int64_t blockIdx, melodygrid::Hit hit, Audition audition);

// A note's menu. `validSelection` is the cell's selection limited to the
// measure's notes; the group section appears only when the note is in it and
// it holds two or more notes.
MenuItems noteMenu(TimelineModel& timeline, std::int64_t blockIdx, const Guitar2Note& note,
                   std::shared_ptr<MeasureNoteSelectionState> selection, const std::set<Uuid>& validSelection,
                   Audition audition);

// The pattern menu of the header.
MenuItems patternMenu(TimelineModel& timeline, std::int64_t blockIdx);

// The display-range menu of the header for the measure `block` at `blockIdx`.
MenuItems displayRangeMenu(TimelineModel& timeline, std::int64_t blockIdx, const MeasureBlock& block);

} // namespace melodymenus
} // namespace quillaro
