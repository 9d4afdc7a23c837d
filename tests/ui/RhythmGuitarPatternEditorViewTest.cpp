// The rhythm-guitar pattern editor as a user meets it: strokes placed on the
// grid sound the pitches their role takes from the fretboard's chord, the
// marquee and clicks share the selection, the audition button loops the
// pattern with the metronome and the lit step, and the library menu saves,
// loads, applies and deletes patterns and writes and reads pattern files.

#include "PreviewEngineFixture.h"
#include "core/MeasureBlock.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "support/RunMainQueue.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/LayoutTestSupport.h"
#include "ui/MenuTestSupport.h"
#include "ui/PatternFilePanels.h"
#include "ui/Popover.h"
#include "ui/WidgetSnapshot.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/editors/AssignmentSummaryButton.h"
#include "ui/editors/EditorStepGrid.h"
#include "ui/editors/PreviewLevelControl.h"
#include "ui/editors/RhythmGuitarPatternEditorView.h"

#include <QApplication>
#include <QLayout>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace quillaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RhythmEditorWidgetTest : public test::PreviewEngineFixture {
protected:
    void SetUp() override
    {
        PreviewEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        RhythmPatternPreviewPlayer::shared().previewVolume.set(0.85f);
        RhythmPatternPreviewPlayer::shared().isMetronomeEnabled.set(true);
        RhythmPatternPreviewPlayer::shared().showSummaryPopover.set(false);

        timeline = std::make_unique<TimelineModel>();
        fretboard = std::make_unique<FretboardModel>();
        fretboard->frets.set({-1, 3, 2, 0, 1, 0}); // C: 48 52 55 60 64
        timeline->bindFretboardForHistory(*fretboard);
        timeline->editorRhythmNotes.set({});
        timeline->editorRhythmSelectedIds.set({});
        timeline->setEditorRhythmSubdivisions(8);
        timeline->savedRhythmGuitarPatterns.set({});
        editor = std::make_unique<RhythmGuitarPatternEditorView>(*timeline, *fretboard);
        editor->resize(330, 230);
        editor->show();
        settle();
        recorder->clearDeliveries();
    }

    void TearDown() override
    {
        engine->stopAll();
        settle();
        editor.reset();
        timeline.reset();
        fretboard.reset();
        PreviewEngineFixture::TearDown();
        TimelineModel::setFilePanelPresenter({});
    }

    StepGridView& grid() const { return editor->gridRow().grid(); }
    QPointF cell(int row, int step) const
    {
        return {grid().gridLayout().stepWidth() * (step + 0.5), RhythmGuitarPatternEditorView::rowHeight * (row + 0.5)};
    }
    void click(QPointF at) const { QTest::mouseClick(&grid(), Qt::LeftButton, {}, at.toPoint()); }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}) const
    {
        PreviewEngineFixture::drag(grid(), from, to, modifiers);
    }


    // Pitches of the note-ons (or note-offs) sent on the rhythm track's channel and port.
    std::vector<std::uint8_t> rhythmNotes(bool on)
    {
        midi->midiSendQueue().sync([] {});
        const Track& track = timeline->tracks.get()[2];
        const std::uint8_t status = (on ? 0x90 : 0x80) + std::uint8_t(std::clamp<int>(track.channel, 1, 16) - 1);
        const std::string source = "QuillaroOut" + std::to_string(track.midiPort);
        std::vector<std::uint8_t> out;
        for (const auto& d : recorder->deliveries())
            if (d.target == source && d.bytes.size() == 3 && d.bytes[0] == status && (!on || d.bytes[2] > 0))
                out.push_back(d.bytes[1]);
        return out;
    }

    std::vector<std::pair<RhythmGuitarRole, std::int64_t>> strokes() const
    {
        std::vector<std::pair<RhythmGuitarRole, std::int64_t>> out;
        for (const RhythmGuitarNote& n : timeline->editorRhythmNotes.get())
            out.emplace_back(n.role, n.stepIndex);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<FretboardModel> fretboard;
    std::unique_ptr<RhythmGuitarPatternEditorView> editor;
};

