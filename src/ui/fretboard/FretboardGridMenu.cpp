#include "ui/fretboard/FretboardGridMenu.h"

namespace quillaro {

namespace {

const QString moveLeftTitle = QStringLiteral("⬅ 1フレット左へ移動 (-1F)");
const QString moveRightTitle = QStringLiteral("➡ 1フレット右へ移動 (+1F)");

MenuItems selectionMenu(const std::set<int>& selection, const FretboardGridMenuActions& actions)
{
    const QString n = QString::number(selection.size());
    const auto move = [&](int df, int ds) {
        return [move = actions.move, selection, df, ds] {
            if (move)
                move(selection, df, ds, false);
        };
    };
    const auto setState = [&](int value) {
        return [setState = actions.setState, selection, value] {
            if (setState)
                setState(selection, value);
        };
    };
    return {
        MenuItem::makeSection(QStringLiteral("選択中の %1 個の押し位置（主旋律は維持）").arg(n)),
        MenuItem::makeAction(moveLeftTitle, move(-1, 0)),
        MenuItem::makeAction(moveRightTitle, move(1, 0)),
        MenuItem::makeAction(QStringLiteral("⬆ 1弦上へ移動（高音弦側）"), move(0, 1)),
        MenuItem::makeAction(QStringLiteral("⬇ 1弦下へ移動（低音弦側）"), move(0, -1)),
        MenuItem::makeSeparator(),
        MenuItem::makeAction(QStringLiteral("🗑 選択中の %1 個を削除（ミュート ✕）").arg(n), setState(-1)),
        MenuItem::makeAction(QStringLiteral("○ 選択中を開放弦にする（○）"), setState(0)),
        MenuItem::makeAction(QStringLiteral("選択を解除"),
                             [clear = actions.clearSelection] {
                                 if (clear)
                                     clear();
                             }),
    };
}

MenuItems dotMenu(int h, int f, const FretboardGridMenuActions& actions)
{
    const auto move = [&](int df) {
        return [move = actions.move, h, df] {
            if (move)
                move({h}, df, 0, true);
        };
    };
    const auto setState = [&](int value) {
        return [setState = actions.setState, h, value] {
            if (setState)
                setState({h}, value);
        };
    };
    return {
        MenuItem::makeSection(QStringLiteral("%1弦 %2F の押し位置").arg(6 - h).arg(f)),
        MenuItem::makeAction(moveLeftTitle, move(-1)),
        MenuItem::makeAction(moveRightTitle, move(1)),
        MenuItem::makeSeparator(),
        MenuItem::makeAction(QStringLiteral("🗑 この押し位置を削除（ミュート ✕）"), setState(-1)),
        MenuItem::makeAction(QStringLiteral("○ 開放弦にする（○）"), setState(0)),
    };
}

} // namespace

MenuItems fretboardGridMenu(const FretboardGridGeometry& geometry, QPointF point, std::span<const int> frets,
                            const std::set<int>& validSelection, const FretboardGridMenuActions& actions)
{
    if (!validSelection.empty())
        return selectionMenu(validSelection, actions);
    if (const auto hit = geometry.dotAt(point, frets))
        return dotMenu(*hit, fretOf(frets, *hit), actions);
    const auto cell = geometry.cellAt(point);
    const int row = FretboardGridGeometry::rowCount - 1 - cell.stringIndex;
    return {MenuItem::makeAction(QStringLiteral("🎸 ここに押弦を配置（%1弦 %2F）").arg(row + 1).arg(cell.fret),
                                 [place = actions.place, s = cell.stringIndex, f = cell.fret] {
                                     if (place)
                                         place(s, f);
                                 })};
}

} // namespace quillaro
