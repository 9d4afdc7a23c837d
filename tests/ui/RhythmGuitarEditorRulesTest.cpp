// The pure rules of the rhythm-guitar pattern editor: the pitch each role
// takes from the fretboard's chord, where its auditions go, its badges and
// its pattern-library menu.

#include "core/RhythmGuitarNote.h"
#include "model/NoteAuditions.h"
#include "ui/MenuTestSupport.h"
#include "ui/Palette.h"
#include "ui/editors/RhythmGuitarEditorRules.h"

#include <gtest/gtest.h>

namespace quillaro {
namespace {

namespace re = rhythmeditor;

// ---- Pitch assignment ----

struct AssignmentCase {
    // Label that each failing expectation prints, so the failing case can be told apart.
    const char* what;
    // MIDI note numbers in the order given; per the last case, only the first six are read.
    std::vector<std::uint8_t> sounding;
    // Expected texts in role order: bass low, bass high, chord low, chord high. A role with no
    // pitch shows the placeholder text used in the first case.
    re::RolePitchTexts texts; // BL, BH, CL, CH
};

// Traced on the sharps case: the sixth-and-later value 30 is dropped, leaving 61 63 66 68 70 73.
// Bass low takes the lowest (61, C#) and bass high the next (63, D#). Chord high takes the three
// highest, highest first (73 70 68). Chord low takes the three below the top (70 68 66). With one
// note only the chord roles get it; with three, both bass roles share the lowest.
TEST(RhythmGuitarAssignmentTest, EachRoleNamesThePitchClassesItTakesFromTheChord)
{
    // Builds the expected four texts from UTF-8 literals, keeping the case table short.
    const auto t = [](const char* bl, const char* bh, const char* cl, const char* ch) {
        return re::RolePitchTexts{QString::fromUtf8(bl), QString::fromUtf8(bh), QString::fromUtf8(cl),
                                  QString::fromUtf8(ch)};
    };
    const std::vector<AssignmentCase> cases{
        {"no string sounds", {}, t("なし", "なし", "なし", "なし")},
        {"one note: both chord roles, no bass", {60}, t("なし", "なし", "C", "C")},
        {"three notes: two highest chord, lowest bass", {48, 55, 64}, t("C", "C", "E, G", "E, G")},
        {"an octave apart shows the name twice", {40, 52, 64}, t("E", "E", "E, E", "E, E")},
        {"six strings (E major), given in string order", {40, 47, 52, 56, 59, 64}, t("E", "B", "B, G#, E", "E, B, G#")},
        {"sharps only, above the sixth ignored", {61, 63, 66, 68, 70, 73, 30}, t("C#", "D#", "A#, G#, F#", "C#, A#, G#")},
    };
    // Expects each case on its own, so one wrong case does not hide the others.
    for (const AssignmentCase& c : cases)
        EXPECT_EQ(re::rolePitchTexts(c.sounding), c.texts) << c.what;
}

TEST(RhythmGuitarAssignmentTest, LabelTooltipAndListTitleCarryTheChordAndTheFourTexts)
{
    // The C triad from the table above; the summary and tooltip below both read these same texts.
    const re::RolePitchTexts texts = re::rolePitchTexts({48, 55, 64});
    EXPECT_EQ(re::assignmentTitle(QStringLiteral("C")), QStringLiteral("割り当て (C):"));
    EXPECT_EQ(re::assignmentSummary(texts), QStringLiteral("ベース低:C ベース高:C 和音低:E, G 和音高:E, G"));
    // The tooltip repeats the title line, then pairs the two bass roles and the two chord roles,
    // one pair per line, then ends with a click hint.
    EXPECT_EQ(re::assignmentTooltip(QStringLiteral("C"), texts),
              QStringLiteral("割り当て (C):\nベース低: C / ベース高: C\n和音低: E, G / 和音高: E, G\n"
                             "（クリックで一覧ポップアップ表示）"));
    EXPECT_EQ(re::assignmentListTitle(QStringLiteral("Am7")), QStringLiteral("割り当て一覧 (Am7)"));

    // No sounding strings, so every role falls back to the placeholder.
    const re::RolePitchTexts silent = re::rolePitchTexts({});
    EXPECT_EQ(re::assignmentSummary(silent), QStringLiteral("ベース低:なし ベース高:なし 和音低:なし 和音高:なし"));
    // Five occurrences: one from the chord name given to the title and one from each of the four
    // roles.
    EXPECT_EQ(re::assignmentTooltip(QStringLiteral("なし"), silent).count(QStringLiteral("なし")), 5);
}

// The rhythm track is the third one, at index 2. With fewer than three tracks the first is used,
// and with none the address is channel 1, port 1.
TEST(RhythmGuitarAssignmentTest, AuditionGoesToTheRhythmTrackElseTheFirstElseChannelOnePortOne)
{
    // Only the channel and port matter here; the other constructor arguments are fixed filler.
    const auto track = [](std::uint8_t channel, std::int64_t port) {
        return Track(Uuid::random(), "t", channel, port, false, InternalInstrument::gutGuitar, 0.85f, std::nullopt,
                     "#FFFFFF", "");
    };
    const auto address = [](const std::vector<Track>& tracks) {
        const noteaudition::RhythmAddress a = noteaudition::rhythmAddress(tracks);
        // The channel is widened to int so the pair compares and prints as a number, not a
        // character.
        return std::make_pair(int(a.channel), a.port);
    };
    EXPECT_EQ(address({}), std::make_pair(1, 1));
    // Two tracks, no third: falls back to the first track's 5/2.
    EXPECT_EQ(address({track(5, 2), track(6, 3)}), std::make_pair(5, 2));
    // Four tracks: the third track's 7/1 wins over the first.
    EXPECT_EQ(address({track(5, 2), track(6, 3), track(7, 1), track(10, 3)}), std::make_pair(7, 1));
    // A stored channel outside 1…16 is brought into range.
    EXPECT_EQ(address({track(0, 1), track(0, 1), track(40, 2)}), std::make_pair(16, 2));
}

// ---- Header ----

TEST(RhythmGuitarHeaderTest, UnsyncedAuditionTooltipNamesTheFretboardChord)
{
    // The chord name is placed inside the fixed sentence unchanged.
    EXPECT_EQ(re::unsyncedAuditionTooltip(QStringLiteral("G7")),
              QStringLiteral("左側の指板コード（G7）を適用してこのリズムパターンをループ試聴"));
}

// ---- Badges ----

TEST(RhythmGuitarBadgeTest, LibraryBadgeTurnsYellowWhileTheDefaultIsShown)
{
    // The current name equals the default name, so the badge shows the default's star.
    const Chip shown = re::libraryChip("8ビート", "8ビート");
    // Exactly three parts: icon, name, chevron; later indexes rely on this.
    ASSERT_EQ(shown.label.parts.size(), 3u);
    EXPECT_EQ(shown.label.parts[0].symbol, "star.fill");
    EXPECT_EQ(shown.label.parts[0].color, colors::yellow());
    EXPECT_EQ(shown.label.parts[1].text, QStringLiteral("8ビート"));
    EXPECT_EQ(shown.label.parts[2].symbol, "chevron.down");
    EXPECT_EQ(shown.label.color, colors::orange());
    EXPECT_EQ(shown.style.outline, colors::yellow(0.55));
    EXPECT_EQ(shown.style.outlineWidth, 1);

    // The trailing edited mark makes the names differ, so the plain list icon and orange outline
    // are used.
    const Chip other = re::libraryChip("8ビート*", "8ビート");
    EXPECT_EQ(other.label.parts[0].symbol, "music.note.list");
    // No colour of its own, so the part takes the label's colour.
    EXPECT_FALSE(other.label.parts[0].color.has_value()); // the badge's orange
    EXPECT_EQ(other.style.outline, colors::orange(0.35));
    // Only the icon and outline depend on the default; the fill does not.
    EXPECT_EQ(other.style.fill, shown.style.fill);
}

// A divisor of 1 or less counts as a whole measure: yellow text on a faint yellow fill. Larger
// divisors give black text on solid yellow.
TEST(RhythmGuitarBadgeTest, WidthAndStepBadgesForOddDivisorsAndCounts)
{
    struct WidthCase {
        std::int64_t divisor;
        // The badge text comes from this label, not from the divisor. Divisor 7 with label "1/5"
        // shows "1/5".
        const char* label; // as the model gives it
        const char* text;
        bool whole;
    };
    // The divisor -1 and 0 cases show that out-of-range values still take the whole-measure style.
    for (const WidthCase& c : {WidthCase{-1, "1", "幅:1", true}, WidthCase{0, "1", "幅:1", true},
                               WidthCase{1, "1", "幅:1", true}, WidthCase{2, "1/2", "幅:1/2", false},
                               WidthCase{7, "1/5", "幅:1/5", false}}) {
        const Chip chip = re::widthChip(c.divisor, c.label);
        EXPECT_EQ(chip.label.parts.front().text, QString::fromUtf8(c.text)) << c.divisor;
        EXPECT_EQ(chip.label.color, c.whole ? colors::yellow() : colors::black()) << c.divisor;
        EXPECT_EQ(chip.style.fill, c.whole ? colors::yellow(0.15) : colors::yellow()) << c.divisor;
        EXPECT_EQ(chip.style.outlineWidth, 0) << c.divisor;
    }

    struct StepCase {
        std::int64_t stored;
        const char* text;
    };
    // The stored count is clamped to 2…32: 1 and -3 show 2, and 40 shows 32. Values inside the
    // range, such as 7, pass unchanged.
    for (const StepCase& c : {StepCase{1, "2等分"}, StepCase{7, "7等分"}, StepCase{16, "16等分"}, StepCase{40, "32等分"},
                              StepCase{-3, "2等分"}})
        EXPECT_EQ(re::subdivisionChip(c.stored).label.parts.front().text, QString::fromUtf8(c.text)) << c.stored;
}

// ---- Library menu ----

SavedRhythmGuitarPattern pattern(std::string name)
{
    // Each call draws a fresh id, so repeated names still give separate library entries.
    return SavedRhythmGuitarPattern(Uuid::random(), std::move(name), 8, {});
}

// Searches only the top level and returns the first title match. The pointer points into items and
// stays valid only while items lives.
const MenuItem* findItem(const MenuItems& items, const QString& title)
{
    for (const MenuItem& item : items)
        if (item.title == title)
            return &item;
    return nullptr;
}

// What the library menu's actions were called with.
struct Calls {
    // The actions append here in call order, so one comparison checks both which actions ran and
    // in what order.
    QStringList log;
    // Every lambda captures this, so the Calls object must outlive any menu built from these
    // actions.
    re::LibraryMenuActions actions()
    {
        re::LibraryMenuActions a;
        a.load = [this](const SavedRhythmGuitarPattern& p) { log << "load " + QString::fromStdString(p.name); };
        a.applyToAll = [this] { log << "all"; };
        a.applyToMeasure = [this](std::int64_t i) { log << QStringLiteral("measure %1").arg(i); };
        a.setEditorAsDefault = [this] { log << "editor default"; };
        a.chooseDefault = [this](const SavedRhythmGuitarPattern& p) { log << "default " + QString::fromStdString(p.name); };
        a.clear = [this] { log << "clear"; };
        a.saveToFile = [this] { log << "save"; };
        a.openFile = [this] { log << "open"; };
        a.revealFolder = [this] { log << "reveal"; };
        // The id is ignored; only that a removal ran is logged.
        a.remove = [this](const Uuid&) { log << "remove"; };
        return a;
    }
};

// An empty library drops the load rows, the saved-default submenu and the delete section. An empty
// measure list drops the per-measure submenu.
TEST(RhythmGuitarLibraryMenuTest, EmptyLibraryAndEmptySongLeaveOutTheirSubmenus)
{
    Calls calls;
    // The current name matches no saved pattern, which is harmless with an empty library.
    const MenuItems items = re::libraryMenu({}, "カスタム (8等分)", "8ビート", {}, calls.actions());
    EXPECT_EQ(test::menuTitles(items),
              (QStringList{"試聴エディターに読み込む（タイムライン未反映）", "---", "タイムライン（リズム和音）へ適用",
                           "⚡ 全小節に一括適用", "---", "既定設定・編集（現在: 8ビート）",
                           "⭐ このパターンを既定（デフォルト）に設定", "🧹 エディターをクリア（無音）", "---", "ファイル",
                           "💾 名前をつけて保存...", "📂 ファイルを開く...", "📁 保存先フォルダをファイルマネージャで開く"}));
    for (const MenuItem& item : items)
        EXPECT_TRUE(item.enabled) << item.title.toStdString();
}

// Each chosen entry must trigger exactly one action, checked against the log at the end.
TEST(RhythmGuitarLibraryMenuTest, FullMenuRunsOneOperationPerItem)
{
    Calls calls;
    const std::vector<SavedRhythmGuitarPattern> library{pattern("8ビート"), pattern("16ビート")};
    // The middle measure's chord is empty, and its title below shows empty brackets rather than
    // skipping the measure.
    const MenuItems items = re::libraryMenu(library, "16ビート", "8ビート", {"C", "", "Am"}, calls.actions());
    EXPECT_EQ(test::menuTitles(items),
              (QStringList{"試聴エディターに読み込む（タイムライン未反映）", "8ビート (既定)", "16ビート", "---",
                           "タイムライン（リズム和音）へ適用", "⚡ 全小節に一括適用", "📍 指定した小節に適用...", "---",
                           "既定設定・編集（現在: 8ビート）", "⭐ このパターンを既定（デフォルト）に設定",
                           "⭐ 保存済みパターンから既定を選ぶ", "🧹 エディターをクリア（無音）", "---", "ファイル",
                           "💾 名前をつけて保存...", "📂 ファイルを開く...", "📁 保存先フォルダをファイルマネージャで開く", "---",
                           "🗑 パターンを削除"}));
    // Only entries nested in the delete submenu are destructive; the top-level items are not.
    EXPECT_EQ(test::destructiveTitles(items), (QStringList{"「8ビート」を削除", "「16ビート」を削除"}))
        << "only the deletions, in red";

    const MenuItem* measures = findItem(items, QStringLiteral("📍 指定した小節に適用..."));
    ASSERT_NE(measures, nullptr);
    EXPECT_EQ(test::menuTitles(measures->children),
              (QStringList{"小節 1（C）に適用", "小節 2（）に適用", "小節 3（Am）に適用"}));
    const MenuItem* defaults = findItem(items, QStringLiteral("⭐ 保存済みパターンから既定を選ぶ"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(test::menuTitles(defaults->children), (QStringList{"8ビート", "16ビート"}));
    // Inside the choose-default submenu, the star marks the current default.
    EXPECT_EQ(defaults->children[0].symbol, "star.fill");
    EXPECT_EQ(defaults->children[1].symbol, "");
    const MenuItem* removals = findItem(items, QStringLiteral("🗑 パターンを削除"));
    ASSERT_NE(removals, nullptr);
    EXPECT_EQ(test::menuTitles(removals->children), (QStringList{"「8ビート」を削除", "「16ビート」を削除"}));

    for (const QString& title :
         {"8ビート (既定)", "⚡ 全小節に一括適用", "⭐ このパターンを既定（デフォルト）に設定", "🧹 エディターをクリア（無音）",
          "💾 名前をつけて保存...", "📂 ファイルを開く...", "📁 保存先フォルダをファイルマネージャで開く"})
        test::chooseMenuEntry(items, title);
    // The third measure is reported to the action as index 2, so measure indexes are zero-based.
    test::chooseMenuEntry(measures->children, QStringLiteral("小節 3（Am）に適用"));
    test::chooseMenuEntry(defaults->children, QStringLiteral("16ビート"));
    test::chooseMenuEntry(removals->children, QStringLiteral("「8ビート」を削除"));
    // The default row carries a suffix in its title, yet loading logs the bare pattern name.
    EXPECT_EQ(calls.log, (QStringList{"load 8ビート", "all", "editor default", "clear", "save", "open", "reveal",
                                      "measure 2", "default 16ビート", "remove"}));
}

struct MarkCase {
    const char* what;
    std::vector<const char*> names;
    const char* current;
    const char* defaultName;
    // Expected load rows in order, as title and icon; an empty icon means no mark.
    std::vector<std::pair<const char*, std::string>> rows; // title, symbol
};

// The current pattern gets a checkmark. The default gets a title suffix and a star, and the
// checkmark replaces the star when both apply. Duplicate names are all marked alike. A default
// that names no pattern marks nothing.
TEST(RhythmGuitarLibraryMenuTest, LoadRowsMarkTheCurrentAndTheDefaultPattern)
{
    const std::vector<MarkCase> cases{
        {"current only", {"A", "B"}, "A", "Z", {{"A", "checkmark"}, {"B", ""}}},
        {"default only", {"A", "B"}, "カスタム (8等分)", "B", {{"A", ""}, {"B (既定)", "star.fill"}}},
        {"current and default apart", {"A", "B"}, "A", "B", {{"A", "checkmark"}, {"B (既定)", "star.fill"}}},
        {"current is the default", {"A", "B"}, "B", "B", {{"A", ""}, {"B (既定)", "checkmark"}}},
        {"duplicates share the check", {"A", "A", "B"}, "A", "B",
         {{"A", "checkmark"}, {"A", "checkmark"}, {"B (既定)", "star.fill"}}},
        {"duplicates share the star", {"A", "B", "B"}, "A", "B",
         {{"A", "checkmark"}, {"B (既定)", "star.fill"}, {"B (既定)", "star.fill"}}},
        {"default names no pattern", {"A", "B"}, "A*", "消えた既定", {{"A", ""}, {"B", ""}}},
    };
    for (const MarkCase& c : cases) {
        std::vector<SavedRhythmGuitarPattern> library;
        for (const char* name : c.names)
            library.push_back(pattern(name));
        Calls calls;
        const MenuItems items = re::libraryMenu(library, c.current, c.defaultName, {}, calls.actions());
        // Strictly greater, because the section title comes before the rows.
        ASSERT_GT(items.size(), c.rows.size()) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // Load rows start at index 1, after the section title at index 0.
            EXPECT_EQ(items[i + 1].title, QString::fromUtf8(c.rows[i].first)) << c.what << " row " << i;
            EXPECT_EQ(items[i + 1].symbol, c.rows[i].second) << c.what << " row " << i;
        }
        // A separator must come right after the last load row.
        EXPECT_EQ(items[c.rows.size() + 1].kind, MenuItem::Kind::separator) << c.what;
        // The settings section title still shows the default name, even when it matches no saved
        // pattern. The dereference assumes findItem finds it.
        EXPECT_EQ(findItem(items, QStringLiteral("既定設定・編集（現在: ") + QString::fromUtf8(c.defaultName) + "）")
                      ->kind,
                  MenuItem::Kind::section)
            << c.what;
    }
}

} // namespace
} // namespace quillaro
