/*
 * Builds the menu item lists for the upper studio editors: length divisors with the current one
 * checked, a section headed by them, subdivision choices, pattern-load entries marked current or
 * default, and a section that applies a setting to all measures or to one chosen measure. Each
 * action captures its callback by value and checks it for null before calling it.
 */
#include "ui/UpperStudioEditorMenus.h"

#include "ui/cells/StepGrid.h"

#include <algorithm>

namespace quillaro {

namespace {

// Divisors offered run from 1 to this value.
constexpr std::int64_t widestDivisor = 5;

} // namespace

MenuItems lengthDivisorMenuItems(std::optional<std::int64_t> checkedDivisor,
                                 const std::function<void(std::int64_t)>& choose)
{
    MenuItems items;
    for (std::int64_t n = 1; n <= widestDivisor; ++n) {
        const QString title = n == 1 ? QStringLiteral("1小節 (標準・4拍)")
                                     : QStringLiteral("1/%1小節 (前半1/%1のみ有効)").arg(n);
        // choose is copied into each action, so the items outlive the reference passed in; an
        // empty function makes the item do nothing.
        MenuItem item = MenuItem::makeAction(title, [choose, n] {
            if (choose)
                choose(n);
        });
        // The checked value is clamped first, so 8 checks the 1/5 entry and 0 or less checks the 1
        // entry.
        if (checkedDivisor && std::clamp<std::int64_t>(*checkedDivisor, 1, widestDivisor) == n)
            item.withSymbol("checkmark");
        items.push_back(std::move(item));
    }
    return items;
}

MenuItems editorWidthMenu(std::int64_t divisor, const std::function<void(std::int64_t)>& choose)
{
    // The section header comes first, followed by the five divisor items.
    MenuItems items{MenuItem::makeSection(QStringLiteral("新規小節の有効幅（前半だけ有効・試聴も前半ループ）"))};
    for (MenuItem& item : lengthDivisorMenuItems(divisor, choose))
        items.push_back(std::move(item));
    return items;
}

MenuItems editorSubdivisionMenuItems(const std::function<void(std::int64_t)>& choose)
{
    MenuItems items;
    // Offers exactly the choices StepGrid defines, in its order.
    for (int n : subdivisionChoices())
        items.push_back(MenuItem::makeAction(QString::number(n) + QStringLiteral("等分"), [choose, n] {
            if (choose)
                choose(n);
        }));
    return items;
}

MenuItem patternLoadItem(const std::string& name, const QString& shownName, const std::string& currentName,
                         const std::string& defaultName, std::function<void()> load)
{
    const bool isDefault = name == defaultName;
    MenuItem item = MenuItem::makeAction(isDefault ? shownName + QStringLiteral(" (既定)") : shownName, std::move(load));
    // The checkmark for the current pattern takes priority over the default's star.
    if (name == currentName)
        item.withSymbol("checkmark");
    else if (isDefault)
        item.withSymbol("star.fill");
    return item;
}

MenuItems applyToTimelineSection(const QString& header, const std::vector<std::string>& measureChordNames,
                                 std::function<void()> applyToAll,
                                 const std::function<void(std::int64_t)>& applyToMeasure)
{
    MenuItems items{MenuItem::makeSection(header),
                    MenuItem::makeAction(QStringLiteral("⚡ 全小節に一括適用"), std::move(applyToAll))};
    // With no measures, only the header and the apply-to-all item are returned, without an empty
    // submenu.
    if (measureChordNames.empty())
        return items;
    MenuItems measures;
    for (std::size_t i = 0; i < measureChordNames.size(); ++i) {
        const auto index = std::int64_t(i);
        // The label is 1-based ("小節 1"), but the callback receives the 0-based index.
        measures.push_back(MenuItem::makeAction(QStringLiteral("小節 %1（").arg(index + 1)
                                                    + QString::fromStdString(measureChordNames[i])
                                                    + QStringLiteral("）に適用"),
                                                [applyToMeasure, index] {
                                                    if (applyToMeasure)
                                                        applyToMeasure(index);
                                                }));
    }
    items.push_back(MenuItem::makeSubmenu(QStringLiteral("📍 指定した小節に適用..."), std::move(measures)));
    return items;
}

} // namespace quillaro
