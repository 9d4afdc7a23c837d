/*
 * Builds the melody cell's menus as lists of MenuItem entries whose closures call TimelineModel
 * operations when chosen. Each builder reads the model's state once, at the moment the menu opens.
 * The builders copy into every closure what it needs (block index, step, pitch, note id, selection
 * group or pattern) and keep a raw pointer to the model. As a result, a menu keeps acting on what
 * was shown when it opened, even if the model changes while the menu is up. The menus audition
 * pitches through a caller-supplied Audition callback rather than touching playback themselves.
 */
#include "ui/cells/Guitar2CellMenus.h"

#include "core/FretboardTheory.h"
#include "core/MeasureBlock.h"
#include "model/TimelineModel.h"
#include "ui/cells/NoteSelectionState.h"

#include <algorithm>

namespace quillaro::melodymenus {

namespace {

QString noteName(std::uint8_t pitch) { return QString::fromStdString(FretboardTheory::noteName(pitch)); }

// ⌊(lowest + highest) / 2⌋ of a non-empty list.
template <class Range, class Pitch>
std::uint8_t midpoint(const Range& values, Pitch pitchOf)
{
    // The low value starts at the top of the 0–127 range and the high value at the bottom, so the
    // first value sets both. For example, pitches 60, 64 and 67 give (60 + 67) / 2 = 63. An empty
    // list would also yield 63, from the seeds alone, which is why both callers check for
    // emptiness first.
    int low = 127, high = 0;
    for (const auto& v : values) {
        low = std::min<int>(low, pitchOf(v));
        high = std::max<int>(high, pitchOf(v));
    }
    return static_cast<std::uint8_t>((low + high) / 2);
}

} // namespace

MenuItems gridMenu(TimelineModel& timeline, std::int64_t blockIdx, melodygrid::Hit hit, Audition audition)
{
    const QString name = noteName(hit.pitch);
    const int step = hit.step;
    const std::uint8_t pitch = hit.pitch;
    // The closures run after this function has returned, so they hold this pointer plus copies of
    // step, pitch and block index. The model has to outlive any menu built here.
    TimelineModel* model = &timeline;
    MenuItems items;
    // The clipboard section appears only while copiedGuitar2Notes holds a value. Otherwise the
    // menu holds just the place entry.
    if (const auto& copied = timeline.copiedGuitar2Notes.get()) {
        items.push_back(MenuItem::makeSection(QStringLiteral("コピー中: ") + QString::fromStdString(copied->summaryLabel())));
        // Pastes at the clicked step and pitch with the last flag false. The position is shown as
        // step + 1, so the first step reads as 1.
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 ここにペースト（%1・位置%2）").arg(name).arg(step + 1),
                                             [model, blockIdx, step, pitch] {
                                                 model->pasteGuitar2Notes(blockIdx, step, pitch, false);
                                             }));
        // Passing nullopt for the pitch keeps the copied pitches and uses only the clicked step.
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 元の音程のままこの拍位置（位置%1）へペースト").arg(step + 1),
                                             [model, blockIdx, step] {
                                                 model->pasteGuitar2Notes(blockIdx, step, std::nullopt, false);
                                             }));
        // The same nullopt pitch, but with the last flag true. Going by its label, this entry
        // keeps the copied notes' own positions within measure blockIdx + 1.
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 元の拍位置・音程のまま小節 %1 へペースト").arg(blockIdx + 1),
                                             [model, blockIdx, step] {
                                                 model->pasteGuitar2Notes(blockIdx, step, std::nullopt, true);
                                             }));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(MenuItem::makeAction(QStringLiteral("🎵 ここにノートを配置（%1）").arg(name),
                                         [model, blockIdx, step, pitch, audition] {
                                             // Toggle adds or removes the note at this cell. The
                                             // audition below plays the pitch either way, at the
                                             // default velocity for 0.2 s.
                                             model->toggleGuitar2Note(blockIdx, step, pitch);
                                             audition({pitch}, Guitar2Note::kDefaultVelocity, 0.2);
                                         }));
    return items;
}

