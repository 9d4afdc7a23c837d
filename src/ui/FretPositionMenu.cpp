/*
 * Builds context menus for fret positions: one for a multi-selection and one for a single dot.
 * Binder turns each entry into a closure holding its own copies of the string set, the offsets or
 * state value and the whole-selection flag, plus the callback copied from the actions, so the menu
 * does not depend on the actions object after it is built. Each callback is checked for emptiness
 * when the entry is triggered, not when the menu is built.
 */
#include "ui/FretPositionMenu.h"

namespace quillaro {

namespace {

const QString moveLeftTitle = QStringLiteral("⬅ 1フレット左へ移動 (-1F)");
const QString moveRightTitle = QStringLiteral("➡ 1フレット右へ移動 (+1F)");

struct Binder {
    const FretPositionMenuActions& actions;
    std::set<int> strings;
    bool wholeSelection;

    // df moves by frets and ds by strings: (−1, 0) and (1, 0) are one fret left and right, (0, 1)
    // and (0, −1) one string up and down.
    std::function<void()> move(int df, int ds) const
    {
        return [move = actions.move, strings = strings, df, ds, whole = wholeSelection] {
            if (move)
                move(strings, df, ds, whole);
        };
    }
    std::function<void()> setState(int value) const
    {
        return [setState = actions.setState, strings = strings, value, whole = wholeSelection] {
            if (setState)
                setState(strings, value, whole);
        };
    }
};

} // namespace

MenuItems fretSelectionMenu(const std::set<int>& selection, const FretPositionMenuActions& actions)
{
    // The selection count is inserted into the header and into the delete entry.
    const QString n = QString::number(selection.size());
    const Binder bind{actions, selection, true};
    return {
        MenuItem::makeSection(QStringLiteral("選択中の %1 個の押し位置（主旋律は維持）").arg(n)),
        MenuItem::makeAction(moveLeftTitle, bind.move(-1, 0)),
        MenuItem::makeAction(moveRightTitle, bind.move(1, 0)),
        MenuItem::makeAction(QStringLiteral("⬆ 1弦上へ移動（高音弦側）"), bind.move(0, 1)),
        MenuItem::makeAction(QStringLiteral("⬇ 1弦下へ移動（低音弦側）"), bind.move(0, -1)),
        MenuItem::makeSeparator(),
        MenuItem::makeAction(QStringLiteral("🗑 選択中の %1 個を削除（ミュート ✕）").arg(n), bind.setState(-1)),
        MenuItem::makeAction(QStringLiteral("○ 選択中を開放弦にする（○）"), bind.setState(0)),
        MenuItem::makeAction(QStringLiteral("選択を解除"),
                             [clear = actions.clearSelection] {
                                 if (clear)
                                     clear();
                             }),
    };
}

MenuItems fretDotMenu(int h, int f, const QString& headerSuffix, const FretPositionMenuActions& actions)
{
    // A single dot acts on its string h alone, with the whole-selection flag off.
    const Binder bind{actions, {h}, false};
    return {
        MenuItem::makeSection(QStringLiteral("%1弦 %2F の押し位置").arg(6 - h).arg(f) + headerSuffix),
        MenuItem::makeAction(moveLeftTitle, bind.move(-1, 0)),
        MenuItem::makeAction(moveRightTitle, bind.move(1, 0)),
        MenuItem::makeSeparator(),
        MenuItem::makeAction(QStringLiteral("🗑 この押し位置を削除（ミュート ✕）"), bind.setState(-1)),
        MenuItem::makeAction(QStringLiteral("○ 開放弦にする（○）"), bind.setState(0)),
    };
}

} // namespace quillaro
