/*
 * Builds the grid's context menu by testing, in order, the valid selection, a dot within reach,
 * and the column under the point. The first two cases are handed to the shared fret menus.
 */
#include "ui/cells/ChordPositionGridMenu.h"

namespace quillaro {

MenuItems chordPositionGridMenu(const ChordGridGeometry& geometry, QPointF point, std::span<const int> frets,
                                int baseFret, const std::set<int>& selected,
                                const ChordPositionGridMenuActions& actions)
{
    const std::set<int> valid = validSelectedStrings(selected, frets);
    // A valid selection wins wherever the click lands, even off every dot.
    if (!valid.empty())
        return fretSelectionMenu(valid, actions);
    if (const auto hit = nearestDot(geometry, frets, baseFret, point))
        return fretDotMenu(*hit, frets[std::size_t(*hit)], QStringLiteral("（主旋律は維持）"), actions);

    const int row = geometry.rowAt(point.y());
    const int s = ChordGridGeometry::stringOfRow(row);
    // The label numbers rows from the top as 1 to 6, while `s` is the string index of that row, so
    // row 0 is labelled 1 but edits string 5.
    if (point.x() < geometry.openMuteWidth)
        return {MenuItem::makeAction(QStringLiteral("○ / ✕ 開放・ミュートを切替（%1弦）").arg(row + 1),
                                     [toggle = actions.toggleMute, s] {
                                         // An action whose callback is empty does nothing when
                                         // chosen.
                                         if (toggle)
                                             toggle(s);
                                     })};
    // The fret is fixed when the menu is built. For example, base 5 and slot 3 place fret 8 even
    // if the base changes before the item is chosen.
    const int fret = baseFret + geometry.slotAt(point.x());
    return {MenuItem::makeAction(QStringLiteral("🎸 ここに押弦を配置（%1弦 %2F）").arg(row + 1).arg(fret),
                                 [place = actions.place, s, fret] {
                                     if (place)
                                         place(s, fret);
                                 })};
}

} // namespace quillaro
