/*
 * Builds the grid's right-click menu in priority order: the selection's bulk menu when any string
 * is selected, otherwise the clicked dot's menu, otherwise one item that places a fret in the
 * clicked cell.
 */
#include "ui/fretboard/FretboardGridMenu.h"

namespace quillaro {

MenuItems fretboardGridMenu(const FretboardGridGeometry& geometry, QPointF point, std::span<const int> frets,
                            const std::set<int>& validSelection, const FretboardGridMenuActions& actions)
{
    if (!validSelection.empty())
        return fretSelectionMenu(validSelection, actions);
    if (const auto hit = geometry.dotAt(point, frets))
        return fretDotMenu(*hit, fretOf(frets, *hit), QString(), actions);
    const auto cell = geometry.cellAt(point);
    // The label counts strings from the top row, so string index 5 (row 0) is shown as string 1.
    const int row = FretboardGridGeometry::rowCount - 1 - cell.stringIndex;
    return {MenuItem::makeAction(QStringLiteral("🎸 ここに押弦を配置（%1弦 %2F）").arg(row + 1).arg(cell.fret),
                                 [place = actions.place, s = cell.stringIndex, f = cell.fret] {
                                     if (place)
                                         place(s, f);
                                 })};
}

} // namespace quillaro