using R = RhythmGuitarRole;

TEST_F(RhythmEditorWidgetTest, ClicksPlaceStrokesThatSoundTheirRolesPitchesFromTheChord)
{
    EXPECT_EQ(editor->assignmentButton()->line().parts.back().text,
              QStringLiteral("ベース低:C ベース高:C 和音低:C, G, E 和音高:E, C, G"));
    EXPECT_EQ(editor->assignmentButton()->toolTip().split('\n').size(), 4);

    click(cell(3, 0));
    click(cell(0, 2));
    EXPECT_EQ(strokes(), (std::vector<std::pair<R, std::int64_t>>{{R::bassLow, 2}, {R::chordHigh, 0}}));
    EXPECT_EQ(rhythmNotes(true), (std::vector<std::uint8_t>{64, 60, 55, 48}));
    // Every pitch is released a quarter of a second later.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return rhythmNotes(false).size() == 4; }, 5000));

    // At level 0 nothing sounds, but the note-offs still go out.
    recorder->clearDeliveries();
    editor->levelControl()->slider()->setValue(0);
    EXPECT_EQ(RhythmPatternPreviewPlayer::shared().previewVolume.get(), 0.0f);
    click(cell(1, 4));
    EXPECT_TRUE(rhythmNotes(true).empty());
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return rhythmNotes(false) == std::vector<std::uint8_t>{48}; }, 5000));

    // With two sounding strings the bass roles have no pitches: the stroke is
    // placed silently, and nothing is released either.
    RhythmPatternPreviewPlayer::shared().previewVolume.set(0.85f);
    fretboard->frets.set({-1, -1, -1, -1, 1, 0});
    settle();
    EXPECT_EQ(editor->assignmentButton()->line().parts.back().text,
              QStringLiteral("ベース低:なし ベース高:なし 和音低:E, C 和音高:E, C"));
    recorder->clearDeliveries();
    click(cell(0, 6));
    QTest::qWait(400);
    EXPECT_TRUE(rhythmNotes(true).empty());
    EXPECT_TRUE(rhythmNotes(false).empty());
    EXPECT_EQ(strokes().size(), 4u);

    // The assignment line opens the list of the four roles.
    editor->assignmentButton()->click();
    settle();
    EXPECT_TRUE(RhythmPatternPreviewPlayer::shared().showSummaryPopover.get());
    EXPECT_NE(editor->assignmentButton()->popover(), nullptr);
    EXPECT_EQ(editor->assignmentButton()->sheet().title, QStringLiteral("割り当て一覧 (") + editor->chordLabel() + ")");
    EXPECT_EQ(editor->assignmentButton()->sheet().rows[0].value, QStringLiteral("なし"));
    editor->assignmentButton()->click();
    settle();
    EXPECT_FALSE(RhythmPatternPreviewPlayer::shared().showSummaryPopover.get());

    // The grid's menu places a stroke and sounds it.
    const MenuItems menu = editor->gridRow().gridMenu({3, 7});
    test::chooseMenuEntry(menu, QStringLiteral("🎵 ここにノートを配置 (和音高)"));
    EXPECT_EQ(rhythmNotes(true), (std::vector<std::uint8_t>{64, 60}));
}

