#pragma once

// The measure-level menus of the timeline as menu models: the title row's
// insert menu and the measure menu, length menu and context menu of a
// measure header. Built from the models when they open; every action reads
// the models again when it runs (the fretboard's chord is taken at that
// moment). Entries that could not act are left out, not disabled.

#include "ui/MenuItem.h"

#include <cstdint>

namespace quillaro {

class FretboardModel;
class TimelineModel;

// "小節を挿入": at the head, before each measure (one submenu per measure),
// at the end. Without a fretboard the entries of its chord are left out.
MenuItems timelineInsertMenuItems(TimelineModel& timeline, FretboardModel* fretboard);

// The menus of the header of column `measureIndex` (a placeholder column when
// no measure has that index).
MenuItems measureHeaderMeasureMenuItems(TimelineModel& timeline, FretboardModel* fretboard,
                                        std::int64_t measureIndex);
MenuItems measureHeaderLengthMenuItems(TimelineModel& timeline, std::int64_t measureIndex);
MenuItems measureHeaderContextMenuItems(TimelineModel& timeline, FretboardModel* fretboard,
                                        std::int64_t measureIndex);

} // namespace quillaro
