// The pure rules of the melody pattern editor: form metrics, header looks,
// pitch span, note geometry and drags, menus, and the scroll anchor's
// decisions.

#include "core/Guitar2Note.h"
#include "support/CaseName.h"
#include "ui/MenuTestSupport.h"
#include "ui/cells/Guitar2ScrollSync.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/melody/EditorMelodyScrollRegistry.h"
#include "ui/melody/MelodyEditorRules.h"

#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quillaro {
namespace {

namespace me = melodyeditor;

// Each note gets a fresh random id, so notes built with equal steps and pitches stay distinct in
// id sets; length defaults to one step.
Guitar2Note note(std::int64_t step, std::uint8_t pitch, std::int64_t length = 1)
{
    return Guitar2Note(Uuid::random(), step, pitch, length, 95);
}

// false gives the inline form and true the popped-out one; their scrollKey strings are the keys
// the scroll registry uses below.
TEST(MelodyEditorMetricsTest, InlineAndPoppedOutForms)
{
    const me::FormMetrics& small = me::formMetrics(false);
    const me::FormMetrics& large = me::formMetrics(true);
    EXPECT_EQ(std::make_tuple(small.padding, small.cornerRadius, small.rowSpacing, small.pitchColumnWidth,
                              small.rowHeight),
              std::make_tuple(8.0, 12.0, 4.0, 38.0, 10.0));
    EXPECT_EQ(std::make_tuple(large.padding, large.cornerRadius, large.rowSpacing, large.pitchColumnWidth,
                              large.rowHeight),
              std::make_tuple(12.0, 0.0, 6.0, 50.0, 16.0));
    EXPECT_STREQ(small.scrollKey, "inline");
    EXPECT_STREQ(large.scrollKey, "popout");
    EXPECT_EQ(small.title, "主旋律/アドリブ");
    EXPECT_EQ(large.title, "主旋律/アドリブ 拡大エディター");
    EXPECT_EQ(std::make_tuple(small.loopIconSize, small.loopTextSize, small.loopPaddingH, small.loopPaddingV),
              std::make_tuple(8.0, 9.0, 6.0, 3.0));
    EXPECT_EQ(std::make_tuple(large.chipTextSize, large.chipPaddingH, large.chipPaddingV),
              std::make_tuple(9.5, 5.0, 2.0));
}

// One row of the loop button's state table; name becomes the test's case name through CaseName.
struct LoopCase {
    std::string name;
    bool playing, sync, audition;
    std::string symbol;
    QString text;
    QColor foreground, fill, outline;
    QString tooltipStart;
};

class LoopButtonLookTest : public ::testing::TestWithParam<LoopCase> {};

// Only the tooltip's start is compared, so the rest of its wording may change freely.
TEST_P(LoopButtonLookTest, StateTable)
{
    const LoopCase& c = GetParam();
    const me::LoopButtonLook look = me::loopButtonLook(c.playing, c.sync, c.audition);
    EXPECT_EQ(look.symbol, c.symbol);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.foreground, c.foreground);
    EXPECT_EQ(look.fill, c.fill);
    EXPECT_EQ(look.outline, c.outline);
    EXPECT_TRUE(look.tooltip.startsWith(c.tooltipStart)) << look.tooltip.toStdString();
}

// Playing always shows stop.fill on red, with text 試聴中 when synced and 停止 when not; stopped and
// synced, audition picks between the cyan 試聴ON and the muted ミュート look.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoopButtonLookTest,
    ::testing::Values(
        LoopCase{"PlayingWhileSynced", true, true, false, "stop.fill", "試聴中", colors::white(), colors::red(0.85),
                 colors::clear(), "同期中 OFF"},
        LoopCase{"Playing", true, false, true, "stop.fill", "停止", colors::white(), colors::red(0.85),
                 colors::clear(), "主旋律/アドリブをループ試聴"},
        LoopCase{"Stopped", false, false, true, "play.fill", "試聴", colors::white(), colors::green(0.75),
                 colors::clear(), "主旋律/アドリブをループ試聴"},
        LoopCase{"SyncedAndSounding", false, true, true, "speaker.wave.2.fill", "試聴ON", colors::black(),
                 colors::cyan(0.88), colors::cyan(), "同期中 ON"},
        LoopCase{"SyncedAndMuted", false, true, false, "speaker.slash.fill", "ミュート", colors::white(0.55),
                 colors::white(0.1), colors::red(0.55), "同期中 OFF"}),
    test::CaseName());

