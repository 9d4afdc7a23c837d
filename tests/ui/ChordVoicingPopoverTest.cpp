// The voicing popover: its state, what its content shows of a list of
// candidates, the content widget (filter, apply, audition marks, footer) and
// the mini chord diagram's fret window.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/MIDIManager.h"
#include "core/ChordVoicingEngine.h"
#include "platform/RecordingMIDIBackend.h"
#include "support/RunMainQueue.h"
#include "support/SilentSoundEngine.h"
#include "ui/ChipButton.h"
#include "model/TimelineModel.h"
#include "ui/cells/Guitar1MeasureCellView.h"
#include "ui/fretboard/ChordCellVoicingPopover.h"
#include "ui/fretboard/ChordVoicingPopover.h"
#include "ui/fretboard/ChordVoicingPopoverContentView.h"
#include "ui/fretboard/ChordVoicingPopoverState.h"
#include "ui/fretboard/MiniFretboardDiagramView.h"
#include "ui/fretboard/VoicingCardGridView.h"
#include "ui/WidgetSnapshot.h"

namespace quillaro {
namespace {

using Frets = std::vector<int>;
// The open C shape, low to high string; -1 is a muted string, shown as x in fret notation such as
// x-3-2-0-1-0.
const Frets cShape{-1, 3, 2, 0, 1, 0};

// Builds a bare candidate whose id joins the first six frets with commas, so {-1,3,2,0,1,0} gets
// id -1,3,2,0,1,0; it reads indexes 0 to 5 without checks, so callers pass at least six frets.
ChordVoicingCandidate candidate(Frets frets)
{
    ChordVoicingCandidate c;
    c.id = std::to_string(frets[0]) + "," + std::to_string(frets[1]) + "," + std::to_string(frets[2]) + ","
         + std::to_string(frets[3]) + "," + std::to_string(frets[4]) + "," + std::to_string(frets[5]);
    c.displayName = "X";
    c.frets = std::move(frets);
    return c;
}

// ---- State ----

TEST(ChordVoicingPopoverStateTest, OpenFillsTheStateThenPresents)
{
    // One row per chord passed to open: the name and frets given, and the base name and notes
    // subtitle the state must derive from them.
    struct Case {
        const char* name;
        std::string chordName;
        Frets frets;
        std::string base;
        std::string subtitle;
    };
    // How the base name is chosen: a numbered name drops its suffix (C_2 gives C), and a
    // fret-notation name stays as is. The unnamed name with frets becomes their fret notation,
    // built from the first six entries only; without frets it keeps the name. The subtitle lists
    // sounding notes for the fret-notation and unnamed rows that have some, while the C_2 row gets
    // none even with frets.
    const Case cases[] = {
        {"numbered name", "C_2", cShape, "C", ""},
        {"fret notation", "x-3-2-0-1-0", cShape, "x-3-2-0-1-0", "構成音: C3 E3 G3 C4 E4"},
        {"unnamed chord", "和音", {3, 2, 0, 0, 0, 3}, "3-2-0-0-0-3", "構成音: G2 B2 D3 G3 B3 G4"},
        {"unnamed, every string muted", "和音", {-1, -1, -1, -1, -1, -1}, "x-x-x-x-x-x", ""},
        {"unnamed without frets", "和音 (C)", {}, "和音 (C)", ""},
        {"more than six frets", "和音", {3, 2, 0, 0, 0, 3, 5, 7}, "3-2-0-0-0-3", "構成音: G2 B2 D3 G3 B3 G4"},
    };
    for (const Case& c : cases) {
        ChordVoicingPopoverState state;
        std::vector<std::string> order;
        // Starts true so the check can only pass if the candidates handler ran and saw the popover
        // still hidden.
        bool presentedWhenCandidatesSet = true;
        auto a = state.candidates.subscribe([&](const auto&) {
            order.push_back("candidates");
            presentedWhenCandidatesSet = state.isPresented.get();
        });
        auto b = state.isPresented.subscribe([&](bool) { order.push_back("presented"); });
        // Both fields are moved off their defaults first, so the checks below prove that open
        // resets the filter to all and clears the audition mark.
        state.filterMode.set(VoicingFilterMode::closed);
        state.auditioningCandidateId.set("x");

        state.open(c.chordName, c.frets);
        EXPECT_EQ(state.targetChordName.get(), c.chordName) << c.name;
        EXPECT_EQ(state.targetBaseName.get(), c.base) << c.name;
        EXPECT_EQ(state.targetNotesSubtitle.get(), c.subtitle) << c.name;
        EXPECT_EQ(state.currentFrets.get(), c.frets) << c.name;
        EXPECT_EQ(state.filterMode.get(), VoicingFilterMode::all) << c.name;
        EXPECT_FALSE(state.auditioningCandidateId.get()) << c.name;
        // open takes its list from the shared voicing engine for the same name and frets.
        EXPECT_EQ(state.candidates.get(), ChordVoicingEngine::shared().candidates(c.chordName, c.frets)) << c.name;
        EXPECT_TRUE(state.isPresented.get()) << c.name;
        // Candidates are published before isPresented turns true, so a listener of isPresented
        // already reads the new list.
        EXPECT_EQ(order, (std::vector<std::string>{"candidates", "presented"})) << c.name;
        EXPECT_FALSE(presentedWhenCandidatesSet) << c.name;
    }
}

// Filtering keeps the set order: a and c have an open (0) string, b and d do not; muted strings
// (-1) do not count as open.
TEST(ChordVoicingPopoverStateTest, FiltersKeepTheOrderOfTheCandidates)
{
    ChordVoicingPopoverState state;
    const Frets a{-1, 3, 2, 0, 1, 0}, b{-1, 3, 5, 5, 5, 3}, c{3, 2, 0, 0, 0, 3}, d{8, 10, 10, 9, 8, 8};
    state.candidates.set({candidate(a), candidate(b), candidate(c), candidate(d)});
    const auto fretsOf = [&] {
        std::vector<Frets> list;
        for (const auto& x : state.filteredCandidates())
            list.push_back(x.frets);
        return list;
    };
    EXPECT_EQ(fretsOf(), (std::vector<Frets>{a, b, c, d}));
    state.filterMode.set(VoicingFilterMode::withOpen);
    EXPECT_EQ(fretsOf(), (std::vector<Frets>{a, c}));
    state.filterMode.set(VoicingFilterMode::closed);
    EXPECT_EQ(fretsOf(), (std::vector<Frets>{b, d}));
    // With only b left, the open-string filter yields an empty list rather than falling back to
    // all candidates.
    state.candidates.set({candidate(b)});
    state.filterMode.set(VoicingFilterMode::withOpen);
    EXPECT_TRUE(fretsOf().empty());

    state.isPresented.set(true);
    state.auditioningCandidateId.set("b");
    // close hides the popover and clears the audition mark; the filter mode survives, unlike open,
    // which resets it.
    state.close();
    EXPECT_FALSE(state.isPresented.get());
    EXPECT_FALSE(state.auditioningCandidateId.get());
    EXPECT_EQ(state.filterMode.get(), VoicingFilterMode::withOpen) << "closing keeps the filter";
}

// Filter modes come only from the three exact chip labels; any other text, English names included,
// gives no mode.
TEST(ChordVoicingPopoverStateTest, FilterModesByRawText)
{
    EXPECT_EQ(voicingFilterModeFromText("すべて"), VoicingFilterMode::all);
    EXPECT_EQ(voicingFilterModeFromText("開放弦あり"), VoicingFilterMode::withOpen);
    EXPECT_EQ(voicingFilterModeFromText("開放弦なし"), VoicingFilterMode::closed);
    EXPECT_FALSE(voicingFilterModeFromText("all"));
}

// ---- What the content shows ----

TEST(VoicingPopoverSummaryTest, CountsFilterRowAndCurrentVoicingNote)
{
    // Seven candidates climbing the neck: the first three (i from 0 to 2) leave the top string
    // open, e.g. {-1,3,5,5,5,0}, and the other four fret it at 3+i, e.g. i = 3 gives
    // {-1,6,8,8,8,6}; none equals cShape.
    std::vector<ChordVoicingCandidate> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(candidate({-1, 3 + i, 5 + i, 5 + i, 5 + i, i < 3 ? 0 : 3 + i}));
    struct Case {
        const char* name;
        std::vector<ChordVoicingCandidate> candidates;
        Frets current;
        int total, open, closed;
        bool filterRow;
        QString note;
    };
    const QString cNote = "現在の押さえ方（x-3-2-0-1-0）以外の4フレット以内候補を表示しています";
    // The filter row appears only when there are both open and closed candidates. The
    // current-voicing note appears only when candidates exist, the current frets are not among
    // them, and not every string is muted.
    const Case cases[] = {
        {"no candidates", {}, cShape, 0, 0, 0, false, ""},
        {"all with open strings", {candidate(cShape), candidate({3, 2, 0, 0, 0, 3})}, {0, 0, 0, 0, 0, 0}, 2, 2, 0,
         false, "現在の押さえ方（0-0-0-0-0-0）以外の4フレット以内候補を表示しています"},
        {"seven, three open, current not listed", seven, cShape, 7, 3, 4, true, cNote},
        {"current listed", {candidate(cShape), candidate({8, 10, 10, 9, 8, 8})}, cShape, 2, 1, 1, true, ""},
        {"current all muted", seven, {-1, -1, -1, -1, -1, -1}, 7, 3, 4, true, ""},
    };
    for (const Case& c : cases) {
        // The summary is computed from the full candidate list and the current frets alone, so no
        // filter mode affects it.
        const VoicingPopoverSummary s = voicingPopoverSummary(c.candidates, c.current);
        EXPECT_EQ(s.total, c.total) << c.name;
        EXPECT_EQ(s.openCount, c.open) << c.name;
        EXPECT_EQ(s.closedCount, c.closed) << c.name;
        EXPECT_EQ(s.showsFilterRow, c.filterRow) << c.name;
        EXPECT_EQ(s.currentVoicingNote, c.note) << c.name;
    }
}

// ---- Mini diagram ----

TEST(MiniChordDiagramTest, WindowShowsEveryFrettedString)
{
    // Each row gives frets and the expected window as {first fret, number of frets}.
    struct Case {
        const char* name;
        Frets frets;
        MiniDiagramWindow expected;
    };
    // Open and muted strings and entries past the sixth are ignored. If the highest fretted fret
    // is at most 4, the window starts at fret 1; otherwise it starts at the lowest fretted fret.
    // It is 4 frets wide unless the span needs more: {0,-1,2,6,-1,-1} starts at 2 and needs 6-2+1
    // = 5.
    const Case cases[] = {
        {"open chord", cShape, {1, 4}},
        {"highest fret 4 starts at 1", {-1, -1, 4, 4, 2, -1}, {1, 4}},
        {"barre at 5", {5, 7, 7, 6, 5, 5}, {5, 4}},
        {"open strings with fretted notes at 5 and above", {0, 7, 5, 0, 5, 0}, {5, 4}},
        {"span of five frets from 1 widens", {1, 5, -1, -1, -1, -1}, {1, 5}},
        {"span of five frets high up widens", {-1, 6, 10, -1, -1, -1}, {6, 5}},
        {"open string and fret 6", {0, -1, 2, 6, -1, -1}, {2, 5}},
        {"all open", {0, 0, 0, 0, 0, 0}, {1, 4}},
        {"all muted", {-1, -1, -1, -1, -1, -1}, {1, 4}},
        {"entries after the sixth are not strings", {0, 0, 2, 2, 1, 0, 20}, {1, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(miniDiagramWindow(c.frets), c.expected) << c.name;
}

// Both the plain and the selected diagram are sized to their hint, whose height is a fixed 98; the
// snapshots are only checked to come back non-empty.
TEST(MiniChordDiagramTest, DrawsAtItsFixedHeight)
{
    auto c = candidate({0, 7, 5, 0, 5, 0});
    c.displayName = "Em_4";
    MiniFretboardDiagramView plain(c, false);
    MiniFretboardDiagramView selected(c, true);
    EXPECT_EQ(plain.sizeHint().height(), 98);
    plain.resize(plain.sizeHint());
    selected.resize(selected.sizeHint());
    EXPECT_FALSE(test::saveWidgetPng(plain, "mini-diagram-plain").isEmpty());
    EXPECT_FALSE(test::saveWidgetPng(selected, "mini-diagram-selected").isEmpty());
}

// ---- Content widget ----

class VoicingPopoverContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer is taken before the backend is moved into the MIDI manager, since the
        // unique_ptr is empty afterwards.
        auto backend = std::make_unique<RecordingMIDIBackend>();
        recorder = backend.get();
        midi = std::make_shared<MIDIManager>(std::move(backend), std::make_unique<testing::SilentSynth>());
        QCoreApplication::processEvents();
    }

    void make(VoicingPopoverActions actions)
    {
        // The content is built on the fixture's state, so tests open the state first. 3 and 2 are
        // the audition channel and port, which show up below as status 0x92 and target
        // QuillaroOut2.
        content = std::make_unique<ChordVoicingPopoverContentView>(state, 3, 2, std::move(actions), midi);
        content->show();
    }

    void clickCard(int index, bool audition)
    {
        auto* grid = content->cardGrid();
        // A card has two hit areas: its audition button plays it, while its select area picks it.
        const QRectF r = audition ? grid->auditionButtonRect(index) : grid->selectRect(index);
        QTest::mouseClick(grid, Qt::LeftButton, {}, r.center().toPoint());
    }

    std::vector<std::vector<std::uint8_t>> rawNoteOns()
    {
        // Runs an empty job through the MIDI send queue before reading, so strums queued earlier
        // have reached the recorder.
        midi->midiSendQueue().sync([] {});
        std::vector<std::vector<std::uint8_t>> ons;
        // Keeps only three-byte note-on messages (status high nibble 0x90) sent to the popover's
        // port; other ports and message kinds are ignored.
        for (const auto& d : recorder->deliveries())
            if (d.target == "QuillaroOut2" && d.bytes.size() == 3 && (d.bytes[0] & 0xF0) == 0x90)
                ons.push_back(d.bytes);
        return ons;
    }

    ChordVoicingPopoverState state;
    RecordingMIDIBackend* recorder = nullptr;
    std::shared_ptr<MIDIManager> midi;
    std::unique_ptr<ChordVoicingPopoverContentView> content;
};

TEST_F(VoicingPopoverContentTest, FilterThenApplyAVoicing)
{
    // Each callback records whether the popover was still shown when it ran; std::to_string(true)
    // gives 1.
    std::vector<std::string> calls;
    std::optional<ChordVoicingCandidate> chosen;
    VoicingPopoverActions actions;
    actions.onSelect = [&](const ChordVoicingCandidate& c) {
        chosen = c;
        calls.push_back("select, presented " + std::to_string(state.isPresented.get()));
    };
    actions.onCopy = [&] { calls.push_back("copy, presented " + std::to_string(state.isPresented.get())); };
    state.open("C", {-1, 3, 2, 0, 1, 0});
    make(actions);

    const auto all = state.candidates.get();
    ASSERT_GE(all.size(), 2u);
    const VoicingPopoverSummary s = voicingPopoverSummary(all, state.currentFrets.get());
    ASSERT_TRUE(s.showsFilterRow) << "C has voicings with and without open strings";
    EXPECT_EQ(content->titleText(), "「C」の押さえ方候補");
    EXPECT_EQ(content->countText(), QString("%1件").arg(all.size()));
    EXPECT_EQ(content->subtitleText(), "開放弦を除いて4フレット以内のフォーム（クリックで選択・適用）");
    EXPECT_EQ(content->filterChipTexts(),
              (QStringList{QString("すべて (%1)").arg(s.total), QString("開放弦あり (%1)").arg(s.openCount),
                           QString("開放弦なし (%1)").arg(s.closedCount)}));
    EXPECT_EQ(content->cardGrid()->cardCount(), int(all.size()));
    // onSelect acts through the cards, so of the two actions given only copy gets a footer button.
    EXPECT_EQ(content->footerButtons().size(), 1u) << "only the copy button";

    // The current voicing is marked.
    for (int i = 0; i < content->cardGrid()->cardCount(); ++i)
        EXPECT_EQ(content->cardGrid()->isCurrent(i), content->cardGrid()->card(i).frets == state.currentFrets.get());

    // Picking the closed chip sets the state's filter, and the grid then holds only the closed
    // cards.
    QTest::mouseClick(content->filterChip(VoicingFilterMode::closed), Qt::LeftButton);
    EXPECT_EQ(state.filterMode.get(), VoicingFilterMode::closed);
    ASSERT_EQ(content->cardGrid()->cardCount(), s.closedCount);
    EXPECT_EQ(content->countText(), QString("%1件").arg(all.size())) << "the badge counts every candidate";
    for (int i = 0; i < content->cardGrid()->cardCount(); ++i)
        EXPECT_FALSE(content->cardGrid()->card(i).hasOpenString());
    EXPECT_FALSE(test::saveWidgetPng(*content, "voicing-popover-closed-filter").isEmpty());

    // Index 1 here is the second card of the filtered grid, not of the full list.
    const ChordVoicingCandidate second = content->cardGrid()->card(1);
    clickCard(1, false);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->frets, second.frets);
    EXPECT_FALSE(state.isPresented.get()) << "choosing closes the popover";
    EXPECT_EQ(calls, std::vector<std::string>{"select, presented 1"}) << "the host hears the choice before the close";

    // Reopening is needed because the choice closed the popover; the copy footer then also closes
    // it after calling onCopy.
    state.open("C", {-1, 3, 2, 0, 1, 0});
    QTest::mouseClick(content->footerButtons().front(), Qt::LeftButton);
    EXPECT_EQ(calls.back(), "copy, presented 1");
    EXPECT_FALSE(state.isPresented.get());
}

TEST_F(VoicingPopoverContentTest, AuditionMarksFollowTheLastCard)
{
    state.open("G", {3, 2, 0, 0, 0, 3});
    // No actions: the popover still auditions, it just has no footer.
    make({});
    ASSERT_GE(content->cardGrid()->cardCount(), 2);
    EXPECT_TRUE(content->footerButtons().empty()) << "no callbacks, no footer buttons";
    const auto first = content->cardGrid()->card(0);
    const auto second = content->cardGrid()->card(1);

    // Each audition click sets the state's auditioning id to that card and marks only that card.
    clickCard(0, true);
    EXPECT_EQ(state.auditioningCandidateId.get(), first.id);
    EXPECT_TRUE(state.isPresented.get()) << "auditioning keeps the popover open";
    EXPECT_TRUE(content->cardGrid()->isAuditioning(0));
    clickCard(1, true);
    EXPECT_EQ(state.auditioningCandidateId.get(), second.id);
    EXPECT_FALSE(content->cardGrid()->isAuditioning(0)) << "the first mark goes when the second audition starts";

    // The first card's timer finds the mark taken over and leaves it; the second clears it.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !state.auditioningCandidateId.get(); }));

    // Both strums went to the popover's channel 3 and port 2, at velocity 95.
    const auto sounding = [](const ChordVoicingCandidate& c) { return c.notes.size(); };
    // Waits until every note of both strums has been delivered, with one note-on per entry in each
    // card's notes.
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return rawNoteOns().size() == sounding(first) + sounding(second); }));
    for (const auto& on : rawNoteOns()) {
        // 0x92 is a note-on on channel 3 counted from 1 (0x90 plus 2); the third byte is the
        // velocity.
        EXPECT_EQ(on[0], 0x92);
        EXPECT_EQ(on[2], 95);
    }
}

