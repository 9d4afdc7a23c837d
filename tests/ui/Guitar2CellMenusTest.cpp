/*
 * Tests the melody-cell menu builders: the grid, note, pattern, display-range and subdivision
 * menus. All of them run against a TimelineFixture model with three measures. Each test builds a
 * MenuItems list and compares its titles through menuTitles. It then runs entries with
 * chooseMenuEntry and reads the model's measures back to see each action's effect. The fixture's
 * audition callback appends every played pitch to heard, which lets tests check which pitches an
 * action sounded.
 */
#include "MenuTestSupport.h"
#include "TimelineTestFixture.h"
#include "core/MeasureBlock.h"
#include "ui/cells/Guitar2CellMenus.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/cells/SubdivisionMenu.h"

#include <QStringList>

namespace quillaro {
namespace {

using test::chooseMenuEntry;
using test::menuTitles;

class Guitar2CellMenusTest : public test::TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        // Three measures let the "apply to every measure" entries show that they reach each of
        // measures 0, 1 and 2.
        setMeasureCount(3);
    }
    // Replaces measure 0's melody and chord notes.
    void setMeasure(std::vector<Guitar2Note> melody, std::vector<std::uint8_t> chord)
    {
        // Both lists are replaced inside one mutate call, so each test starts from exactly the
        // notes it passes.
        model->blocks.mutate([&](MeasureList& list) {
            list.edit(0).guitar2Notes = std::move(melody);
            list.edit(0).guitarNotes = std::move(chord);
        });
    }
    const MeasureBlock& measure(std::size_t i = 0) { return model->blocks.get()[i]; }
    // The velocity and duration arguments are ignored; only the pitches are recorded, in call
    // order.
    melodymenus::Audition audition = [this](std::vector<std::uint8_t> p, std::uint8_t, double) {
        heard.insert(heard.end(), p.begin(), p.end());
    };
    std::vector<std::uint8_t> heard;
};

TEST_F(Guitar2CellMenusTest, GridMenuOffersPasteOnlyWhileMelodyNotesAreCopied)
{
    setMeasure({Guitar2Note(Uuid::random(), 0, 60, 1, 95)}, {});
    const melodygrid::Hit hit{2, 64};
    // The hit is step 2 at pitch 64, so the place entry names E4. With nothing copied, that entry
    // is the only one offered.
    EXPECT_EQ(menuTitles(melodymenus::gridMenu(*model, 0, hit, audition)), QStringList{"🎵 ここにノートを配置（E4）"});

    model->copyGuitar2Notes(0, {measure().guitar2Notes[0].id});
    ASSERT_TRUE(model->copiedGuitar2Notes.get());
    // The menu is built for measure index 1. Its titles show one-based numbers: step 2 appears as
    // position 3, and the measure appears as measure 2.
    const MenuItems items = melodymenus::gridMenu(*model, 1, hit, audition);
    const QStringList t = menuTitles(items);
    ASSERT_EQ(t.size(), 6);
    EXPECT_TRUE(t[0].startsWith("コピー中: "));
    EXPECT_EQ(t.mid(1), (QStringList{"📥 ここにペースト（E4・位置3）", "📥 元の音程のままこの拍位置（位置3）へペースト",
                                     "📥 元の拍位置・音程のまま小節 2 へペースト", "---",
                                     "🎵 ここにノートを配置（E4）"}));

    chooseMenuEntry(items, "📥 ここにペースト（E4・位置3）");
    ASSERT_EQ(measure(1).guitar2Notes.size(), 1u);
    EXPECT_EQ(measure(1).guitar2Notes[0].stepIndex, 2);
    EXPECT_EQ(measure(1).guitar2Notes[0].note, 64);

    // This entry was built before the paste, yet it removes the pasted note. So its action reads
    // the model as it stands when chosen, not as it stood when the menu was built.
    chooseMenuEntry(items, "🎵 ここにノートを配置（E4）");
    EXPECT_TRUE(measure(1).guitar2Notes.empty()) << "placing where the note starts removes it";
    EXPECT_EQ(heard, std::vector<std::uint8_t>{64}) << "and still plays the pitch";
}