// The title follows the flags in this order: sync, transport, all-on, any-preview; the rows are
// printed on failure.
TEST(MelodyEditorHeaderTest, AllPartsTitles)
{
    struct Case {
        bool sync, transport, allOn, anyPreview;
        QString title;
    } cases[] = {
        {false, false, true, true, "全停止"},
        {false, true, true, false, "全パート同時試聴"},
        {true, true, true, true, "全ミュート"},
        {true, true, false, true, "全パートON"},
        {true, false, true, true, "全停止"},
        {true, false, true, false, "ONパート試聴"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(me::allPartsButtonTitle(c.sync, c.transport, c.allOn, c.anyPreview), c.title)
            << c.sync << c.transport << c.allOn << c.anyPreview;
    // The measure index is 0-based and shown 1-based (0 → 小節1, 11 → 小節12); the second flag adds 中.
    EXPECT_EQ(me::syncButtonTitle(0, true), "🔄 小節1に同期反映中");
    EXPECT_EQ(me::syncButtonTitle(11, false), "🔄 小節12に同期反映");
}

// Only an open, existing and visible pop-out closes; in every other row the toggle opens.
TEST(MelodyEditorHeaderTest, PopoutToggle)
{
    struct Case {
        bool open, exists, visible, closes;
    } cases[] = {
        {true, true, true, true},
        {true, true, false, false}, // its close not processed yet: opens again
        {false, true, true, false},
        {true, false, false, false},
        {false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(me::popoutToggleCloses(c.open, c.exists, c.visible), c.closes) << c.open << c.exists << c.visible;
}

// Without notes the span runs from 108 down to 40: 108 − 40 + 1 = 69 rows, listed from high to
// low. Entered and sounding pitches only widen it, as with 110 at the top or 38 at the bottom.
TEST(MelodyEditorGridRulesTest, PitchSpanWidensToNotesAndSoundingNotes)
{
    const me::PitchSpan empty = me::pitchSpan({}, {});
    EXPECT_EQ(empty, (me::PitchSpan{108, 40}));
    EXPECT_EQ(empty.rowCount(), 69);
    EXPECT_EQ(empty.pitches().front(), 108);
    EXPECT_EQ(empty.pitches().back(), 40);
    EXPECT_EQ(me::pitchSpan({note(0, 110)}, {}), (me::PitchSpan{110, 40}));
    EXPECT_EQ(me::pitchSpan({note(0, 60)}, {38, 64}), (me::PitchSpan{108, 38}));
    EXPECT_EQ(me::pitchSpan({note(0, 30), note(1, 115)}, {120}), (me::PitchSpan{120, 30}));

    // MIDI 108 is C8, 61 is C#4; the true flag appends " ●".
    EXPECT_EQ(me::pitchRowLabel(108, false), "C8");
    EXPECT_EQ(me::pitchRowLabel(40, true), "E2 ●");
    EXPECT_EQ(me::pitchRowLabel(61, false), "C#4");
}

// The grid width is the form width minus the pitch column (300 − 38 = 262), but not below 120.
// noteRect puts x at step × step width and y at (top − pitch) × row height, so step 2, length 3,
// width 20 gives (40, 0, 60, 10), and pitch 100 under top 108 gives y 80.
TEST(MelodyEditorGridRulesTest, GeometryAndShading)
{
    EXPECT_DOUBLE_EQ(me::gridWidth(300, 38), 262);
    EXPECT_DOUBLE_EQ(me::gridWidth(150, 50), 120); // never narrower
    // A note at 110 on a grid topped by 110 sits in row 0; one above the top as well.
    EXPECT_EQ(me::noteRect(note(2, 110, 3), 20, 10, 110), QRectF(40, 0, 60, 10));
    EXPECT_EQ(me::noteRect(note(0, 100), 20, 10, 108), QRectF(0, 80, 20, 10));
    EXPECT_EQ(me::noteRect(note(0, 120), 20, 10, 108).y(), 0);
    EXPECT_DOUBLE_EQ(me::noteRect(note(0, 60), 3, 10, 108).width(), 8); // at least 8 pt
    // playedWidth returns an optional, empty for 0 and 1.
    EXPECT_FALSE(me::playedWidth(240, 1));
    EXPECT_FALSE(me::playedWidth(240, 0));
    EXPECT_DOUBLE_EQ(*me::playedWidth(240, 3), 80); // a 12-step grid shades from the fifth column
    EXPECT_DOUBLE_EQ(*me::playedWidth(240, 9), 48);
}

TEST(MelodyEditorNoteRulesTest, MoveRoundingAndTargets)
{
    // Halves round away from zero, at the editor's row height; rows count downwards.
    struct Case {
        QPointF translation;
        double scrolled;
        melodygrid::MoveDelta delta;
    } cases[] = {
        {{9.8, 4.9}, 0, {0, 0}},   {{10, 5}, 0, {1, 1}},   {{-10, -5}, 0, {-1, -1}},
        {{-9.8, -4.9}, 0, {0, 0}}, {{45, -31}, 0, {2, -3}}, {{0, -3}, 8, {0, 1}},
    };
    // Each axis is divided by its size (20 across, 10 down) after adding scrolled to y: 10/20 =
    // 0.5 → 1, 9.8/20 = 0.49 → 0, and (−3 + 8)/10 = 0.5 → 1.
    for (const Case& c : cases)
        EXPECT_EQ(melodygrid::moveDelta(c.translation, c.scrolled, 20, 10), c.delta)
            << c.translation.x() << "," << c.translation.y();

    const me::PitchSpan span{110, 40};
    const Guitar2Note high = note(3, 110);
    // The target step is kept within the 8 steps and the pitch is the old pitch minus the row
    // delta, kept within the span: 3 + 9 → 7, 110 + 3 → 110, 41 − 5 → 40.
    EXPECT_EQ(me::singleMoveTarget(high, {2, 0}, 8, span), (me::NoteTarget{5, 110})); // sideways keeps the pitch
    EXPECT_EQ(me::singleMoveTarget(high, {9, -3}, 8, span), (me::NoteTarget{7, 110})); // kept to the grid's rows
    EXPECT_EQ(me::singleMoveTarget(note(1, 41), {-4, 5}, 8, span), (me::NoteTarget{0, 40}));
    EXPECT_EQ(me::singleMoveTarget(note(1, 60), {0, -2}, 8, span), (me::NoteTarget{1, 62}));

    // A vertical drag of 24 at row height 10 is 2 rows down, so 60 → 58; large drags stop at the
    // span's ends, 110 and 40.
    EXPECT_EQ(me::draggedPitch(60, 24, 10, span), 58);
    EXPECT_EQ(me::draggedPitch(108, -100, 10, span), 110);
    EXPECT_EQ(me::draggedPitch(42, 1000, 10, span), 40);
    // Middle of a 200 pt view at the top of a 10 pt grid: row round(9.5) = 10; kept to the grid's rows.
    EXPECT_EQ(melodyscroll::centrePitch(0, 200, 108, 10, 40, 108), 98);
    // Scrolled far past the content, the pitch is clamped to the bottom, 38. With 16 pt rows and a
    // 20 pt view, (10 − 8)/16 rounds to row 0, which is the top pitch 112.
    EXPECT_EQ(melodyscroll::centrePitch(10000, 200, 110, 10, 38, 110), 38);
    EXPECT_EQ(melodyscroll::centrePitch(0, 20, 112, 16, 40, 112), 112);
    // Pitch 60 is row 48, whose centre 485 less half the 200 pt view gives 385; pitch 120 would be
    // above 0, and pitch 40 would reach 585, past the 690 − 200 = 490 limit, so both are clamped.
    EXPECT_DOUBLE_EQ(melodyscroll::centredTopY(108, 60, 200, 690, 10), 385);
    EXPECT_DOUBLE_EQ(melodyscroll::centredTopY(108, 120, 200, 690, 10), 0);
    EXPECT_DOUBLE_EQ(melodyscroll::centredTopY(108, 40, 200, 690, 10), 490);
}

TEST(MelodyEditorNoteRulesTest, BarAndHandleWidths)
{
    // Width is step width × length + drag, floored: 3 × 1 rises to 8, 20 × 3 − 30 = 30, and 20 −
    // 30 rises to 20.
    EXPECT_DOUBLE_EQ(me::noteBarWidth(3, 1, 0), 8);
    EXPECT_DOUBLE_EQ(me::noteBarWidth(20, 3, -30), 30);
    EXPECT_DOUBLE_EQ(me::noteBarWidth(20, 1, -30), 20);
    // In these rows the handle is the preferred width unless half the bar is narrower: bar 8 gives
    // 4.
    EXPECT_DOUBLE_EQ(resizeHandleWidth(8, 5), 4);
    EXPECT_DOUBLE_EQ(resizeHandleWidth(100, 5), 5);
    EXPECT_DOUBLE_EQ(resizeHandleWidth(100, 8), 8);
}

TEST(MelodyEditorMenusTest, LibraryMenu)
{
    // Only load is set; the other actions stay empty and are not fired here.
    me::LibraryMenuActions actions;
    std::string loaded;
    actions.load = [&](const SavedMelodyPattern& p) { loaded = p.name; };
    EXPECT_EQ(test::menuTitles(me::libraryMenu({}, actions)),
              (QStringList{"保存・クリア", "💾 現在の主旋律をパターン保存...", "🧹 主旋律をクリア"}));
    const std::vector<SavedMelodyPattern> library{SavedMelodyPattern(Uuid::random(), "Riff", 8, {}),
                                                  SavedMelodyPattern(Uuid::random(), "Fill", 16, {})};
    const MenuItems items = me::libraryMenu(library, actions);
    // The three save/clear titles come first, then a section heading and one entry per pattern in
    // library order.
    EXPECT_EQ(test::menuTitles(items).mid(3), (QStringList{"保存済みパターンを読み込む", "Riff", "Fill"}));
    test::chooseMenuEntry(items, "Fill");
    EXPECT_EQ(loaded, "Fill");
}

TEST(MelodyEditorMenusTest, FocusMenu)
{
    std::vector<int> chosen;
    const auto focus = [&](std::uint8_t p) { chosen.push_back(p); };
    // These five entries always close the menu; the two focus entries before them appear only when
    // there are notes or sounding pitches.
    const QStringList fixed{"---", "C6 高音域", "C5 中高音域", "C4 中音域", "E2 低音域"};
    EXPECT_EQ(test::menuTitles(me::focusMenu({}, {}, focus)), fixed);

    const MenuItems both = me::focusMenu({note(0, 60), note(2, 67)}, {52, 40, 64}, focus);
    EXPECT_EQ(test::menuTitles(both), QStringList({"🎯 打ち込んだ音にフォーカス", "🎸 指板コード音にフォーカス"}) + fixed);
    for (const char* title : {"🎯 打ち込んだ音にフォーカス", "🎸 指板コード音にフォーカス", "C6 高音域", "E2 低音域"})
        test::chooseMenuEntry(both, title);
    // The two focus pitches match the midpoint of the lowest and highest pitch, rounded down: (60
    // + 67)/2 → 63, (40 + 64)/2 → 52; the range entries give 84 for C6 and 40 for E2.
    EXPECT_EQ(chosen, (std::vector<int>{63, 52, 84, 40}));

    chosen.clear();
    const MenuItems single = me::focusMenu({note(0, 70)}, {}, focus);
    EXPECT_EQ(test::menuTitles(single).front(), "🎯 打ち込んだ音にフォーカス");
    // One focus entry plus the five fixed ones, since no pitches sound.
    EXPECT_EQ(test::menuTitles(single).size(), 6);
    test::chooseMenuEntry(single, "🎯 打ち込んだ音にフォーカス");
    EXPECT_EQ(chosen, (std::vector<int>{70}));
}

TEST(MelodyEditorMenusTest, WidthAndSubdivisionMenus)
{
    std::vector<std::int64_t> chosen;
    const MenuItems widths = me::widthMenu([&](std::int64_t n) { chosen.push_back(n); });
    EXPECT_EQ(test::menuTitles(widths), (QStringList{"1小節 (標準・4拍)", "1/2小節 (前半1/2のみ有効)",
                                                     "1/3小節 (前半1/3のみ有効)", "1/4小節 (前半1/4のみ有効)",
                                                     "1/5小節 (前半1/5のみ有効)"}));
    const MenuItems steps = me::subdivisionMenu([&](std::int64_t n) { chosen.push_back(n); });
    EXPECT_EQ(test::menuTitles(steps), (QStringList{"4等分", "5等分", "6等分", "8等分", "10等分", "12等分", "15等分",
                                                    "16等分", "20等分"}));
    test::chooseMenuEntry(widths, "1/3小節 (前半1/3のみ有効)");
    test::chooseMenuEntry(steps, "15等分");
    // The width entry passes its divisor, 3, and the subdivision entry passes its step count, 15.
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{3, 15}));
}

TEST(MelodyEditorMenusTest, GridMenu)
{
    std::vector<std::string> calls;
    me::GridMenuActions actions;
    actions.paste = [&](std::int64_t step, std::optional<std::uint8_t> pitch, bool keep) {
        calls.push_back("paste " + std::to_string(step) + " " + (pitch ? std::to_string(*pitch) : "-") + " "
                        + (keep ? "keep" : "move"));
    };
    actions.place = [&](std::int64_t step, std::uint8_t pitch) {
        calls.push_back("place " + std::to_string(step) + " " + std::to_string(pitch));
    };
    // Without a clipboard only the place entry remains, named after the pitch, 60 → C4.
    EXPECT_EQ(test::menuTitles(me::gridMenu(std::nullopt, 0, 60, actions)), QStringList{"🎵 ここにノートを配置（C4）"});

    const CopiedGuitar2Notes copied(1, 8, {note(0, 60), note(2, 64)}, 0, 60);
    const MenuItems items = me::gridMenu(copied, 0, 62, actions);
    // Step 0 is shown as position 1 and pitch 62 as D4; the heading is a section, which has no
    // action.
    EXPECT_EQ(test::menuTitles(items),
              (QStringList{"コピー中: " + QString::fromStdString(copied.summaryLabel()), "📥 ここにペースト（D4・位置1）",
                           "📥 元の音程のままこの拍位置（位置1）へペースト", "📥 元の拍位置・音程のままここへペースト",
                           "---", "🎵 ここにノートを配置（D4）"}));
    EXPECT_EQ(items[0].kind, MenuItem::Kind::section);
    for (const MenuItem& item : items)
        if (item.action)
            item.action();
    // The three paste entries differ in whether the pitch is passed (62 or none) and in keep;
    // place gets the clicked step and pitch.
    EXPECT_EQ(calls, (std::vector<std::string>{"paste 0 62 move", "paste 0 - move", "paste 0 - keep", "place 0 62"}));
}

TEST(MelodyEditorMenusTest, NoteMenu)
{
    const Guitar2Note a = note(6, 60), b = note(0, 64);
    std::vector<std::string> calls;
    me::NoteMenuActions actions;
    actions.copy = [&](const std::set<Uuid>& ids) { calls.push_back("copy " + std::to_string(ids.size())); };
    actions.transpose = [&](const std::set<Uuid>& ids, std::int64_t d) {
        calls.push_back("transpose " + std::to_string(ids.size()) + " " + std::to_string(d));
    };
    actions.removeSelected = [&](const std::set<Uuid>& ids) { calls.push_back("remove " + std::to_string(ids.size())); };
    actions.clearSelection = [&] { calls.push_back("deselect"); };
    actions.pasteHere = [&](std::int64_t s, std::uint8_t p) {
        calls.push_back("paste " + std::to_string(s) + " " + std::to_string(p));
    };
    actions.remove = [&](const Uuid& id) { calls.push_back(id == a.id ? "remove a" : "remove ?"); };
    actions.setLength = [&](const Uuid&, std::int64_t n) { calls.push_back("length " + std::to_string(n)); };

    const QStringList single{"📋 このノートをコピー (C4)", "🗑 このノートを削除", "---", "音の長さを1マスにする",
                             "音の長さを2マスにする", "音の長さを3マスにする", "音の長さを4マスにする"};
    // Alone, or selected alone, or one of a selection it is not part of: no selection section.
    EXPECT_EQ(test::menuTitles(me::noteMenu(a, {}, std::nullopt, actions)), single);
    EXPECT_EQ(test::menuTitles(me::noteMenu(a, {a.id}, std::nullopt, actions)), single);
    EXPECT_EQ(test::menuTitles(me::noteMenu(a, {b.id, Uuid::random()}, std::nullopt, actions)), single);

    const CopiedGuitar2Notes copied(1, 8, {note(0, 60)}, 0, 60);
    const MenuItems items = me::noteMenu(a, {a.id, b.id}, copied, actions);
    const QStringList titles = test::menuTitles(items);
    // Both removes are flagged destructive: the selection's first, then the single note's.
    EXPECT_EQ(test::destructiveTitles(items), (QStringList{"🗑 選択中の 2 個を削除", "🗑 このノートを削除"}));
    EXPECT_EQ(titles.mid(0, 9),
              (QStringList{"選択中の 2 個のノート", "📋 選択中の 2 個をコピー", "⬆ 選択ノートを +1 半音上げる",
                           "⬇ 選択ノートを -1 半音下げる", "⬆ 選択ノートを +1 オクターブ上げる",
                           "⬇ 選択ノートを -1 オクターブ下げる", "🗑 選択中の 2 個を削除", "選択を解除", "---"}));
    // The entry after the copy-paste heading pastes at the clicked note's position.
    EXPECT_EQ(titles[10], "📥 コピー中 (" + QString::fromStdString(copied.summaryLabel()) + ") をこの位置へペースト");
    for (const MenuItem& item : items)
        if (item.action)
            item.action();
    // Fired in menu order: the selection's six actions and deselect, then the note's copy, the
    // paste at a's step 6 and pitch 60, its removal, and lengths 1 to 4.
    EXPECT_EQ(calls, (std::vector<std::string>{"copy 2", "transpose 2 1", "transpose 2 -1", "transpose 2 12",
                                               "transpose 2 -12", "remove 2", "deselect", "copy 1", "paste 6 60",
                                               "remove a", "length 1", "length 2", "length 3", "length 4"}));
}

// ---- Scroll anchor ----

TEST(EditorMelodyScrollAnchorTest, DecisionTable)
{
    const Uuid first = Uuid::random(), second = Uuid::random();
    std::set<std::string> suppress;
    // The same memory and suppress set run through every call, so each expectation depends on the
    // calls before it.
    AnchorMemory memory;
    // The first update of a new anchor centres, whatever the trigger.
    EXPECT_EQ(anchorUpdate(memory, first, 60, false, suppress, "inline"), AnchorAction::attachAndCentre);
    // Same trigger, same target: nothing while registered, a new registration when not.
    EXPECT_EQ(anchorUpdate(memory, first, 60, true, suppress, "inline"), AnchorAction::none);
    EXPECT_EQ(anchorUpdate(memory, first, 60, false, suppress, "inline"), AnchorAction::attach);
    // A new trigger with the same target re-centres.
    EXPECT_EQ(anchorUpdate(memory, second, 60, true, suppress, "inline"), AnchorAction::attachAndCentre);
    // A changed target under the same trigger re-centres…
    EXPECT_EQ(anchorUpdate(memory, second, 72, true, suppress, "inline"), AnchorAction::attachAndCentre);
    // …except once after the key was suppressed; the other editor's key does not count.
    suppress = {"inline", "popout"};
    EXPECT_EQ(anchorUpdate(memory, second, 65, true, suppress, "inline"), AnchorAction::recordOnly);
    EXPECT_EQ(suppress, (std::set<std::string>{"popout"}));
    // A recordOnly update still stores the new pitch, so the same pitch next time gives none and
    // 66 re-centres.
    EXPECT_EQ(memory.lastTargetPitch, 65);
    EXPECT_EQ(anchorUpdate(memory, second, 65, true, suppress, "inline"), AnchorAction::none);
    EXPECT_EQ(anchorUpdate(memory, second, 66, true, suppress, "inline"), AnchorAction::attachAndCentre);
    // A new trigger centres even with the key suppressed, and leaves it in the set.
    suppress = {"inline"};
    EXPECT_EQ(anchorUpdate(memory, first, 66, true, suppress, "inline"), AnchorAction::attachAndCentre);
    EXPECT_EQ(suppress, (std::set<std::string>{"inline"}));
}

TEST(EditorMelodyScrollRegistryTest, KeysScrollTheirOwnAreaWithinTheContent)
{
    // The registry is a shared instance, so keys registered here stay across tests; registering
    // again under the same key replaces the area.
    EditorMelodyScrollRegistry& registry = EditorMelodyScrollRegistry::shared();
    QScrollArea inlineArea, popoutArea;
    for (QScrollArea* area : {&inlineArea, &popoutArea}) {
        // After setWidget the area owns the content; 690 pt of content in a 200 pt area gives a
        // positive maximum scroll.
        auto* content = new QWidget;
        content->setFixedSize(100, 690);
        area->setWidget(content);
        area->resize(120, 200);
        area->show();
    }
    registry.registerScrollArea("inline", &inlineArea);
    registry.registerScrollArea("popout", &popoutArea);
    const double maxTop = inlineArea.verticalScrollBar()->maximum();
    ASSERT_GT(maxTop, 0);

    // scrollBy returns the new top after rounding and clamping: 0.0005 → 0, 2.8 → 3; an unknown
    // key returns 0.
    EXPECT_EQ(registry.scrollBy("inline", -4.5), 0); // at the top, upwards: unchanged
    EXPECT_EQ(registry.scrollBy("inline", 0.0005), 0);
    EXPECT_EQ(registry.scrollBy("inline", 2.8), 3);
    EXPECT_EQ(registry.currentTopY("inline"), 3);
    EXPECT_EQ(registry.currentTopY("popout"), 0);
    EXPECT_EQ(registry.scrollBy("inline", 10000), maxTop);
    EXPECT_EQ(registry.scrollBy("inline", 9.5), maxTop); // at the bottom, downwards: unchanged
    EXPECT_EQ(registry.scrollBy("unknown", 9.5), 0);

    // The pointer near the lower edge of the visible area scrolls down, in the middle not at all.
    QWidget* viewport = popoutArea.viewport();
    QCursor::setPos(viewport->mapToGlobal(QPoint(50, viewport->height() / 2)));
    EXPECT_EQ(registry.edgeScrollDeltaY("popout"), 0);
    QCursor::setPos(viewport->mapToGlobal(QPoint(50, viewport->height() - 1)));
    // Some platforms ignore QCursor::setPos, so the edge check runs only when the pointer really
    // moved there.
    if (QCursor::pos() == viewport->mapToGlobal(QPoint(50, viewport->height() - 1))) {
        EXPECT_GT(registry.edgeScrollDeltaY("popout"), 1.7);
    }

    // An area that went away counts as none.
    {
        QScrollArea gone;
        // The area is destroyed at the end of the block, and the registry must then report no view
        // and a top of 0 for its key.
        registry.registerScrollArea("inline", &gone);
    }
    EXPECT_EQ(registry.scrollView("inline"), nullptr);
    EXPECT_EQ(registry.currentTopY("inline"), 0);
}

} // namespace
} // namespace quillaro
