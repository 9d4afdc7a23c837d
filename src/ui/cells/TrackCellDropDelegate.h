#pragma once

// The chord drop targets of a measure column (its cells and its header):
// take a dragged chord payload (or the exact name of a preset shape) and give
// the measure that chord, creating the measures up to the column first.
// Anything else is refused when the drag enters, so the drag shows that it
// will not be taken. Text pasted into the column is read by the same rule.

#include "core/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace quillaro {

class TimelineModel;

// The dragged text when it is a chord the timeline can take.
std::optional<std::string> acceptableChordDropText(const QMimeData* data);

// Accepts a chord drag with the copy action, or ignores it.
void answerChordDrag(QDragMoveEvent& event);
// Gives measure `measureIndex` the chord of the data; false when nothing was taken.
bool applyChordText(const QMimeData* data, TimelineModel* timeline, std::int64_t measureIndex);
// Applies a dropped chord; false (the event ignored) when nothing was taken.
bool applyChordDrop(QDropEvent& event, TimelineModel* timeline, std::int64_t measureIndex);

struct TrackCellDropDelegate {
    Uuid trackId;               // the hosting track (not used by the drop)
    std::int64_t measureIndex = 0;
    TimelineModel* timeline = nullptr;

    // Accepts with the copy action, or ignores the drag.
    void dragEnter(QDragEnterEvent& event) const;
    void dragMove(QDragMoveEvent& event) const;
    // Applies the chord; false (the event ignored) when nothing was taken.
    bool drop(QDropEvent& event) const;
    // Applies pasted text by the rule of drops; false when nothing was taken.
    bool paste(const QMimeData* data) const;
};

struct MeasureHeaderDropDelegate {
    std::int64_t measureIndex = 0;
    TimelineModel* timeline = nullptr;

    void dragEnter(QDragEnterEvent& event) const;
    void dragMove(QDragMoveEvent& event) const;
    bool drop(QDropEvent& event) const;
};

} // namespace quillaro
