/*
 * Checks the timeline's insert menu, the per-measure header menus, the length menu and the
 * header's drag-and-drop against the model held by TimelineFixture. Each test builds a MenuItems
 * list from the model's current state with the free menu builders, compares the titles in order,
 * then fires entries through chooseMenuEntry and inspects blocks, loop settings, clipboard and
 * editing index. The fixture's fretboard holds a G shape, and its chord name x is part of several
 * titles. A built menu keeps the measure positions it was built for, while the fretboard is read
 * only when an entry is chosen.
 */
#include "MenuTestSupport.h"
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "model/FretboardModel.h"
#include "DragTestSupport.h"
#include "ui/ChipButton.h"
#include "ui/timeline/MeasureHeaderCell.h"
#include "ui/timeline/MeasureMenus.h"
#include "ui/timeline/TimelineTitleRow.h"
#include "ui/timeline/TimelineView.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

namespace quillaro {
namespace {

using test::chooseMenuEntry;
using test::menuTitles;
using test::TimelineFixture;

// Searches only the top level, not children, and returns a pointer into items, so the result is
// valid only while that vector lives; nullptr when no title matches exactly. Callers that go on to
// ->children dereference it unchecked, so the title must exist.
const MenuItem* findEntry(const MenuItems& items, const QString& title)
{
    for (const MenuItem& item : items)
        if (item.title == title)
            return &item;
    return nullptr;
}

// Gives the chord names in block order, so one assertion can compare the whole measure sequence.
std::vector<std::string> chordNames(const TimelineModel& model)
{
    std::vector<std::string> names;
    for (const MeasureBlock& b : model.blocks.get())
        names.push_back(b.chordName);
    return names;
}

// Adds a standalone fretboard and its chord name x to the timeline fixture; the menu builders get
// the fretboard by pointer.
class MeasureMenusTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        // The name is read back from chordName() rather than written out, so expected titles
        // follow whatever name the model gives this shape.
        fretboard.frets.set({3, 2, 0, 0, 3, 3}); // a G shape
        x = QString::fromStdString(fretboard.chordName());
    }
    // copyMeasure takes a 0-based index: 2 is the third measure, shown in titles as 小節3: Am.
    // Callers first set at least three measures.
    void copyMeasure3()
    {
        model->copyMeasure(2); // measure 3, Am
    }
    FretboardModel fretboard;
    QString x;
};

// ---- Insert menu ----

TEST_F(MeasureMenusTest, InsertMenuForNoneOneAndManyMeasures)
{
    // With no measures there is no middle-insert submenu and no paste entry, only the head and end
    // groups.
    setMeasureCount(0);
    EXPECT_EQ(menuTitles(timelineInsertMenuItems(*model, &fretboard)),
              (QStringList{"先頭に挿入", "📌 先頭に「" + x + "」を挿入", "📌 先頭に空の小節を挿入", "末尾に追加",
                           "➕ 末尾に「" + x + "」を追加"}));

    // The measure and the Dm chord are copied while four measures exist, then the song shrinks to
    // one; both stay on the clipboard, so paste entries appear although measure 3 is gone.
    setMeasureCount(4);
    copyMeasure3();
    model->copyChord("Dm", {-1, -1, 0, 2, 3, 1});
    setMeasureCount(1);
    const MenuItems one = timelineInsertMenuItems(*model, &fretboard);
    EXPECT_EQ(menuTitles(one),
              (QStringList{"先頭に挿入", "📌 先頭に「" + x + "」を挿入", "📥 先頭にコピー中の小節（小節3: Am）を挿入ペースト",
                           "📌 先頭にコピー中の「Dm」を挿入", "📌 先頭に空の小節を挿入", "途中の小節の前に挿入",
                           "📍 小節 1 の前（Cの前）に挿入", "末尾に追加", "➕ 末尾に「" + x + "」を追加",
                           "📥 末尾にコピー中の小節（小節3: Am）を挿入ペースト"}));
    // The submenu for a measure offers the same choices as the head group, worded without a
    // position.
    EXPECT_EQ(menuTitles(findEntry(one, "📍 小節 1 の前（Cの前）に挿入")->children),
              (QStringList{"指板の「" + x + "」を挿入", "📥 コピー中の小節（小節3: Am）を挿入ペースト", "コピー中の「Dm」を挿入",
                           "空の小節を挿入"}));

    // One submenu per existing measure, numbered from 1 and named after the chord it goes before:
    // C, G, Am.
    setMeasureCount(3);
    const MenuItems many = timelineInsertMenuItems(*model, &fretboard);
    QStringList submenus;
    for (const MenuItem& item : many)
        if (item.kind == MenuItem::Kind::submenu)
            submenus << item.title;
    EXPECT_EQ(submenus, (QStringList{"📍 小節 1 の前（Cの前）に挿入", "📍 小節 2 の前（Gの前）に挿入",
                                     "📍 小節 3 の前（Amの前）に挿入"}));
}