TEST_F(Guitar2CellMenusTest, NoteMenuShowsTheGroupSectionOnlyForASelectedNoteOfAValidGroup)
{
    const Guitar2Note a(Uuid::random(), 0, 60, 1, 95), b(Uuid::random(), 2, 67, 1, 95);
    setMeasure({a, b}, {});
    auto selection = std::make_shared<MeasureNoteSelectionState>();
    struct Case {
        const char* name;
        std::set<Uuid> selected;
        const Guitar2Note* on;
        bool group;
    };
    // The group section appears only when the valid selection holds more than one note and
    // includes the note under the pointer. A stale id is dropped by validSelection, which leaves a
    // single note and no group section.
    const std::vector<Case> cases{
        {"both selected, on a", {a.id, b.id}, &a, true},
        {"one valid and one stale id", {a.id, Uuid::random()}, &a, false},
        {"only this note", {a.id}, &a, false},
        {"others selected, on an unselected note", {a.id, Uuid::random()}, &b, false},
    };
    for (const Case& c : cases) {
        selection->selectedIds.set(c.selected);
        const MenuItems items = melodymenus::noteMenu(*model, 0, *c.on, selection,
                                                      selection->validSelection(measure().guitar2Notes), audition);
        const QStringList t = menuTitles(items);
        EXPECT_EQ(t.front() == "選択中の 2 個のノート", c.group) << c.name;
        EXPECT_EQ(t.contains(QString("📋 このノートをコピー (%1)").arg(c.on == &a ? "C4" : "G4")), true) << c.name;
        // Nothing has been copied in this test, so no paste entry may appear in any case.
        EXPECT_FALSE(t.join("|").contains("をこの位置へペースト")) << c.name;
    }

    selection->selectedIds.set({a.id, b.id});
    const MenuItems group = melodymenus::noteMenu(*model, 0, a, selection, {a.id, b.id}, audition);
    EXPECT_EQ(menuTitles(group).mid(0, 9),
              (QStringList{"選択中の 2 個のノート", "📋 選択中の 2 個をコピー", "⬆ 選択ノートを +1 半音上げる",
                           "⬇ 選択ノートを -1 半音下げる", "⬆ 選択ノートを +1 オクターブ上げる",
                           "⬇ 選択ノートを -1 オクターブ下げる", "🗑 選択中の 2 個を削除", "選択を解除", "---"}));
    EXPECT_EQ(test::destructiveTitles(group), (QStringList{"🗑 選択中の 2 個を削除", "🗑 このノートを削除"}));
    chooseMenuEntry(group, "⬆ 選択ノートを +1 オクターブ上げる");
    // The octave entry adds 12 to each selected note (60 to 72, 67 to 79) and auditions both, in
    // note order.
    EXPECT_EQ(measure().guitar2Notes[0].note, 72);
    EXPECT_EQ(measure().guitar2Notes[1].note, 79);
    EXPECT_EQ(heard, (std::vector<std::uint8_t>{72, 79}));
    chooseMenuEntry(group, "🗑 選択中の 2 個を削除");
    EXPECT_TRUE(measure().guitar2Notes.empty());
    // Deleting the group also empties the shared selection, so no stale ids are left behind.
    EXPECT_TRUE(selection->selectedIds.get().empty());
}

TEST_F(Guitar2CellMenusTest, NoteMenuLengthsStopAtTheGridsEnd)
{
    // With 16 steps, a note at step 14 has only 16 − 14 = 2 steps left. A request for 4 steps is
    // therefore stored as 2.
    model->setGuitar2Subdivisions(0, 16);
    const Guitar2Note n(Uuid::random(), 14, 60, 1, 95);
    setMeasure({n}, {});
    const MenuItems items = melodymenus::noteMenu(*model, 0, n, nullptr, {}, audition);
    chooseMenuEntry(items, "音の長さを4マスにする");
    EXPECT_EQ(measure().guitar2Notes[0].durationSteps, 2);
    model->copyGuitar2Notes(0, {n.id});
    const QStringList withClipboard = menuTitles(melodymenus::noteMenu(*model, 0, n, nullptr, {}, audition));
    // Once a note has been copied, the second title becomes the clipboard entry.
    EXPECT_TRUE(withClipboard[1].startsWith("📥 コピー中 (")) << withClipboard.join("|").toStdString();
}