TEST_F(RhythmEditorWidgetTest, ClickAndMarqueeShareTheSelection)
{
    timeline->toggleEditorRhythmNote(R::bassLow, 1);
    timeline->toggleEditorRhythmNote(R::chordLow, 5);
    settle();
    ChipButton& chip = *editor->selectionChip();
    EXPECT_FALSE(chip.isVisible());

    // A marquee over the first stroke, then one with Shift over the second.
    drag(cell(0, 0) + QPointF(-6, -8), cell(1, 1) + QPointF(6, 0));
    EXPECT_EQ(timeline->editorRhythmSelectedIds.get().size(), 1u);
    drag(cell(2, 4), cell(3, 6), Qt::ShiftModifier);
    EXPECT_EQ(timeline->editorRhythmSelectedIds.get().size(), 2u);
    EXPECT_FALSE(editor->localSelection().marqueeRect.get().has_value());
    ASSERT_TRUE(chip.isVisible());
    EXPECT_EQ(chip.chip().label.parts.front().text, QStringLiteral("2選択✕"));

    // A click on an empty cell only clears the selection; the next one places.
    recorder->clearDeliveries();
    click(cell(3, 3));
    EXPECT_TRUE(timeline->editorRhythmSelectedIds.get().empty());
    EXPECT_EQ(strokes().size(), 2u);
    EXPECT_TRUE(rhythmNotes(true).empty());
    click(cell(3, 3));
    EXPECT_EQ(strokes().size(), 3u);
    EXPECT_EQ(rhythmNotes(true), (std::vector<std::uint8_t>{64, 60, 55}));

    // Selected ids whose strokes are gone are not counted.
    timeline->editorRhythmSelectedIds.set({Uuid::random()});
    settle();
    EXPECT_FALSE(chip.isVisible());
    EXPECT_TRUE(editor->liveSelection().empty());
}

TEST_F(RhythmEditorWidgetTest, AClosedAssignmentPopoverStaysClosedWhileTheChordChanges)
{
    AssignmentSummaryButton& button = *editor->assignmentButton();
    button.click();
    settle();
    ASSERT_NE(button.popover(), nullptr);
    button.popover()->close();
    ASSERT_FALSE(RhythmPatternPreviewPlayer::shared().showSummaryPopover.get());

    // Chords from the fretboard and from a measure opened in the upper studio.
    fretboard->frets.set({3, 2, 0, 0, 0, 3});
    fretboard->frets.set({-1, 0, 2, 2, 1, 0});
    timeline->blocks.mutate([](MeasureList& list) { list.edit(0).guitarFrets = {0, 2, 2, 1, 0, 0}; });
    timeline->loadMeasureIntoUpperStudio(0, *fretboard);
    timeline->editorRhythmNotes.set({});
    settle();
    EXPECT_EQ(button.sheet().rows[0].value, QStringLiteral("E"));
    EXPECT_EQ(button.popover(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // So the next click reaches the grid.
    click(cell(3, 5));
    EXPECT_EQ(strokes(), (std::vector<std::pair<R, std::int64_t>>{{R::chordHigh, 5}}));

    // Opened again, it follows the chord in place and stays open.
    button.click();
    settle();
    fretboard->frets.set({-1, 3, 2, 0, 1, 0});
    settle();
    ASSERT_NE(button.popover(), nullptr);
    EXPECT_EQ(button.sheet().rows[0].value, QStringLiteral("C"));
    button.popover()->close();
}

// Strokes past the end of the grid (from a measure whose grid shrank) keep
// their place and length; a stored selection that names them counts only the
// shown stroke, which a drag then moves alone.
TEST_F(RhythmEditorWidgetTest, StrokesPastTheGridStayOutOfTheSelectionAndItsMoves)
{
    timeline->blocks.mutate([](MeasureList& list) {
        MeasureBlock& b = list.edit(0);
        b.rhythmSubdivisions = 4;
        b.rhythmGuitarNotes = {RhythmGuitarNote(Uuid::random(), R::bassLow, 1, 1),
                               RhythmGuitarNote(Uuid::random(), R::bassHigh, 5, 2),
                               RhythmGuitarNote(Uuid::random(), R::chordHigh, 6, 2)};
    });
    timeline->loadMeasureIntoUpperStudio(0, *fretboard);
    std::set<Uuid> all;
    for (const RhythmGuitarNote& n : timeline->editorRhythmNotes.get())
        all.insert(n.id);
    timeline->editorRhythmSelectedIds.set(all);
    settle();
    EXPECT_EQ(editor->liveSelection().size(), 1u);
    ASSERT_TRUE(editor->selectionChip()->isVisible());
    EXPECT_EQ(editor->selectionChip()->chip().label.parts.front().text, QStringLiteral("1選択✕"));

    drag(cell(0, 1), cell(0, 2));
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const RhythmGuitarNote& n : timeline->editorRhythmNotes.get())
        spans.emplace_back(n.stepIndex, n.durationSteps);
    EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 1}, {5, 2}, {6, 2}}));
}

