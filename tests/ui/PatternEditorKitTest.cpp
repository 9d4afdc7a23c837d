// The pure rules the step-pattern editors share: the audition button's five
// states, the metronome's dot, the preview level's icon and percentage, the
// width chip and menu, the sounding step's highlight and the pattern-library
// menu with its marks.

#include "support/CaseName.h"
#include "ui/MenuTestSupport.h"
#include "ui/Palette.h"
#include "ui/cells/StepGrid.h"
#include "ui/editors/PatternEditorKit.h"

#include <gtest/gtest.h>

namespace quillaro {
namespace {

namespace pe = patterneditor;
using test::menuTitles;

// One audition row: preview playing, sync with the timeline and the audition flag, with the
// expected look (symbol, label and three colours) and tooltip.
struct AuditionCase {
    std::string name;
    bool playing, sync, audition;
    pe::AuditionButtonLook look;
    QString tooltip;
};

// Passed to auditionTooltip as the unsynced text, so the unsynced rows expect it back unchanged.
const QString unsynced = QStringLiteral("選択中の内蔵音源（パンデイロ）でこのパーカッションパターンをループ試聴");
const QString syncedOn = QStringLiteral("同期中 ON：タイムライン側でパーカッションを再生します（クリックでミュート）");
const QString syncedOff = QStringLiteral("同期中 OFF：試聴未押下のためタイムライン側はミュート扱いです（クリックでON）");

class AuditionButtonTest : public ::testing::TestWithParam<AuditionCase> {};

TEST_P(AuditionButtonTest, LookAndTooltipFollowPreviewSyncAndFlag)
{
    const AuditionCase& c = GetParam();
    EXPECT_EQ(pe::auditionButtonLook(c.playing, c.sync, c.audition), c.look);
    EXPECT_EQ(pe::auditionTooltip(c.sync, c.audition, QStringLiteral("パーカッション"), unsynced), c.tooltip);
    // Every state's chip, the muted one included, has outline width 1 and corner radius 5.
    const Chip chip = pe::auditionButtonChip(c.look);
    EXPECT_EQ(chip.style.outlineWidth, 1) << "every state is outlined";
    EXPECT_EQ(chip.style.cornerRadius, 5);
}

// While playing, sync alone picks the label: 試聴中 when synced, 停止 otherwise, whatever the flag.
// Stopped and unsynced always shows play in green. Stopped and synced follows the flag: the
// speaker in cyan when on, the dimmed slashed speaker when off.
INSTANTIATE_TEST_SUITE_P(
    States, AuditionButtonTest,
    ::testing::Values(
        AuditionCase{"PlayingSyncedFlagOn", true, true, true,
                     {"stop.fill", "試聴中", colors::white(), colors::red(0.85), colors::red()}, syncedOn},
        AuditionCase{"PlayingSyncedFlagOff", true, true, false,
                     {"stop.fill", "試聴中", colors::white(), colors::red(0.85), colors::red()}, syncedOff},
        AuditionCase{"PlayingUnsynced", true, false, true,
                     {"stop.fill", "停止", colors::white(), colors::red(0.85), colors::red()}, unsynced},
        AuditionCase{"StoppedUnsyncedFlagOff", false, false, false,
                     {"play.fill", "試聴", colors::white(), colors::green(0.75), colors::green()}, unsynced},
        AuditionCase{"StoppedUnsyncedFlagOn", false, false, true,
                     {"play.fill", "試聴", colors::white(), colors::green(0.75), colors::green()}, unsynced},
        AuditionCase{"StoppedSyncedFlagOn", false, true, true,
                     {"speaker.wave.2.fill", "試聴ON", colors::black(), colors::cyan(0.88), colors::cyan()}, syncedOn},
        AuditionCase{"StoppedSyncedFlagOff", false, true, false,
                     {"speaker.slash.fill", "ミュート", colors::white(0.55), colors::white(0.1), colors::red(0.55)},
                     syncedOff}),
    test::CaseName());

TEST(PatternEditorKitTest, MetronomeDotOnlyWhilePlayingWithTheMetronomeOn)
{
    struct Case {
        bool on, playing;
        std::int64_t quarter;
        std::optional<QColor> dot;
    };
    // A dot only when both on and playing; quarter 0 is orange, any other quarter cyan.
    const Case cases[] = {
        {true, true, 0, colors::orange()},  {true, true, 1, colors::cyan()},  {true, true, 3, colors::cyan()},
        {true, false, 0, std::nullopt},     {false, true, 0, std::nullopt},   {false, false, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pe::metronomeDot(c.on, c.playing, c.quarter), c.dot)
            << c.on << c.playing << " quarter " << c.quarter;
        const Chip chip = pe::metronomeChip(c.on, c.dot);
        // The chip's label has a third part exactly when there is a dot.
        EXPECT_EQ(chip.label.parts.size(), c.dot ? 3u : 2u);
        // The label colour follows the on switch only, whether or not playing.
        EXPECT_EQ(chip.label.color, c.on ? colors::cyan() : colors::secondaryLabel());
    }
    EXPECT_EQ(pe::metronomeTooltip(true), "メトロノーム ON（クリックでOFF）");
    EXPECT_EQ(pe::metronomeTooltip(false), "メトロノーム OFF（クリックでON）");
}

TEST(PatternEditorKitTest, PreviewLevelIconAndPercentInSinglePrecision)
{
    struct Case {
        float volume;
        const char* symbol;
        int percent;
    };
    // Percentages round half up in single precision: 0.125 gives 13, 0.855 gives 86, 0.854 gives
    // 85, 0.995 gives 100. 0.005 already reads 1% while its icon is still muted; 0.006 switches to
    // the speaker.
    const Case cases[] = {
        {0.0f, "speaker.slash.fill", 0},     {0.004f, "speaker.slash.fill", 0},
        {0.005f, "speaker.slash.fill", 1},   {0.006f, "speaker.wave.2.fill", 1},
        {0.125f, "speaker.wave.2.fill", 13}, {0.85f, "speaker.wave.2.fill", 85},
        {0.854f, "speaker.wave.2.fill", 85}, {0.855f, "speaker.wave.2.fill", 86},
        {0.995f, "speaker.wave.2.fill", 100}, {1.0f, "speaker.wave.2.fill", 100},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(pe::previewLevelSymbol(c.volume), c.symbol) << c.volume;
        EXPECT_EQ(pe::previewLevelPercent(c.volume), c.percent) << c.volume;
    }
}

TEST(PatternEditorKitTest, SelectionChipCountsTheLiveSelection)
{
    // The chip reads the count followed by 選択✕ on a yellow fill.
    const Chip chip = pe::selectionChip(3);
    ASSERT_EQ(chip.label.parts.size(), 1u);
    EXPECT_EQ(chip.label.parts[0].text, "3選択✕");
    EXPECT_EQ(chip.style.fill, colors::yellow());
    EXPECT_EQ(pe::selectionChipTooltip(12), "選択中の 12 個のノート（クリックで選択解除）");
}

TEST(PatternEditorKitTest, WidthChipAndMenuClampTheDivisor)
{
    struct Case {
        std::int64_t divisor;
        QColor text, fill;
        QString checked;
    };
    // Divisors 0 and 1 both mean the whole measure, yellow text on a fill at the given 0.16
    // opacity; from 2 on, black on solid yellow. 6 checks the 1/5 entry, so the divisor is clamped
    // to 5.
    const Case cases[] = {
        {0, colors::yellow(), colors::yellow(0.16), "1小節 (標準・4拍)"},
        {1, colors::yellow(), colors::yellow(0.16), "1小節 (標準・4拍)"},
        {2, colors::black(), colors::yellow(), "1/2小節 (前半1/2のみ有効)"},
        {6, colors::black(), colors::yellow(), "1/5小節 (前半1/5のみ有効)"},
    };
    for (const Case& c : cases) {
        const pe::WidthChipColors look = pe::widthChipColors(c.divisor, 0.16);
        EXPECT_EQ(look.text, c.text) << c.divisor;
        EXPECT_EQ(look.fill, c.fill) << c.divisor;
        const MenuItems menu = pe::lengthDivisorMenu(pe::editorWidthSection, c.divisor, {});
        // A section header plus five widths; without a section the menu has the five widths only.
        ASSERT_EQ(menu.size(), 6u);
        EXPECT_EQ(menu[0].kind, MenuItem::Kind::section);
        QStringList checked;
        for (const MenuItem& item : menu)
            if (item.symbol == "checkmark")
                checked << item.title;
        EXPECT_EQ(checked, QStringList{c.checked}) << c.divisor;
    }
    std::vector<std::int64_t> chosen;
    // With neither a section nor a current width, no entry is checked, and each entry hands its
    // divisor, 1 through 5 in order, to the callback.
    const MenuItems plain = pe::lengthDivisorMenu(std::nullopt, std::nullopt, [&](std::int64_t d) { chosen.push_back(d); });
    ASSERT_EQ(plain.size(), 5u);
    for (const MenuItem& item : plain) {
        EXPECT_TRUE(item.symbol.empty()) << "no check without a current width";
        item.action();
    }
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(PatternEditorKitTest, StepCountMenuOffersNineUnmarkedCounts)
{
    std::vector<std::int64_t> chosen;
    const MenuItems menu = pe::stepCountMenu(QStringLiteral("エディターの等分数（独立ポリリズム）"),
                                             [&](std::int64_t n) { chosen.push_back(n); });
    // The section title comes first, then nine counts from 4 to 20.
    EXPECT_EQ(menuTitles(menu), (QStringList{"エディターの等分数（独立ポリリズム）", "4等分", "5等分", "6等分", "8等分",
                                             "10等分", "12等分", "15等分", "16等分", "20等分"}));
    for (const MenuItem& item : menu)
        if (item.action) {
            EXPECT_TRUE(item.symbol.empty());
            item.action();
        }
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{4, 5, 6, 8, 10, 12, 15, 16, 20}));
}

TEST(PatternEditorKitTest, SoundingStepIsLitOnlyWithinTheGridWhilePlaying)
{
    struct Case {
        bool playing;
        std::int64_t step;
        int steps;
        std::optional<int> lit;
    };
    // A step is lit only while playing and within 0 <= step < steps: 12 of 12 and -1 get nothing,
    // and 4 of 5 is lit.
    const Case cases[] = {{true, 0, 12, 0},   {true, 11, 12, 11}, {true, 12, 12, std::nullopt},
                          {true, -1, 12, std::nullopt}, {false, 3, 12, std::nullopt}, {true, 4, 5, 4}};
    for (const Case& c : cases) {
        const auto lit = activeStepHighlight(c.playing, c.step, c.steps, colors::green(0.28), colors::green(0.7));
        EXPECT_EQ(lit ? std::optional(lit->step) : std::nullopt, c.lit) << c.playing << " " << c.step << "/" << c.steps;
    }
}

struct RowCase {
    std::string name;
    std::string current, defaultName;
    QString title;
    std::string symbol;
};

class LibraryRowTest : public ::testing::TestWithParam<RowCase> {};

// Name equal to current gives the checkmark; name equal to the default adds " (既定)" to the title
// and a star; when both match, the title keeps the suffix but the symbol is the checkmark.
// Comparisons are exact, so a trailing star or space matches neither.
TEST_P(LibraryRowTest, MarksComeFromTwoExactComparisons)
{
    const RowCase& c = GetParam();
    const MenuItem row = pe::libraryRow("サンバ", QStringLiteral(" [パンデイロ]"), c.current, c.defaultName, [] {});
    EXPECT_EQ(row.title, c.title);
    EXPECT_EQ(row.symbol, c.symbol);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, LibraryRowTest,
    ::testing::Values(RowCase{"Plain", "ボサ", "ボサ", "サンバ [パンデイロ]", ""},
                      RowCase{"Current", "サンバ", "ボサ", "サンバ [パンデイロ]", "checkmark"},
                      RowCase{"Default", "ボサ", "サンバ", "サンバ [パンデイロ] (既定)", "star.fill"},
                      RowCase{"CurrentAndDefault", "サンバ", "サンバ", "サンバ [パンデイロ] (既定)", "checkmark"},
                      RowCase{"StarredNameIsNotTheName", "サンバ*", "サンバ ", "サンバ [パンデイロ]", ""}),
    test::CaseName());

// Every row is built with current and default both "A", so each row named A is checked and
// suffixed.
pe::PatternLibraryMenu sampleMenu(std::vector<std::string> patterns, std::vector<std::string> chords,
                                  std::vector<std::string>* applied = nullptr)
{
    pe::PatternLibraryMenu menu;
    for (const std::string& name : patterns)
        menu.loadRows.push_back(pe::libraryRow(name, {}, "A", "A", [] {}));
    menu.applySection = QStringLiteral("タイムライン（パーカッション）へ適用");
    menu.measureChordNames = std::move(chords);
    // Captures the pointer by value and records each applied measure index as text only when a
    // vector was given.
    menu.applyToMeasure = [applied](std::int64_t i) {
        if (applied)
            applied->push_back(std::to_string(i));
    };
    menu.defaultName = "A";
    return menu;
}

TEST(PatternEditorKitTest, LibraryMenuSectionsWithAnEmptyLibraryAndNoMeasures)
{
    const MenuItems menu = pe::patternLibraryMenu(sampleMenu({}, {}));
    // With no rows and no measures, neither load rows nor a per-measure apply submenu appear, yet
    // the whole-timeline apply entry remains.
    EXPECT_EQ(menuTitles(menu),
              (QStringList{"試聴エディターに読み込む（タイムライン未反映）", "---",
                           "タイムライン（パーカッション）へ適用", "⚡ 全小節に一括適用", "---", "既定設定・編集（現在: A）",
                           "⭐ このパターンを既定（デフォルト）に設定", "🧹 エディターをクリア（無音）", "---", "ファイル",
                           "💾 名前をつけて保存...", "📂 ファイルを開く...", "📁 保存先フォルダをファイルマネージャで開く"}));
    // Every entry of this menu is enabled.
    for (const MenuItem& item : menu)
        EXPECT_TRUE(item.enabled) << item.title.toStdString();
}

TEST(PatternEditorKitTest, LibraryMenuListsDuplicatesAndOneApplyEntryPerMeasure)
{
    std::vector<std::string> applied;
    const MenuItems menu = pe::patternLibraryMenu(sampleMenu({"A", "B", "A"}, {"C", "", "Am"}, &applied));
    const QStringList titles = menuTitles(menu);
    ASSERT_EQ(titles.mid(0, 4), (QStringList{"試聴エディターに読み込む（タイムライン未反映）", "A (既定)", "B", "A (既定)"}));
    EXPECT_EQ(menu[1].symbol, "checkmark");
    // Two rows named A are both marked, since rows are compared by name alone.
    EXPECT_EQ(menu[3].symbol, "checkmark") << "patterns are told apart by name only";
    const auto submenu = std::find_if(menu.begin(), menu.end(),
                                      [](const MenuItem& i) { return i.title == "📍 指定した小節に適用..."; });
    ASSERT_NE(submenu, menu.end());
    EXPECT_EQ(menuTitles(submenu->children),
              (QStringList{"小節 1（C）に適用", "小節 2（）に適用", "小節 3（Am）に適用"}));
    submenu->children[2].action();
    // The third entry, titled measure 3, applies index 2: titles count from 1, indices from 0.
    EXPECT_EQ(applied, std::vector<std::string>{"2"});
}

TEST(PatternEditorKitTest, LibraryMenuAddsChooseDefaultAndDeleteSubmenusOnlyWithRows)
{
    pe::PatternLibraryMenu menu = sampleMenu({"A"}, {"C"});
    menu.chooseDefaultRows.push_back(MenuItem::makeAction(QStringLiteral("A"), [] {}).withSymbol("star.fill"));
    menu.deleteRows.push_back(MenuItem::makeAction(QStringLiteral("「A」を削除"), [] {}));
    const QStringList titles = menuTitles(pe::patternLibraryMenu(menu));
    // The choose-default submenu comes directly after the set-default entry.
    EXPECT_EQ(titles.indexOf("⭐ 保存済みパターンから既定を選ぶ"),
              titles.indexOf("⭐ このパターンを既定（デフォルト）に設定") + 1);
    // The delete submenu comes last, after a separator.
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{"---", "🗑 パターンを削除"}));
}

} // namespace
} // namespace quillaro
