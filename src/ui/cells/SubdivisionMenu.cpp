/*
 * Builds the label and the entries of the step-count menu; each entry is an action that calls the
 * given setter, once for the cell's own measure or once per measure counted when the entry runs.
 */
#include "ui/cells/SubdivisionMenu.h"

#include "ui/Fonts.h"

#include <memory>

namespace quillaro {

LabelRow subdivisionLabel(int n, double textSize, double chevronSize)
{
    LabelRow row;
    row.spacing = 1;
    row.parts.push_back(LabelPart::makeText(QStringLiteral("%1等分").arg(n), systemFont(textSize, FontWeight::bold)));
    row.parts.push_back(LabelPart::makeSymbol("chevron.down", chevronSize));
    return row;
}

MenuItems subdivisionMenuItems(std::span<const int> counts, std::int64_t measureIndex,
                               std::function<std::int64_t()> measureCount,
                               std::function<void(std::int64_t measureIndex, int subdivisions)> setter)
{
    // The setter and the counter go into shared pointers so that every action closure shares one
    // instance of each, however many counts there are.
    auto set = std::make_shared<decltype(setter)>(std::move(setter));
    auto count = std::make_shared<decltype(measureCount)>(std::move(measureCount));
    MenuItems items;
    items.push_back(MenuItem::makeSection(QStringLiteral("この小節の等分数")));
    for (int k : counts)
        items.push_back(MenuItem::makeAction(QStringLiteral("%1等分").arg(k), [set, measureIndex, k] {
            (*set)(measureIndex, k);
        }));
    items.push_back(MenuItem::makeSection(QStringLiteral("全小節を一括変更")));
    for (int k : counts)
        items.push_back(MenuItem::makeAction(QStringLiteral("全小節を %1等分 にする").arg(k), [set, count, k] {
            // The count is read when the entry runs, not when the menu is built; with a count of 3
            // and k = 8 the setter runs for measures 0, 1 and 2 in that order.
            const std::int64_t n = (*count)();
            for (std::int64_t i = 0; i < n; ++i)
                (*set)(i, k);
        }));
    return items;
}

} // namespace quillaro