TEST_F(RhythmEditorWidgetTest, AGroupDragWhoseStrokeGoesAwayIsCancelled)
{
    timeline->toggleEditorRhythmNote(R::chordLow, 1);
    timeline->toggleEditorRhythmNote(R::chordHigh, 3);
    const Uuid gone = timeline->editorRhythmNotes.get()[0].id;
    timeline->editorRhythmSelectedIds.set({gone, timeline->editorRhythmNotes.get()[1].id});
    settle();
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, grid().mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&grid(), &event);
    };
    const QPointF from = cell(2, 1);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPointF(30, -10), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPointF(60, -28), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(editor->localSelection().isGroupDragging.get());

    timeline->removeEditorRhythmNote(gone);
    settle();
    EXPECT_FALSE(editor->localSelection().isGroupDragging.get());
    send(QEvent::MouseButtonRelease, from + QPointF(60, -28), Qt::LeftButton, Qt::NoButton);
    // The other selected stroke stays where it was.
    EXPECT_EQ(strokes(), (std::vector<std::pair<R, std::int64_t>>{{R::chordHigh, 3}}));
}

TEST_F(RhythmEditorWidgetTest, AuditionLoopsThePatternWithTheMetronomeAndTheLitStep)
{
    timeline->bpm.set(120);
    timeline->toggleEditorRhythmNote(R::chordHigh, 0);
    timeline->toggleEditorRhythmNote(R::bassLow, 4);
    settle();
    RhythmPatternPreviewPlayer& preview = RhythmPatternPreviewPlayer::shared();
    ChipButton& audition = *editor->auditionButton();
    EXPECT_EQ(audition.chip().label.parts.back().text, QStringLiteral("試聴"));
    EXPECT_EQ(audition.toolTip(), QStringLiteral("左側の指板コード（") + editor->chordLabel()
                                      + QStringLiteral("）を適用してこのリズムパターンをループ試聴"));
    EXPECT_TRUE(editor->chordLabel().startsWith(QStringLiteral("C")));
    EXPECT_FALSE(grid().activeStep().has_value());

    audition.click();
    clock.advance(10ms);
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return preview.isPlaying.get(); }));
    EXPECT_EQ(audition.chip().label.parts.back().text, QStringLiteral("停止"));

    // Eight steps of a quarter of a second each: the lit step follows the clock.
    std::vector<int> lit;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(testing::runMainQueueUntil([&] {
            const auto& active = grid().activeStep();
            return active && active->step == i;
        })) << "step " << i;
        lit.push_back(grid().activeStep()->step);
        EXPECT_EQ(grid().activeStep()->fill, colors::orange(0.24));
        clock.advance(250ms);
    }
    EXPECT_EQ(lit, (std::vector<int>{0, 1, 2, 3, 4}));
    const std::vector<std::uint8_t> heard = rhythmNotes(true);
    EXPECT_EQ(heard, (std::vector<std::uint8_t>{64, 60, 55, 48}));
    const std::vector<bool> clicks = previewOut->clicks();
    ASSERT_GE(clicks.size(), 2u);
    EXPECT_TRUE(clicks[0]);
    EXPECT_FALSE(clicks[1]);
    const auto& dot = editor->metronomeButton()->chip().label.parts.back();
    EXPECT_EQ(dot.kind, LabelPart::Kind::dot);

    // Leaving the screen stops the editor's own preview.
    editor->hide();
    clock.advance(10ms);
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !preview.isPlaying.get(); }));
    EXPECT_FALSE(grid().activeStep().has_value());
}

