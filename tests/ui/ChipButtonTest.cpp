/*
 * Checks the chip layout helpers and ChipButton. labelRowSize measures a row of symbol, text and
 * dot parts with the gaps between them. chipSize adds padding to that row unless fixedWidth or
 * fixedHeight overrides a side. ChipButton turns a Chip into a clickable button with a size hint,
 * a text, an optional pop-up menu, and rendering. Factory functions build six sample chips that
 * the sizing tests and the rendered strip share.
 */
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "WidgetSnapshot.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"

namespace quillaro {
namespace {

using Part = LabelPart;

// Both sides are fixed at 90×34, so chipSize ignores the label here.
Chip playChip()
{
    Chip chip;
    chip.label.parts = {Part::makeSymbol("play.fill", 14), Part::makeText("再生", systemFont(13, FontWeight::bold))};
    chip.label.spacing = 6;
    chip.style.fill = colors::green();
    chip.style.fillBottom = colors::green(0.8);
    chip.style.cornerRadius = 8;
    chip.style.glow = colors::green(0.4);
    chip.style.glowRadius = 6;
    chip.style.fixedWidth = 90;
    chip.style.fixedHeight = 34;
    return chip;
}

// Only the height is fixed. The width is the label plus paddingH on each side: 2 × 6 = 12.
Chip loopRangeChip()
{
    Chip chip;
    chip.label.parts = {Part::makeText("3〜4", systemFont(11, FontWeight::bold)).inColor(colors::orange()),
                        Part::makeSymbol("chevron.down", 7).inColor(colors::secondaryLabel())};
    chip.label.spacing = 3;
    chip.style.paddingH = 6;
    chip.style.fill = colors::white(0.06);
    chip.style.fixedHeight = 32;
    return chip;
}

// Combines a dot part, a symbol and a text with an outline.
Chip saveChip()
{
    Chip chip;
    chip.label.parts = {Part::makeDot(6, colors::orange()), Part::makeSymbol("square.and.arrow.down.fill", 11),
                        Part::makeText("保存", systemFont(11, FontWeight::semibold))};
    chip.style.paddingH = 8;
    chip.style.fill = colors::blue(0.55);
    chip.style.outline = colors::orange(0.8);
    chip.style.outlineWidth = 1;
    chip.style.fixedHeight = 30;
    return chip;
}

// The long name is limited to 140 and elided in the middle. The row test expects a 4-point gap
// between folder and name, and the 5-point gap set by after(5) before the chevron.
Chip projectMenuChip()
{
    Chip chip;
    chip.label.parts = {
        Part::makeSymbol("folder.fill", 11).inColor(colors::orange()),
        Part::makeText("とても長い名前のプロジェクト_最終版_2026", systemFont(11, FontWeight::bold))
            .inColor(colors::primaryLabel())
            .limited(140, Qt::ElideMiddle),
        Part::makeSymbol("chevron.down", 8).inColor(colors::secondaryLabel()).after(5)};
    chip.style.paddingH = 8;
    chip.style.fill = colors::white(0.08);
    chip.style.fixedHeight = 30;
    return chip;
}

// The sizing test expects this badge to be its label plus 6 wide and plus 2 tall.
Chip selectionBadge()
{
    return badgeChip("3選択✕", systemFont(6.5, FontWeight::black), colors::black(), colors::yellow(), 2, 3, 1);
}

Chip lengthBadge()
{
    return badgeChip("1/2", systemFont(9, FontWeight::black, FontDesign::monospaced), colors::black(), colors::cyan(),
                     3, 4, 1);
}

// The badge's size comes from its label. The play chip's fixed sides replace both dimensions. The
// loop chip's fixed height replaces only the height, while its width stays label plus padding.
TEST(Chip, NaturalSizeIsLabelPlusPaddingAndFixedSidesWin)
{
    const Chip badge = selectionBadge();
    const QSizeF label = labelRowSize(badge.label);
    EXPECT_GT(label.width(), 0);
    EXPECT_DOUBLE_EQ(chipSize(badge).width(), label.width() + 6);
    EXPECT_DOUBLE_EQ(chipSize(badge).height(), label.height() + 2);

    EXPECT_EQ(chipSize(playChip()), QSizeF(90, 34));
    const Chip loop = loopRangeChip();
    EXPECT_DOUBLE_EQ(chipSize(loop).height(), 32);
    EXPECT_DOUBLE_EQ(chipSize(loop).width(), labelRowSize(loop.label).width() + 12);
}

TEST(Chip, RowAddsSpacingBetweenPartsAndHonoursTextLimits)
{
    const Chip menu = projectMenuChip();
    const QSizeF row = labelRowSize(menu.label);
    // symbolBoxSide gives the side of the square a symbol of that point size takes in the row.
    const double folder = symbolBoxSide(11);
    const double chevron = symbolBoxSide(8);
    // The upper bound allows 0.01 for rounding. The lower bound, using 100, checks that the elided
    // name still fills most of its limit.
    EXPECT_LE(row.width(), folder + 4 + 140 + 5 + chevron + 0.01) << "the name is cut at 140";
    EXPECT_GT(row.width(), folder + 4 + 100 + 5 + chevron);

    LabelRow empty;
    // An empty row measures 0×0, with no spacing counted.
    EXPECT_EQ(labelRowSize(empty), QSizeF(0, 0));
}

TEST(ChipButton, SizeHintTextAndClicks)
{
    ChipButton button(saveChip());
    const QSizeF natural = chipSize(button.chip());
    // The size hint rounds the natural width up to a whole pixel and takes the fixed height of 30.
    EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(natural.width())), 30));
    // The dot and symbol parts add nothing to text(); only the text part shows.
    EXPECT_EQ(button.text(), "保存") << "the texts of the label, for accessibility and lookups";

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(button.sizeHint());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1) << "a disabled chip takes no clicks";
}