TEST_F(MeasureMenusTest, InsertsAtHeadMiddleAndEndWithTheChordOfTheMomentOfChoice)
{
    // After an empty measure is inserted before measure 2, the new block at index 1 still reads C
    // with the frets {-1,3,2,0,1,0}, as the assertions show.
    setMeasureCount(3); // C G Am
    MenuItems items = timelineInsertMenuItems(*model, &fretboard);
    chooseMenuEntry(findEntry(items, "📍 小節 2 の前（Gの前）に挿入")->children, "空の小節を挿入");
    EXPECT_EQ(chordNames(*model), (std::vector<std::string>{"C", "C", "G", "Am"}));
    EXPECT_EQ(model->blocks.get()[1].guitarFrets, (std::vector<int>{-1, 3, 2, 0, 1, 0}));

    // The menu was built for three measures; its end entry appends after four.
    fretboard.muteAll();
    // The title still carries the G name from build time, yet the appended block gets the muted
    // fretboard's name and all -1 frets with no notes: the fretboard is read at choice time.
    chooseMenuEntry(items, "➕ 末尾に「" + x + "」を追加");
    ASSERT_EQ(model->blocks.get().size(), 5u);
    EXPECT_EQ(model->blocks.get()[4].chordName, "なし (全弦ミュート)");
    EXPECT_EQ(model->blocks.get()[4].guitarFrets, std::vector<int>(6, -1));
    EXPECT_TRUE(model->blocks.get()[4].guitarNotes.empty());

    // The rebuilt menu names the muted chord, but the frets change before the choice, so block 0
    // takes the newer chord name and the count grows from 5 to 6.
    items = timelineInsertMenuItems(*model, &fretboard);
    EXPECT_TRUE(findEntry(items, "📌 先頭に「なし (全弦ミュート)」を挿入"));
    fretboard.frets.set({-1, 0, 2, 2, 1, 0});
    chooseMenuEntry(items, "📌 先頭に「なし (全弦ミュート)」を挿入");
    EXPECT_EQ(model->blocks.get()[0].chordName, fretboard.chordName());
    EXPECT_EQ(model->blocks.get().size(), 6u);
}

