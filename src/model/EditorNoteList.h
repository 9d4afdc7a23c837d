#pragma once

// The step-grid edits of the upper-studio editors applied to their published
// note list and selection: each edit is one assignment of the list, and the
// selection keeps only ids of notes that remain.

#include "core/Published.h"
#include "core/StepGridEdits.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace quillaro::editornotes {

// Removes the first note on `row` covering `step` (its id leaves the
// selection), else appends `make()` when `admits(count before, count after)`
// allows it. Returns whether a note was added.
template <class Note, class Make, class Admits>
bool toggle(Published<std::vector<Note>>& list, Published<std::set<Uuid>>& selection, std::int64_t row,
            std::int64_t step, Make make, Admits admits)
{
    std::vector<Note> notes = list.get();
    const auto removed = stepgrid::toggle(notes, row, step, make);
    if (!removed && !admits(list.get().size(), notes.size()))
        return false;
    list.set(std::move(notes));
    if (removed)
        selection.mutate([&](std::set<Uuid>& ids) { ids.erase(*removed); });
    return !removed;
}

// Moves the selected notes together within a grid of `subdivisions` (kept
// 2…32) and `rows`; returns the moved notes as they now are, in list order.
template <class Note>
std::vector<Note> moveGroup(Published<std::vector<Note>>& list, const std::set<Uuid>& ids, std::int64_t deltaSteps,
                            std::int64_t deltaRows, std::int64_t subdivisions, stepgrid::RowRange rows)
{
    std::vector<Note> notes = list.get();
    const auto moved =
        stepgrid::moveGroup(notes, ids, deltaSteps, deltaRows, stepgrid::clampedSteps(subdivisions), rows);
    std::vector<Note> result;
    for (std::size_t i : moved)
        result.push_back(notes[i]);
    if (!moved.empty())
        list.set(std::move(notes));
    return result;
}

template <class Note>
void updateLength(Published<std::vector<Note>>& list, const Uuid& id, std::int64_t requested,
                  std::int64_t subdivisions)
{
    if (stepgrid::indexOf(list.get(), id))
        list.mutate([&](std::vector<Note>& notes) { stepgrid::updateLength(notes, id, requested, subdivisions); });
}

template <class Note>
void remove(Published<std::vector<Note>>& list, Published<std::set<Uuid>>& selection, const std::set<Uuid>& ids)
{
    if (ids.empty())
        return;
    list.mutate([&](std::vector<Note>& notes) { stepgrid::removeIds(notes, ids); });
    selection.mutate(
        [&](std::set<Uuid>& selected) { std::erase_if(selected, [&](const Uuid& id) { return ids.contains(id); }); });
}

// After a grid change to n steps: notes at step n or later go, the others
// keep their step with their length cut at the grid's end.
template <class Note>
void fitToGrid(Published<std::vector<Note>>& list, Published<std::set<Uuid>>& selection, std::int64_t n)
{
    std::vector<Note> notes = list.get();
    stepgrid::dropBeyondGrid(notes, n, true);
    list.set(std::move(notes));
    selection.set(stepgrid::existingIds(list.get(), selection.get()));
}

} // namespace quillaro::editornotes
