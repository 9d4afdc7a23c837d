#pragma once

// The edit rules of the three step grids (melody, rhythm guitar, percussion):
// toggling a note on a row, fitting its length, moving one note or a group,
// removing notes and resizing the grid. A note's row is its pitch on the
// melody grid and its role's index on the other two.
//
// Notes read from files may carry any step or length; every rule bounds them
// before it does arithmetic, so no input overflows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/Guitar2Note.h"
#include "core/PercussionNote.h"
#include "core/RhythmGuitarNote.h"
#include "core/Uuid.h"

namespace quillaro::stepgrid {

inline constexpr std::int64_t kMinSteps = 2;
inline constexpr std::int64_t kMaxSteps = 32;

// The most notes one part of a measure, or one pattern, holds. Moves leave
// the notes where they land, so a grid may hold more notes than cells; an
// edit that would pass this many is refused, and a file holding more is
// refused whole. It is the cells of the largest melody grid (32 steps × 128
// pitches): far past any part made by hand, far short of a count that stalls
// the editors.
inline constexpr std::size_t kMaxNotes = 4096;

// The steps of a grid as the edits use them: 2…32.
std::int64_t clampedSteps(std::int64_t subdivisions);

// A step kept far enough from the integer limits for sums with grid sizes
// and offsets.
std::int64_t boundedStep(std::int64_t step);

// A length L at step s of an n-step grid: cut at the grid's end, never below 1.
std::int64_t fitLength(std::int64_t length, std::int64_t steps, std::int64_t step);

// Whether a note from `start`, `length` steps long, covers `step`.
bool spanContains(std::int64_t start, std::int64_t length, std::int64_t step);

// (lowest + highest) / 2 rounded down; nothing for an empty list.
std::optional<std::uint8_t> midpointPitch(const std::vector<std::uint8_t>& pitches);

// The rows a note may take.
struct RowRange {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
};
inline constexpr RowRange kMelodyPitchRange{40, 108};
inline constexpr RowRange kRhythmRoleRows{0, 3};
inline constexpr RowRange kPercussionRoleRows{0, 2};

inline std::int64_t rowOf(const Guitar2Note& note) { return note.note; }
inline std::int64_t rowOf(const RhythmGuitarNote& note) { return static_cast<std::int64_t>(note.role); }
inline std::int64_t rowOf(const PercussionNote& note) { return static_cast<std::int64_t>(note.role); }

inline RhythmGuitarRole rhythmRoleOfRow(std::int64_t row)
{
    return kAllRhythmGuitarRoles[static_cast<std::size_t>(std::clamp<std::int64_t>(row, 0, 3))];
}
inline PercussionRole percussionRoleOfRow(std::int64_t row)
{
    return kAllPercussionRoles[static_cast<std::size_t>(std::clamp<std::int64_t>(row, 0, 2))];
}

inline void setRow(Guitar2Note& note, std::int64_t row)
{
    note.note = static_cast<std::uint8_t>(std::clamp<std::int64_t>(row, 0, 127));
}
inline void setRow(RhythmGuitarNote& note, std::int64_t row) { note.role = rhythmRoleOfRow(row); }
inline void setRow(PercussionNote& note, std::int64_t row) { note.role = percussionRoleOfRow(row); }

// The position of the first note with this id.
template <class Note>
std::optional<std::size_t> indexOf(const std::vector<Note>& notes, const Uuid& id)
{
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].id == id)
            return i;
    return std::nullopt;
}

// The ids of the set that some note has.
template <class Note>
std::set<Uuid> existingIds(const std::vector<Note>& notes, const std::set<Uuid>& ids)
{
    std::set<Uuid> out;
    for (const Note& note : notes)
        if (ids.contains(note.id))
            out.insert(note.id);
    return out;
}

// Removes the first note on `row` whose span covers `step` and returns its
// id; when there is none, appends `make()` and returns nothing.
template <class Note, class Make>
std::optional<Uuid> toggle(std::vector<Note>& notes, std::int64_t row, std::int64_t step, Make make)
{
    const auto hit = std::find_if(notes.begin(), notes.end(), [&](const Note& n) {
        return rowOf(n) == row && spanContains(n.stepIndex, n.durationSteps, step);
    });
    if (hit != notes.end()) {
        const Uuid id = hit->id;
        notes.erase(hit);
        return id;
    }
    notes.push_back(make());
    return std::nullopt;
}

// Sets a note's length fitted to an n-step grid; false when no note has the id.
template <class Note>
bool updateLength(std::vector<Note>& notes, const Uuid& id, std::int64_t requested, std::int64_t steps)
{
    const auto i = indexOf(notes, id);
    if (!i)
        return false;
    Note& note = notes[*i];
    note.durationSteps = fitLength(requested, steps, note.stepIndex);
    return true;
}