MenuItems noteMenu(TimelineModel& timeline, std::int64_t blockIdx, const Guitar2Note& note,
                   std::shared_ptr<MeasureNoteSelectionState> selection, const std::set<Uuid>& validSelection,
                   Audition audition)
{
    TimelineModel* model = &timeline;
    const Uuid id = note.id;
    MenuItems items;
    // Group entries appear only when the clicked note belongs to a selection of two or more. A
    // right click on an unselected note shows just the single-note entries.
    if (validSelection.contains(id) && validSelection.size() >= 2) {
        const auto count = qsizetype(validSelection.size());
        // A copy of the selection, so the group entries act on exactly the notes counted in their
        // labels even if the selection changes before one is chosen.
        const std::set<Uuid> group = validSelection;
        items.push_back(MenuItem::makeSection(QStringLiteral("選択中の %1 個のノート").arg(count)));
        items.push_back(MenuItem::makeAction(QStringLiteral("📋 選択中の %1 個をコピー").arg(count),
                                             [model, blockIdx, group] { model->copyGuitar2Notes(blockIdx, group); }));
        // The numbers are semitone offsets passed as the pitch argument of moveGuitar2Notes, with
        // a step offset of 0. For example, 12 lifts each selected note one octave.
        const std::pair<const char*, int> moves[] = {{"⬆ 選択ノートを +1 半音上げる", 1},
                                                     {"⬇ 選択ノートを -1 半音下げる", -1},
                                                     {"⬆ 選択ノートを +1 オクターブ上げる", 12},
                                                     {"⬇ 選択ノートを -1 オクターブ下げる", -12}};
        for (const auto& [title, delta] : moves)
            items.push_back(MenuItem::makeAction(QString::fromUtf8(title), [model, blockIdx, group, delta, audition] {
                const std::vector<std::uint8_t> pitches = model->moveGuitar2Notes(blockIdx, group, 0, delta);
                // moveGuitar2Notes returns the resulting pitches. An empty result plays nothing.
                if (!pitches.empty())
                    audition(pitches, 90, 0.2);
            }));
        items.push_back(MenuItem::makeAction(QStringLiteral("🗑 選択中の %1 個を削除").arg(count),
                                             [model, blockIdx, group, selection] {
                                                 // The selection is cleared before the notes are
                                                 // removed. `selection` may be null, so it is checked
                                                 // first.
                                                 if (selection)
                                                     selection->selectedIds.set({});
                                                 model->removeGuitar2Notes(blockIdx, group);
                                             })
                            .asDestructive());
        items.push_back(MenuItem::makeAction(QStringLiteral("選択を解除"), [selection] {
            if (selection)
                selection->selectedIds.set({});
        }));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(MenuItem::makeAction(QStringLiteral("📋 このノートをコピー (%1)").arg(noteName(note.note)),
                                         [model, blockIdx, id] { model->copyGuitar2Notes(blockIdx, {id}); }));
    if (const auto& copied = timeline.copiedGuitar2Notes.get()) {
        const std::int64_t step = note.stepIndex;
        const std::uint8_t pitch = note.note;
        items.push_back(MenuItem::makeAction(
            QStringLiteral("📥 コピー中 (%1) をこの位置へペースト").arg(QString::fromStdString(copied->summaryLabel())),
            [model, blockIdx, step, pitch] { model->pasteGuitar2Notes(blockIdx, step, pitch, false); }));
    }
    items.push_back(MenuItem::makeAction(QStringLiteral("🗑 このノートを削除"), [model, blockIdx, id, selection] {
        if (selection)
            selection->selectedIds.mutate([&](std::set<Uuid>& ids) { ids.erase(id); });
        model->removeGuitar2NoteById(blockIdx, id);
    }).asDestructive());
    items.push_back(MenuItem::makeSeparator());
    // Offers lengths of 1 to 4 grid steps through updateGuitar2NoteDuration.
    for (int length = 1; length <= 4; ++length)
        items.push_back(MenuItem::makeAction(QStringLiteral("音の長さを%1マスにする").arg(length),
                                             [model, blockIdx, id, length] {
                                                 model->updateGuitar2NoteDuration(blockIdx, id, length);
                                             }));
    return items;
}

MenuItems patternMenu(TimelineModel& timeline, std::int64_t blockIdx)
{
    TimelineModel* model = &timeline;
    MenuItems items;
    items.push_back(MenuItem::makeSection(QStringLiteral("この小節の配置")));
    items.push_back(MenuItem::makeAction(QStringLiteral("💾 この小節の配置を保存..."), [model, blockIdx] {
        // The measure index and an empty name are set before the flag that shows the save alert,
        // so both are in place when the flag changes.
        model->saveMelodyPatternMeasureIndex.set(blockIdx);
        model->saveMelodyPatternName.set(std::string());
        model->showingSaveMelodyPatternAlert.set(true);
    }));
    items.push_back(MenuItem::makeAction(QStringLiteral("🔄 全小節にこの配置を一括適用"), [model, blockIdx] {
        model->applyMeasureMelodyPatternToAllMeasures(blockIdx);
    }));
    const auto& library = timeline.savedMelodyPatterns.get();
    items.push_back(MenuItem::makeSection(QStringLiteral("保存済みパターンを適用")));
    // With an empty library, an info line stands in for the per-measure entries. The all-measures
    // header below still appears, with nothing under it.
    if (library.empty())
        items.push_back(MenuItem::makeInfo(QStringLiteral("(保存済みパターンなし)")));
    for (const SavedMelodyPattern& pattern : library)
        items.push_back(MenuItem::makeAction(QString::fromStdString(pattern.name), [model, blockIdx, pattern] {
            model->applyNamedMelodyPattern(pattern, blockIdx);
        }));
    items.push_back(MenuItem::makeSection(QStringLiteral("全小節に一括適用")));
    for (const SavedMelodyPattern& pattern : library)
        items.push_back(MenuItem::makeAction(
            QStringLiteral("全小節に「%1」を適用").arg(QString::fromStdString(pattern.name)),
            [model, pattern] { model->applyNamedMelodyPattern(pattern, std::nullopt); }));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeAction(QStringLiteral("🧹 この小節の主旋律をクリア"),
                                         [model, blockIdx] { model->clearGuitar2Notes(blockIdx); }));
    return items;
}