TEST_F(RhythmEditorWidgetTest, LibrarySavesLoadsAppliesAndReadsPatternFiles)
{
    installPatternFilePanels();
    const fs::path file = TimelineModel::patternsDirectoryURL() / "Groove R.qlrpat";
    std::error_code ignored;
    fs::remove(file, ignored);
    const auto panel = [] {
        QFileDialog* found = nullptr;
        testing::runMainQueueUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    found = d;
            return found != nullptr;
        });
        return found;
    };

    timeline->toggleEditorRhythmNote(R::bassLow, 0);
    timeline->toggleEditorRhythmNote(R::chordHigh, 2);
    timeline->toggleEditorRhythmNote(R::chordLow, 6);
    const auto written = strokes();

    // Save as a file.
    test::chooseMenuEntry(editor->libraryMenuItems(), QStringLiteral("💾 名前をつけて保存..."));
    QFileDialog* save = panel();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->windowTitle(), QStringLiteral("リズム和音パターンをファイルに保存"));
    auto* name = save->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("パターン_8等分"));
    name->setText(QStringLiteral("Groove R"));
    static_cast<QDialog*>(save)->accept();
    settle();
    EXPECT_TRUE(fs::is_regular_file(file));
    ASSERT_EQ(timeline->savedRhythmGuitarPatterns.get().size(), 1u);
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts[1].text, QStringLiteral("Groove R"));

    // Clear, then load it back from the library.
    test::chooseMenuEntry(editor->libraryMenuItems(), QStringLiteral("🧹 エディターをクリア（無音）"));
    EXPECT_TRUE(strokes().empty());
    test::chooseMenuEntry(editor->libraryMenuItems(), QStringLiteral("Groove R"));
    EXPECT_EQ(strokes(), written);

    // Make it the default: the badge shows the star and the load row the mark.
    test::chooseMenuEntry(editor->libraryMenuItems(), QStringLiteral("⭐ このパターンを既定（デフォルト）に設定"));
    EXPECT_EQ(timeline->defaultRhythmGuitarPatternName.get(), "Groove R");
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts[0].symbol, "star.fill");
    const MenuItems menu = editor->libraryMenuItems();
    EXPECT_EQ(menu[1].title, QStringLiteral("Groove R (既定)"));
    EXPECT_EQ(menu[1].symbol, "checkmark");

    // Apply to the second measure, then to every measure.
    const MenuItem* measures = nullptr;
    for (const MenuItem& item : menu)
        if (item.title == QStringLiteral("📍 指定した小節に適用..."))
            measures = &item;
    ASSERT_NE(measures, nullptr);
    ASSERT_GE(measures->children.size(), 2u);
    measures->children[1].action();
    EXPECT_EQ(timeline->blocks.get()[1].rhythmGuitarPatternName, "Groove R");
    EXPECT_EQ(timeline->blocks.get()[1].rhythmGuitarNotes.size(), written.size());
    EXPECT_NE(timeline->blocks.get()[0].rhythmGuitarPatternName, "Groove R");
    test::chooseMenuEntry(menu, QStringLiteral("⚡ 全小節に一括適用"));
    for (const MeasureBlock& block : timeline->blocks.get())
        EXPECT_EQ(block.rhythmGuitarPatternName, "Groove R");

    // Delete it from the library without a question; its file stays.
    for (const MenuItem& item : editor->libraryMenuItems())
        if (item.title == QStringLiteral("🗑 パターンを削除"))
            test::chooseMenuEntry(item.children, QStringLiteral("「Groove R」を削除"));
    EXPECT_TRUE(timeline->savedRhythmGuitarPatterns.get().empty());
    EXPECT_EQ(timeline->statusMessage.get(), "パターンを削除しました");
    EXPECT_TRUE(fs::is_regular_file(file));

    // Open the file: it joins the library again and fills the editor.
    test::chooseMenuEntry(editor->libraryMenuItems(), QStringLiteral("🧹 エディターをクリア（無音）"));
    test::chooseMenuEntry(editor->libraryMenuItems(), QStringLiteral("📂 ファイルを開く..."));
    QFileDialog* open = panel();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->windowTitle(), QStringLiteral("リズム和音パターン ファイルを開く"));
    open->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog*>(open)->accept();
    settle();
    EXPECT_EQ(strokes(), written);
    ASSERT_EQ(timeline->savedRhythmGuitarPatterns.get().size(), 1u);
    EXPECT_EQ(timeline->statusMessage.get(), "リズムパターン「Groove R」を試聴エディターに読み込みました（タイムライン未反映）");

    // The width and step-count menus.
    test::chooseMenuEntry(editor->widthMenuItems(), QStringLiteral("1/2小節 (前半1/2のみ有効)"));
    EXPECT_EQ(timeline->editorMeasureLengthDivisor.get(), 2);
    EXPECT_EQ(editor->widthMenuButton()->chip().label.parts.front().text, QStringLiteral("幅:1/2"));
    test::chooseMenuEntry(editor->subdivisionMenuItems(), QStringLiteral("6等分"));
    EXPECT_EQ(editor->subdivisionMenuButton()->chip().label.parts.front().text, QStringLiteral("6等分"));
    EXPECT_EQ(strokes(), (std::vector<std::pair<R, std::int64_t>>{{R::bassLow, 0}, {R::chordHigh, 2}}));
    EXPECT_EQ(grid().gridLayout().steps, 6);
    EXPECT_EQ(grid().gridLayout().beatGroup, 4);

    EXPECT_FALSE(test::saveWidgetPng(*editor, QStringLiteral("RhythmGuitarPatternEditorView")).isEmpty());
    fs::remove(file, ignored);
}