// Puts a note on step `toStep` kept within an n-step grid, with its length
// fitted there; returns the note for the caller to set its row, or null when
// no note has the id.
template <class Note>
Note* moveToStep(std::vector<Note>& notes, const Uuid& id, std::int64_t toStep, std::int64_t steps)
{
    const auto i = indexOf(notes, id);
    if (!i)
        return nullptr;
    Note& note = notes[*i];
    note.stepIndex = std::max<std::int64_t>(0, std::min(toStep, boundedStep(steps) - 1));
    note.durationSteps = fitLength(note.durationSteps, steps, note.stepIndex);
    return &note;
}

// The offsets a group move applies.
struct GroupShift {
    std::int64_t steps = 0;
    std::int64_t rows = 0;
};

// The offsets that move every selected note together: the step offset keeps
// each note inside the grid (the lower bound wins when a note already lies
// outside, so such a note is brought back); the row offset keeps notes inside
// `rows` and never carries one that lies outside further out.
template <class Note>
GroupShift limitGroupShift(const std::vector<const Note*>& selected, std::int64_t deltaSteps, std::int64_t deltaRows,
                           std::int64_t steps, RowRange rows)
{
    std::int64_t stepLow = INT64_MIN, stepHigh = INT64_MAX, rowLow = INT64_MIN, rowHigh = INT64_MAX;
    for (const Note* note : selected) {
        const std::int64_t step = boundedStep(note->stepIndex);
        stepLow = std::max(stepLow, -step);
        stepHigh = std::min(stepHigh, steps - 1 - step);
        const std::int64_t row = rowOf(*note);
        rowLow = std::max(rowLow, std::min<std::int64_t>(rows.lowest - row, 0));
        rowHigh = std::min(rowHigh, std::max<std::int64_t>(rows.highest - row, 0));
    }
    GroupShift shift;
    shift.steps = std::max(std::min(deltaSteps, stepHigh), stepLow);
    shift.rows = rowLow > rowHigh ? 0 : std::clamp(deltaRows, rowLow, rowHigh);
    return shift;
}

// Moves the notes whose id is in `ids` together by the limited offsets
// within a grid of `steps` (already 2…32). Returns the positions of the moved
// notes in stored order; nothing (and no change) when no note is selected or
// both limited offsets are 0.
template <class Note>
std::vector<std::size_t> moveGroup(std::vector<Note>& notes, const std::set<Uuid>& ids, std::int64_t deltaSteps,
                                   std::int64_t deltaRows, std::int64_t steps, RowRange rows)
{
    if (ids.empty() || (deltaSteps == 0 && deltaRows == 0))
        return {};
    std::vector<std::size_t> moved;
    std::vector<const Note*> selected;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (ids.contains(notes[i].id)) {
            moved.push_back(i);
            selected.push_back(&notes[i]);
        }
    if (moved.empty())
        return {};
    const GroupShift shift = limitGroupShift(selected, deltaSteps, deltaRows, steps, rows);
    if (shift.steps == 0 && shift.rows == 0)
        return {};
    for (std::size_t i : moved) {
        Note& note = notes[i];
        note.stepIndex = std::clamp<std::int64_t>(boundedStep(note.stepIndex) + shift.steps, 0, steps - 1);
        if (shift.rows != 0)
            setRow(note, rowOf(note) + shift.rows);
        note.durationSteps = fitLength(note.durationSteps, steps, note.stepIndex);
    }
    return moved;
}

// Removes the notes whose id is in `ids`, keeping the others in order;
// returns how many went.
template <class Note>
std::size_t removeIds(std::vector<Note>& notes, const std::set<Uuid>& ids)
{
    return std::erase_if(notes, [&](const Note& n) { return ids.contains(n.id); });
}

// Removes the notes that start at or past the grid's end; with `fitLengths`
// the others are cut to end inside the grid. Steps are not rescaled.
template <class Note>
void dropBeyondGrid(std::vector<Note>& notes, std::int64_t steps, bool fitLengths)
{
    std::erase_if(notes, [&](const Note& n) { return n.stepIndex >= steps; });
    if (fitLengths)
        for (Note& note : notes)
            note.durationSteps = fitLength(note.durationSteps, steps, note.stepIndex);
}

// The roles of the notes, each once, in the order they first occur.
template <class Note>
auto distinctRoles(const std::vector<Note>& notes)
{
    std::vector<decltype(Note::role)> out;
    for (const Note& note : notes)
        if (std::find(out.begin(), out.end(), note.role) == out.end())
            out.push_back(note.role);
    return out;
}

} // namespace quillaro::stepgrid