MenuItems displayRangeMenu(TimelineModel& timeline, std::int64_t blockIdx, const MeasureBlock& block)
{
    TimelineModel* model = &timeline;
    const std::uint8_t target = timeline.guitar2TargetPitch(blockIdx);
    // Makes a closure that saves `pitch` as the display pitch, either for one measure or, with
    // nullopt, for all measures.
    auto save = [model](std::uint8_t pitch, std::optional<std::int64_t> index) {
        return [model, pitch, index] { model->saveCurrentDisplayPitch(pitch, index); };
    };
    MenuItems items;
    if (!block.guitar2Notes.empty()) {
        // Focuses on the middle of the entered melody notes. For example, notes 62 and 74 give 68.
        const std::uint8_t p = midpoint(block.guitar2Notes, [](const Guitar2Note& n) { return n.note; });
        items.push_back(MenuItem::makeAction(QStringLiteral("🎯 打ち込んだ音にフォーカス (%1)").arg(noteName(target)),
                                             save(p, blockIdx)));
        items.push_back(MenuItem::makeSeparator());
    }
    if (!block.guitarNotes.empty()) {
        // guitarNotes are plain pitches, so the projection simply returns each value.
        const std::uint8_t p = midpoint(block.guitarNotes, [](std::uint8_t n) { return n; });
        items.push_back(MenuItem::makeAction(QStringLiteral("🎸 コード音にフォーカス"), save(p, blockIdx)));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(MenuItem::makeSection(QStringLiteral("音域クイック移動")));
    // Fixed pitches to jump to, each saved for this measure only.
    const std::pair<const char*, std::uint8_t> quick[] = {{"🚀 C8 超高音域 (108)", 108},
                                                          {"🎵 C6 高音域 (84)", 84},
                                                          {"🎸 C4 中音域 (60)", 60},
                                                          {"🔉 E2 低音域 (40)", 40}};
    for (const auto& [title, pitch] : quick)
        items.push_back(MenuItem::makeAction(QString::fromUtf8(title), save(pitch, blockIdx)));
    items.push_back(MenuItem::makeSection(QStringLiteral("表示ポジション保存")));
    // Both entries save the current target pitch. The first pins it to this measure, the second
    // applies it to every measure through nullopt.
    items.push_back(MenuItem::makeAction(QStringLiteral("📌 現在の表示音域を小節に保存・固定"), save(target, blockIdx)));
    items.push_back(MenuItem::makeAction(QStringLiteral("全小節にこの表示音域を適用"), save(target, std::nullopt)));
    return items;
}

} // namespace quillaro::melodymenus