TEST(ChipButton, MenuBuilderOpensTheBuiltMenuBelowTheChip)
{
    QWidget window;
    auto* chip = new ChipButton(projectMenuChip(), &window);
    window.show();
    // The builder runs on click. The resulting menu is a child of the chip, with the section and
    // the action as its two actions, opened at the chip's bottom-left corner in global
    // coordinates.
    chip->setMenuBuilder([] {
        return MenuItems{MenuItem::makeSection("プロジェクト"),
                         MenuItem::makeAction("新規プロジェクト (Ctrl+N)", [] {}).withSymbol("doc.badge.plus")};
    });
    QTest::mouseClick(chip, Qt::LeftButton);
    const QList<QMenu*> menus = chip->findChildren<QMenu*>();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_TRUE(menus[0]->isVisible());
    EXPECT_EQ(menus[0]->actions().size(), 2);
    EXPECT_EQ(menus[0]->pos(), chip->mapToGlobal(QPoint(0, chip->height())));
    // Closing the menu keeps it from staying visible after the test.
    menus[0]->close();
}

TEST(ChipButton, SampleStripRendersToPng)
{
    QWidget strip;
    strip.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&strip);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    for (const Chip& chip : {playChip(), loopRangeChip(), saveChip(), projectMenuChip(), selectionBadge(), lengthBadge()})
        layout->addWidget(new ChipButton(chip), 0, Qt::AlignVCenter);

    // saveWidgetPng returns an empty path on failure. The image is twice the strip's size, so the
    // strip is rendered at scale 2.
    const QString path = test::saveWidgetPng(strip, "chip-strip");
    ASSERT_FALSE(path.isEmpty());
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), strip.size() * 2);
    const QList<ChipButton*> chips = strip.findChildren<ChipButton*>();
    ASSERT_EQ(chips.size(), 6);
    // Each chip starts at or after the right edge of the one before it.
    for (int i = 1; i < chips.size(); ++i)
        EXPECT_GE(chips[i]->geometry().left(), chips[i - 1]->geometry().right()) << "laid out in a row";
}

} // namespace
} // namespace quillaro