TEST_F(Guitar2CellMenusTest, PatternMenuListsTheLibraryAndOpensTheSaveSheetThroughTheModel)
{
    // An empty library yields a disabled placeholder entry at index 4 instead of pattern names.
    model->savedMelodyPatterns.set({});
    MenuItems items = melodymenus::patternMenu(*model, 2);
    EXPECT_EQ(menuTitles(items), (QStringList{"この小節の配置", "💾 この小節の配置を保存...", "🔄 全小節にこの配置を一括適用",
                                          "保存済みパターンを適用", "(保存済みパターンなし)", "全小節に一括適用", "---",
                                          "🧹 この小節の主旋律をクリア"}));
    EXPECT_FALSE(items[4].enabled);

    model->saveMelodyPatternName.set("old");
    // Choosing save records the target measure, clears any previous name and raises the alert
    // flag. The sheet is opened through model state alone.
    chooseMenuEntry(items, "💾 この小節の配置を保存...");
    EXPECT_EQ(model->saveMelodyPatternMeasureIndex.get(), 2);
    EXPECT_EQ(model->saveMelodyPatternName.get(), "");
    EXPECT_TRUE(model->showingSaveMelodyPatternAlert.get());

    setMeasure({Guitar2Note(Uuid::random(), 1, 62, 2, 95)}, {});
    // The pattern is saved from measure 0, which holds the one note set just above. Applying it
    // must then give every measure exactly that one note.
    model->saveNamedMelodyPattern("リフ", 0);
    items = melodymenus::patternMenu(*model, 2);
    EXPECT_TRUE(menuTitles(items).contains("リフ"));
    chooseMenuEntry(items, "全小節に「リフ」を適用");
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_EQ(measure(i).guitar2Notes.size(), 1u) << i;
    chooseMenuEntry(melodymenus::patternMenu(*model, 2), "🧹 この小節の主旋律をクリア");
    EXPECT_TRUE(measure(2).guitar2Notes.empty());
}

TEST_F(Guitar2CellMenusTest, DisplayRangeMenuFocusesOnTheNotesItHas)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> melody, chord;
        QString first;
        std::uint8_t stored;
    };
    const std::vector<Case> cases{
        {"melody 60 and 67", {60, 67}, {}, "🎯 打ち込んだ音にフォーカス (", 63},
        {"chord 40 … 64", {}, {40, 45, 52, 57, 61, 64}, "🎸 コード音にフォーカス", 52},
        {"neither", {}, {}, "音域クイック移動", 0},
    };
    for (const Case& c : cases) {
        std::vector<Guitar2Note> melody;
        for (std::uint8_t p : c.melody)
            melody.emplace_back(Uuid::random(), 0, p, 1, 95);
        setMeasure(melody, c.chord);
        // The stored display pitch is cleared so that each case shows its default focus entry and
        // not a value left by an earlier case.
        model->blocks.mutate([](MeasureList& l) { l.edit(0).guitar2DisplayPitch.reset(); });
        const MenuItems items = melodymenus::displayRangeMenu(*model, 0, measure());
        ASSERT_TRUE(items.front().title.startsWith(c.first)) << c.name;
        // The case with no notes has no focus action, so only the fixed low-range entry is checked
        // for it.
        if (c.stored) {
            items.front().action();
            EXPECT_EQ(measure().guitar2DisplayPitch, c.stored) << c.name;
        }
        EXPECT_TRUE(menuTitles(items).contains("🔉 E2 低音域 (40)")) << c.name;
    }

    model->saveCurrentDisplayPitch(100, 0);
    // Shifting a stored 100 by one step yields a target of 108.
    model->shiftMeasureDisplayPitch(0, 1);
    EXPECT_EQ(model->guitar2TargetPitch(0), 108);
    model->saveCurrentDisplayPitch(72, 0);
    chooseMenuEntry(melodymenus::displayRangeMenu(*model, 0, measure()), "全小節にこの表示音域を適用");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(model->guitar2TargetPitch(std::int64_t(i)), 72) << i;
}

TEST_F(Guitar2CellMenusTest, SubdivisionEntriesSetThisMeasureOrEveryMeasureInOrder)
{
    std::vector<std::pair<std::int64_t, int>> calls;
    const int counts[] = {4, 12};
    // The menu is built for current measure 1, and the count callback reports three measures.
    const MenuItems items = subdivisionMenuItems(counts, 1, [] { return std::int64_t(3); },
                                                 [&](std::int64_t i, int n) { calls.emplace_back(i, n); });
    EXPECT_EQ(menuTitles(items), (QStringList{"この小節の等分数", "4等分", "12等分", "全小節を一括変更", "全小節を 4等分 にする",
                                          "全小節を 12等分 にする"}));
    chooseMenuEntry(items, "12等分");
    chooseMenuEntry(items, "全小節を 4等分 にする");
    // A single entry sets only measure 1. The bulk entry sets measures 0, 1 and 2 in ascending
    // order.
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, int>>{{1, 12}, {0, 4}, {1, 4}, {2, 4}}));
}

} // namespace
} // namespace quillaro