TEST_F(MeasureMenusTest, TitleRowOpensTheInsertMenuAndSwitchesTheToggles)
{
    // A shown view with processed events has its title row laid out before any click; the width of
    // 1400 gives the row room for its buttons.
    TimelineView view(*model, &fretboard);
    view.resize(1400, view.sizeHint().height());
    view.show();
    QApplication::processEvents();
    TimelineTitleRow* row = view.titleRow();
    ASSERT_NE(row, nullptr);

    // The button opens a QMenu popup, which activePopupWidget returns; this test never sets the
    // measure count, so the titles come from the fixture's own song, whose fourth measure is F.
    QTest::mouseClick(row->insertMenuButton(), Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    // Unnamed separators are dropped, while a separator with text is kept as a section heading.
    for (QAction* action : menu->actions())
        if (!action->isSeparator() || !action->text().isEmpty())
            shown << action->text();
    EXPECT_TRUE(shown.contains("📌 先頭に空の小節を挿入"));
    EXPECT_TRUE(shown.contains("📍 小節 4 の前（Fの前）に挿入"));
    menu->close();

    // Both toggles are set directly first, so each click has a known state to flip and each label
    // must follow the model.
    model->useGPUPlaybackOverlay.set(true);
    model->isCenterFollowEnabled.set(false);
    EXPECT_EQ(labelRowText(row->overlayButton()->chip().label), "GPU高速再生 ON");
    QTest::mouseClick(row->overlayButton(), Qt::LeftButton);
    EXPECT_FALSE(model->useGPUPlaybackOverlay.get());
    EXPECT_EQ(labelRowText(row->overlayButton()->chip().label), "従来描画");
    QTest::mouseClick(row->centerFollowButton(), Qt::LeftButton);
    EXPECT_TRUE(model->isCenterFollowEnabled.get());
    EXPECT_EQ(labelRowText(row->centerFollowButton()->chip().label), "センター追従 ON");

    // A non-empty result means a snapshot of the row was written.
    EXPECT_FALSE(test::saveWidgetPng(*row, "timeline-title-row").isEmpty());
}

// ---- Header menus ----

TEST_F(MeasureMenusTest, MeasureMenuEntriesByExistenceClipboardAndLoop)
{
    // Each row gives the header menu's titles for one state; index 3 lies past the two-measure
    // song and so is a placeholder column.
    const struct Case {
        const char* name;
        std::int64_t index; // of a two-measure song
        bool copied;
        bool loop;
        QStringList titles;
    } cases[] = {
        {"existing measure", 1, false, false,
         {"リピート（ループ）設定", "🔂 この小節のみリピート", "📍 ここからリピート開始 (小節 2〜)",
          "📍 ここでリピート終了 (〜小節 2)", "---", "この小節をコピー / ペースト", "📋 この小節をコピー (小節 2)", "---",
          "この小節の前後に挿入", "この小節の前に「" + x + "」を挿入", "この小節の前に空の小節を挿入", "---",
          "この小節の後ろに「" + x + "」を挿入", "この小節を複製（すぐ右に追加）", "✂️ この小節を分割する"}},
        {"existing, copied, loop on", 0, true, true,
         {"リピート（ループ）設定", "🔂 この小節のみリピート", "📍 ここからリピート開始 (小節 1〜)",
          "📍 ここでリピート終了 (〜小節 1)", "❌ 全体リピートに戻す", "---", "この小節をコピー / ペースト",
          "📋 この小節をコピー (小節 1)", "📥 コピー中の小節（小節3: Am）をこの小節に上書きペースト",
          "📥 コピー中の小節をこの小節の前に挿入ペースト", "📥 コピー中の小節をこの小節の後ろに挿入ペースト", "---",
          "この小節の前後に挿入", "この小節の前に「" + x + "」を挿入", "この小節の前に空の小節を挿入", "---",
          "この小節の後ろに「" + x + "」を挿入", "この小節を複製（すぐ右に追加）", "✂️ この小節を分割する"}},
        {"placeholder", 3, false, false,
         {"リピート（ループ）設定", "🔂 この小節のみリピート", "📍 ここからリピート開始 (小節 4〜)",
          "📍 ここでリピート終了 (〜小節 4)", "---", "この小節をコピー / ペースト", "---", "この小節の前後に挿入",
          "この小節の前に「" + x + "」を挿入", "この小節の前に空の小節を挿入", "---"}},
        {"placeholder, copied, loop on", 3, true, true,
         {"リピート（ループ）設定", "🔂 この小節のみリピート", "📍 ここからリピート開始 (小節 4〜)",
          "📍 ここでリピート終了 (〜小節 4)", "❌ 全体リピートに戻す", "---", "この小節をコピー / ペースト",
          "📥 コピー中の小節をこの小節の前に挿入ペースト", "---", "この小節の前後に挿入",
          "この小節の前に「" + x + "」を挿入", "この小節の前に空の小節を挿入", "---"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard is cleared on every pass; when needed, measure 3 is copied while four
        // measures exist, and then the song shrinks to two.
        setMeasureCount(4);
        model->copiedMeasure.set(std::nullopt);
        if (c.copied)
            copyMeasure3();
        setMeasureCount(2);
        model->isSectionLoopEnabled.set(c.loop);
        // A placeholder loses the copy, overwrite, after-insert, duplicate and split entries; an
        // active loop adds the ❌ entry after the three loop entries.
        EXPECT_EQ(menuTitles(measureHeaderMeasureMenuItems(*model, &fretboard, c.index)), c.titles);
    }
}

// Context-menu titles name the measure number in their headings and put editing and copy ahead of
// looping, unlike the measure menu.
TEST_F(MeasureMenusTest, ContextMenuEntriesByExistenceAndClipboard)
{
    copyMeasure3();
    model->copyChord("Dm", {-1, -1, 0, 2, 3, 1});
    setMeasureCount(2);
    EXPECT_EQ(menuTitles(measureHeaderContextMenuItems(*model, &fretboard, 1)),
              (QStringList{"↗ この小節を上部スタジオで編集 (小節 2)", "---", "小節 2 のコピー / ペースト",
                           "📋 この小節をコピー (小節 2)", "📥 コピー中の小節（小節3: Am）をここに上書きペースト",
                           "📥 コピー中の小節をこの小節の前に挿入ペースト", "📥 コピー中の小節をこの小節の後ろに挿入ペースト",
                           "📄 この小節を複製（すぐ右に追加）", "---", "小節 2 のリピート設定", "🔂 この小節のみリピート",
                           "📍 ここからリピート開始 (小節 2〜)", "📍 ここでリピート終了 (〜小節 2)"}));
    // On the placeholder at index 3, only insert-paste and the loop entries remain.
    EXPECT_EQ(menuTitles(measureHeaderContextMenuItems(*model, &fretboard, 3)),
              (QStringList{"小節 4 のコピー / ペースト", "📥 コピー中の小節をこの小節の前に挿入ペースト", "---",
                           "小節 4 のリピート設定", "🔂 この小節のみリピート", "📍 ここからリピート開始 (小節 4〜)",
                           "📍 ここでリピート終了 (〜小節 4)"}));
    // The copied chord adds its entry to the measure menu only.
    EXPECT_TRUE(findEntry(measureHeaderMeasureMenuItems(*model, &fretboard, 1), "この小節の前にコピー中の「Dm」を挿入"));
}

// Stored 0 is checked as the first entry and 9 as the last: the divisor is clamped to 1…5 before
// it is matched.
TEST_F(MeasureMenusTest, LengthMenuChecksTheClampedDivisor)
{
    const struct Case {
        std::int64_t stored;
        int checkedEntry; // 0-based among the five
    } cases[] = {{1, 0}, {4, 3}, {0, 0}, {9, 4}};
    for (const Case& c : cases) {
        auto blocks = model->blocks.get();
        blocks.edit(0).lengthDivisor = c.stored;
        model->blocks.set(blocks);
        const MenuItems items = measureHeaderLengthMenuItems(*model, 0);
        ASSERT_EQ(menuTitles(items),
                  (QStringList{"この小節の有効幅（前半のみ有効）", "1小節 (標準・4拍)", "1/2小節 (前半1/2のみ有効)",
                               "1/3小節 (前半1/3のみ有効)", "1/4小節 (前半1/4のみ有効)", "1/5小節 (前半1/5のみ有効)", "---",
                               "この小節を同じ長さで分割", "✂️ 1/2 × 2個 に分割", "✂️ 1/3 × 3個 に分割",
                               "✂️ 1/4 × 4個 に分割", "✂️ 1/5 × 5個 に分割"}));
        // Offset 1 skips the section heading, so exactly one of the five width entries carries the
        // checkmark.
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(items[static_cast<std::size_t>(1 + n)].symbol == "checkmark", n == c.checkedEntry)
                << "stored " << c.stored << ", entry " << n;
    }
    // Index 7 has no block, so the builder returns an empty list.
    EXPECT_TRUE(measureHeaderLengthMenuItems(*model, 7).empty()); // placeholder: no badge, no menu
}

TEST_F(MeasureMenusTest, HeaderMenuActionsChangeTheModel)
{
    setMeasureCount(2);
    // The lambdas rebuild each menu from the current model, so every choice sees the counts left
    // by the one before.
    auto measure = [&](std::int64_t i) { return measureHeaderMeasureMenuItems(*model, &fretboard, i); };
    auto context = [&](std::int64_t i) { return measureHeaderContextMenuItems(*model, &fretboard, i); };

    // In a two-measure song the placeholder at index 3 loops measure index 1, so start and end
    // both become 1.
    chooseMenuEntry(measure(3), "🔂 この小節のみリピート"); // a placeholder loops the last measure
    EXPECT_TRUE(model->isSectionLoopEnabled.get());
    EXPECT_EQ(model->loopStartMeasure.get(), 1);
    EXPECT_EQ(model->loopEndMeasure.get(), 1);
    chooseMenuEntry(context(0), "📍 ここからリピート開始 (小節 1〜)");
    EXPECT_EQ(model->loopStartMeasure.get(), 0);
    chooseMenuEntry(measure(0), "📍 ここでリピート終了 (〜小節 1)");
    EXPECT_EQ(model->loopEndMeasure.get(), 0);
    chooseMenuEntry(context(0), "❌ 全体リピートに戻す");
    EXPECT_FALSE(model->isSectionLoopEnabled.get());

    chooseMenuEntry(context(0), "📋 この小節をコピー (小節 1)"); // C
    chooseMenuEntry(measure(1), "📥 コピー中の小節（小節1: C）をこの小節に上書きペースト");
    EXPECT_EQ(chordNames(*model), (std::vector<std::string>{"C", "C"}));
    // Inserting before a placeholder appends, giving 3 measures; the after-insert on measure 1
    // then gives 4.
    chooseMenuEntry(measure(3), "📥 コピー中の小節をこの小節の前に挿入ペースト"); // appends
    EXPECT_EQ(chordNames(*model).size(), 3u);
    chooseMenuEntry(context(0), "📥 コピー中の小節をこの小節の後ろに挿入ペースト");
    EXPECT_EQ(chordNames(*model).size(), 4u);

    // The before and after inserts plus the empty measure take the count from 4 to 7; index 0 ends
    // as C because the empty measure went in front.
    chooseMenuEntry(measure(0), "この小節の前に「" + x + "」を挿入");
    EXPECT_EQ(model->blocks.get()[0].chordName, x.toStdString());
    chooseMenuEntry(measure(0), "この小節の後ろに「" + x + "」を挿入");
    EXPECT_EQ(model->blocks.get()[1].chordName, x.toStdString());
    chooseMenuEntry(measure(0), "この小節の前に空の小節を挿入");
    EXPECT_EQ(model->blocks.get()[0].chordName, "C");
    ASSERT_EQ(model->blocks.get().size(), 7u);
    chooseMenuEntry(context(6), "📄 この小節を複製（すぐ右に追加）");
    ASSERT_EQ(model->blocks.get().size(), 8u);

    // Splitting into thirds replaces one block with three, 8 + 2 = 10, and each part has divisor
    // 3.
    chooseMenuEntry(findEntry(measure(0), "✂️ この小節を分割する")->children, "1/3 × 3個 に分割");
    ASSERT_EQ(model->blocks.get().size(), 10u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(model->blocks.get()[i].lengthDivisor, 3);
    chooseMenuEntry(measureHeaderLengthMenuItems(*model, 1), "1小節 (標準・4拍)");
    EXPECT_EQ(model->blocks.get()[1].lengthDivisor, 1);
    // Splitting index 4 in halves adds one block: 10 + 1 = 11.
    chooseMenuEntry(measureHeaderLengthMenuItems(*model, 4), "✂️ 1/2 × 2個 に分割");
    EXPECT_EQ(model->blocks.get().size(), 11u);

    // Index 4 is labelled measure 5; choosing it only sets editingMeasureIndex.
    chooseMenuEntry(context(4), "↗ この小節を上部スタジオで編集 (小節 5)");
    EXPECT_EQ(model->editingMeasureIndex.get(), 4);
}

// ---- Header drops ----

TEST_F(MeasureMenusTest, HeaderTakesChordPayloadsAndPresetNamesOnly)
{
    setMeasureCount(2);
    // Both cells get a null second argument and width 252; index 3 lies past the two measures.
    MeasureHeaderCell second(*model, nullptr, 1, 252);
    MeasureHeaderCell placeholder(*model, nullptr, 3, 252);
    const struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"CHORD|G|3,2,0,0,0,3|extra", true},
        {"Am", true}, // a preset's name
        {"CHORD|X|0,2,2,1,0", false}, // five frets
        {"CHORD|X|999,-7,0,0,0,0", false},
        {"hello", false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setText(QString::fromUtf8(c.text));
        // With drop false the drag only enters, so the cell accepts or refuses from the text
        // alone.
        const test::DragAnswer answer = test::dragOnto(second, data, false, QPoint(5, 5));
        EXPECT_EQ(answer.entered, c.taken) << c.text; // refused as the drag enters
        if (c.taken)
            EXPECT_EQ(answer.action, Qt::CopyAction) << c.text;
    }

    QMimeData g;
    g.setText("CHORD|G|3,2,0,0,0,3");
    // The trailing field after the frets is ignored, and the stored notes come from
    // FretboardTheory::notesFor on the same frets.
    EXPECT_TRUE(test::dragOnto(second, g, true, QPoint(5, 5)).dropped);
    ASSERT_EQ(model->blocks.get().size(), 2u);
    EXPECT_EQ(model->blocks.get()[1].chordName, "G");
    EXPECT_EQ(model->blocks.get()[1].guitarFrets, (std::vector<int>{3, 2, 0, 0, 0, 3}));
    EXPECT_EQ(model->blocks.get()[1].guitarNotes, FretboardTheory::notesFor(std::vector<int>{3, 2, 0, 0, 0, 3}));

    QMimeData word;
    word.setText("hello");
    // A refused word on a placeholder changes nothing: still two blocks.
    EXPECT_FALSE(test::dragOnto(placeholder, word, true, QPoint(5, 5)).dropped);
    EXPECT_EQ(model->blocks.get().size(), 2u);

    QMimeData am;
    am.setText("Am");
    // Dropping a preset name on column 3 of a two-measure song adds blocks until index 3 exists,
    // so 4 blocks, the last named Am.
    EXPECT_TRUE(test::dragOnto(placeholder, am, true, QPoint(5, 5)).dropped);
    ASSERT_EQ(model->blocks.get().size(), 4u); // measures appended up to the column
    EXPECT_EQ(model->blocks.get()[3].chordName, "Am");
}

} // namespace
} // namespace quillaro