// An unnamed chord with every string muted yields no candidates. The badge reads zero, there are
// no filter chips and no current note, the empty message shows, and the title falls back to the
// fret notation.
TEST_F(VoicingPopoverContentTest, NoCandidatesShowsTheEmptyMessage)
{
    state.open("和音", {-1, -1, -1, -1, -1, -1});
    make({});
    EXPECT_EQ(content->countText(), "0件");
    EXPECT_TRUE(content->filterChipTexts().isEmpty());
    EXPECT_TRUE(content->currentVoicingNote().isEmpty());
    EXPECT_TRUE(content->showsEmptyMessage());
    EXPECT_EQ(content->titleText(), "「x-x-x-x-x-x」の押さえ方候補");
}

// For a fret-notation name, the subtitle leads with the shape's sounding notes. With all four
// actions given, the footer buttons come in the order copy, insert at head, append to end.
TEST_F(VoicingPopoverContentTest, UnnamedShapeShowsItsNotesAndFootersInOrder)
{
    VoicingPopoverActions actions;
    actions.onSelect = [](const ChordVoicingCandidate&) {};
    actions.onCopy = [] {};
    actions.onInsertAtHead = [] {};
    actions.onAppendToEnd = [] {};
    state.open("x-3-2-0-1-0", {-1, 3, 2, 0, 1, 0});
    make(actions);
    EXPECT_EQ(content->subtitleText(), "構成音: C3 E3 G3 C4 E4 ／ 開放弦を除いて4フレット以内");
    QStringList titles;
    for (auto* button : content->footerButtons())
        titles << button->text();
    EXPECT_EQ(titles, (QStringList{"コピー", "先頭に挿入", "末尾に追加"}));
    EXPECT_FALSE(test::saveWidgetPng(*content, "voicing-popover-unnamed").isEmpty());
}