// At the editor's minimum width the header and the settings row keep every
// button and badge whole and apart, whatever the audition button reads: the
// title is cut first, then a long pattern name (its icon, start, edited mark
// and chevron kept).
TEST_F(RhythmEditorWidgetTest, MinimumWidthKeepsTheHeaderAndBadgesWhole)
{
    const QString name = QStringLiteral("とても長い名前のリズム和音パターン・カッティング16");
    const RhythmGuitarNote stroke(Uuid::random(), RhythmGuitarRole::chordHigh, 0, 1);
    timeline->editorRhythmPatternName.set(name.toStdString());
    timeline->editorRhythmNotes.set({stroke});
    timeline->editorRhythmSelectedIds.set({stroke.id});
    ASSERT_EQ(timeline->editorRhythmCurrentPatternName(), name.toStdString() + "*");
    editor->resize(270, 230);
    test::expectEditorHeaderWhole(*editor, timeline->syncRhythmAuditionEnabled, QStringLiteral("リズム和音パターン"));
    test::expectRowWholeAndApart(
        *editor, {editor->libraryMenuButton(), editor->widthMenuButton(), editor->subdivisionMenuButton()}, 9,
        "settings", {editor->libraryMenuButton()});
    const Chip library = editor->libraryMenuButton()->shownChip();
    EXPECT_EQ(library.label.parts.front().symbol, "music.note.list");
    EXPECT_EQ(library.label.parts.back().symbol, "chevron.down");
    const QStringList texts = test::shownTexts(library);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(name.left(2)) && texts[0].endsWith(QStringLiteral("…"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("*")) << "the edited mark stays";
    EXPECT_FALSE(test::saveWidgetPng(*editor, "rhythm-editor-minimum").isEmpty());
}

} // namespace
} // namespace quillaro
