#pragma once

// The step-count menu of the note cells' headers: its label ("8等分" and a
// chevron) and its entries, for this measure or every measure in turn.

#include "ui/LabelRow.h"
#include "ui/MenuItem.h"

#include <cstdint>
#include <functional>
#include <span>

namespace quillaro {

// n + "等分" in the bold system font of `textSize` beside "chevron.down" of
// `chevronSize`.
LabelRow subdivisionLabel(int n, double textSize, double chevronSize);

// Section "この小節の等分数" with one entry k + "等分" per count, calling
// setter(measureIndex, k); section "全小節を一括変更" with "全小節を " + k +
// "等分 にする", calling setter(i, k) for i = 0 … measureCount() − 1 in order.
MenuItems subdivisionMenuItems(std::span<const int> counts, std::int64_t measureIndex,
                               std::function<std::int64_t()> measureCount,
                               std::function<void(std::int64_t measureIndex, int subdivisions)> setter);

} // namespace quillaro