TEST_F(VoicingPopoverContentTest, MeasureCellActionsReplaceTheMeasuresChord)
{
    TimelineModel timeline;
    ASSERT_FALSE(timeline.blocks.get().empty());
    const std::string oldName = timeline.blocks.get()[0].chordName;
    const Frets oldFrets = timeline.blocks.get()[0].guitarFrets;
    bool cleared = false;
    // Builds the measure cell's actions for measure 0; the last argument runs when a choice is
    // applied, and the test watches for it.
    const VoicingPopoverActions actions = measureVoicingActions(timeline, 0, {1, 1}, [&] { cleared = true; });
    EXPECT_FALSE(actions.onInsertAtHead);
    EXPECT_FALSE(actions.onAppendToEnd);
    ASSERT_TRUE(actions.onCopy);

    state.open(oldName, oldFrets);
    make(actions);
    ASSERT_EQ(content->footerButtons().size(), 1u);
    // Picks the first card whose frets differ from the measure's, so applying it visibly changes
    // the measure.
    int other = -1;
    for (int i = 0; i < content->cardGrid()->cardCount() && other < 0; ++i)
        if (content->cardGrid()->card(i).frets != oldFrets)
            other = i;
    ASSERT_GE(other, 0);
    const ChordVoicingCandidate chosen = content->cardGrid()->card(other);
    clickCard(other, false);
    EXPECT_TRUE(cleared);
    // Applying writes both the frets and the candidate's display name into the measure, then
    // closes the popover.
    EXPECT_EQ(timeline.blocks.get()[0].guitarFrets, chosen.frets);
    EXPECT_EQ(timeline.blocks.get()[0].chordName, chosen.displayName);
    EXPECT_FALSE(state.isPresented.get());

    // Copy takes the chord the measure had when the popover was made.
    actions.onCopy();
    ASSERT_TRUE(timeline.copiedChord.get());
    EXPECT_EQ(timeline.statusMessage.get(), "コード「" + oldName + "」をコピーしました");

    EXPECT_FALSE(measureVoicingActions(timeline, 999, {1, 1}, {}).onCopy) << "no measure, nothing to copy";
}

TEST(ChordCellVoicingPopoverTest, ChordNameRightClickOpensTheMeasuresVoicings)
{
    TimelineModel timeline;
    installChordCellVoicingPopovers();

    Guitar1MeasureCellView cell(timeline, nullptr, 0, 0, 76, 44, 164);
    cell.show();
    const std::string name = timeline.blocks.get()[0].chordName;
    const Frets frets = timeline.blocks.get()[0].guitarFrets;
    // A selected string is set up front so the test can see the popover's choice clear the
    // selection.
    cell.dragState().selectedStrings = {1};
    QTest::mouseClick(cell.chordNameButton(), Qt::RightButton);

    // The popover is looked up through the cell it was opened from.
    ChordVoicingPopover* popover = chordCellVoicingPopover(cell);
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->state().isPresented.get());
    EXPECT_EQ(popover->state().targetChordName.get(), name);
    EXPECT_EQ(popover->state().currentFrets.get(), frets);
    ASSERT_NE(popover->content(), nullptr);
    EXPECT_EQ(popover->content()->footerButtons().size(), 1u) << "copy only";

    VoicingCardGridView* cards = popover->content()->cardGrid();
    int other = -1;
    for (int i = 0; i < cards->cardCount() && other < 0; ++i)
        if (cards->card(i).frets != frets)
            other = i;
    ASSERT_GE(other, 0);
    const ChordVoicingCandidate chosen = cards->card(other);
    // Clicks the card's select area directly, as this plain test has no fixture helper.
    QTest::mouseClick(cards, Qt::LeftButton, {}, cards->selectRect(other).center().toPoint());
    EXPECT_EQ(timeline.blocks.get()[0].guitarFrets, chosen.frets);
    EXPECT_TRUE(cell.dragState().selectedStrings.empty());
    EXPECT_FALSE(popover->state().isPresented.get());
    // Passing an empty hook set undoes installChordCellVoicingPopovers for the tests that follow.
    Guitar1MeasureCellView::setHooks({});
}

} // namespace
} // namespace quillaro
