// The upper-studio rhythm-guitar editor: its shown name, note edits, grid,
// writing the editor pattern into measures, making it the default, and its
// export and import.

#include "model/TimelineModel.h"

#include "model/PatternFiles.h"
#include "model/PatternLibraryRules.h"

#include <algorithm>

namespace quillaro {

namespace fs = std::filesystem;

namespace {

std::int64_t gridInRange(std::int64_t subdivisions)
{
    return std::clamp<std::int64_t>(subdivisions, 2, 32);
}

std::int64_t roleRow(RhythmGuitarRole role)
{
    return static_cast<std::int64_t>(role);
}

RhythmGuitarRole roleOfRow(std::int64_t row)
{
    return kAllRhythmGuitarRoles[static_cast<std::size_t>(std::clamp<std::int64_t>(row, 0, 3))];
}

// The length of a note at `step` kept inside a grid of n steps, at least 1.
std::int64_t lengthInGrid(std::int64_t length, std::int64_t n, std::int64_t step)
{
    return std::max<std::int64_t>(1, std::min(length, n - step));
}

bool covers(const RhythmGuitarNote& note, std::int64_t step)
{
    return note.stepIndex <= step && step - note.stepIndex < note.durationSteps;
}

} // namespace

std::string TimelineModel::editorRhythmCurrentPatternName() const
{
    const auto base = normalizedBasePatternName(editorRhythmPatternName.get());
    const auto matches = [this](const SavedRhythmGuitarPattern& p) {
        return p.subdivisions == editorRhythmSubdivisions.get()
            && RhythmGuitarNote::matchesMusically(p.notes, editorRhythmNotes.get());
    };
    if (auto name = patternrules::shownLibraryName(savedRhythmGuitarPatterns.get(),
                                                   activeDefaultRhythmGuitarPattern(), base, matches))
        return *name;
    if (base)
        return *base + "*";
    return "カスタム (" + std::to_string(editorRhythmSubdivisions.get()) + "等分)";
}

void TimelineModel::loadRhythmPatternIntoEditor(SavedRhythmGuitarPattern pattern)
{
    editorRhythmSubdivisions.set(gridInRange(pattern.subdivisions));
    editorRhythmNotes.set(RhythmGuitarNote::cloned(pattern.notes));
    editorRhythmSelectedIds.set({});
    editorRhythmPatternName.set(pattern.name);
    statusMessage.set("リズムパターン「" + pattern.name + "」を試聴エディターに読み込みました（タイムライン未反映）");
}

void TimelineModel::toggleEditorRhythmNote(RhythmGuitarRole role, std::int64_t stepIndex)
{
    const auto& notes = editorRhythmNotes.get();
    const auto hit = std::find_if(notes.begin(), notes.end(), [&](const RhythmGuitarNote& n) {
        return n.role == role && covers(n, stepIndex);
    });
    if (hit == notes.end()) {
        editorRhythmNotes.mutate([&](auto& list) { list.emplace_back(Uuid::random(), role, stepIndex, 1); });
        return;
    }
    const Uuid id = hit->id;
    const auto offset = hit - notes.begin();
    editorRhythmNotes.mutate([&](auto& list) { list.erase(list.begin() + offset); });
    editorRhythmSelectedIds.mutate([&](std::set<Uuid>& ids) { ids.erase(id); });
}

void TimelineModel::moveEditorRhythmNote(const Uuid& noteId, std::int64_t toStep, RhythmGuitarRole toRole)
{
    const auto& notes = editorRhythmNotes.get();
    const auto it = std::find_if(notes.begin(), notes.end(), [&](const RhythmGuitarNote& n) { return n.id == noteId; });
    if (it == notes.end())
        return;
    const auto offset = it - notes.begin();
    const std::int64_t n = std::max<std::int64_t>(editorRhythmSubdivisions.get(), 2);
    editorRhythmNotes.mutate([&](auto& list) {
        RhythmGuitarNote& note = list[static_cast<std::size_t>(offset)];
        note.stepIndex = std::clamp<std::int64_t>(toStep, 0, n - 1);
        note.durationSteps = lengthInGrid(note.durationSteps, n, note.stepIndex);
        note.role = toRole;
    });
}

std::vector<RhythmGuitarRole> TimelineModel::moveEditorRhythmNotes(const std::set<Uuid>& noteIds,
                                                                   std::int64_t deltaSteps, std::int64_t deltaRoleIndex)
{
    if (noteIds.empty() || (deltaSteps == 0 && deltaRoleIndex == 0))
        return {};
    const std::int64_t n = gridInRange(editorRhythmSubdivisions.get());
    std::vector<RhythmGuitarNote> notes = editorRhythmNotes.get();
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (noteIds.count(notes[i].id))
            moved.push_back(i);
    }
    if (moved.empty())
        return {};

    // Notes read from outside may lie off the grid; the bounds are formed in
    // 64 bits from clamped positions so they cannot overflow.
    std::int64_t stepLow = INT64_MIN, stepHigh = INT64_MAX, rowLow = INT64_MIN, rowHigh = INT64_MAX;
    for (std::size_t i : moved) {
        const std::int64_t step = std::clamp<std::int64_t>(notes[i].stepIndex, -1'000'000, 1'000'000);
        stepLow = std::max(stepLow, -step);
        stepHigh = std::min(stepHigh, n - 1 - step);
        rowLow = std::max(rowLow, -roleRow(notes[i].role));
        rowHigh = std::min(rowHigh, 3 - roleRow(notes[i].role));
    }
    const std::int64_t dStep = std::max(std::min(deltaSteps, stepHigh), stepLow);
    const std::int64_t dRow = std::max(std::min(deltaRoleIndex, rowHigh), rowLow);
    if (dStep == 0 && dRow == 0)
        return {};

    std::vector<RhythmGuitarRole> roles;
    for (std::size_t i : moved) {
        RhythmGuitarNote& note = notes[i];
        const std::int64_t step = std::clamp<std::int64_t>(note.stepIndex, -1'000'000, 1'000'000);
        note.stepIndex = std::clamp<std::int64_t>(step + dStep, 0, n - 1);
        note.role = roleOfRow(roleRow(note.role) + dRow);
        note.durationSteps = lengthInGrid(note.durationSteps, n, note.stepIndex);
        if (std::find(roles.begin(), roles.end(), note.role) == roles.end())
            roles.push_back(note.role);
    }
    editorRhythmNotes.set(std::move(notes));
    return roles;
}

void TimelineModel::updateEditorRhythmNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps)
{
    const auto& notes = editorRhythmNotes.get();
    const auto it = std::find_if(notes.begin(), notes.end(), [&](const RhythmGuitarNote& n) { return n.id == noteId; });
    if (it == notes.end())
        return;
    const auto offset = it - notes.begin();
    editorRhythmNotes.mutate([&](auto& list) {
        RhythmGuitarNote& note = list[static_cast<std::size_t>(offset)];
        const std::int64_t room = std::max<std::int64_t>(1, editorRhythmSubdivisions.get() - note.stepIndex);
        note.durationSteps = std::clamp<std::int64_t>(newDurationSteps, 1, room);
    });
}

void TimelineModel::removeEditorRhythmNote(const Uuid& noteId)
{
    editorRhythmNotes.mutate([&](auto& list) { std::erase_if(list, [&](const auto& n) { return n.id == noteId; }); });
    editorRhythmSelectedIds.mutate([&](std::set<Uuid>& ids) { ids.erase(noteId); });
}

void TimelineModel::removeEditorRhythmNotes(const std::set<Uuid>& noteIds)
{
    if (noteIds.empty())
        return;
    editorRhythmNotes.mutate(
        [&](auto& list) { std::erase_if(list, [&](const auto& n) { return noteIds.count(n.id) != 0; }); });
    editorRhythmSelectedIds.mutate(
        [&](std::set<Uuid>& ids) { std::erase_if(ids, [&](const Uuid& id) { return noteIds.count(id) != 0; }); });
}

void TimelineModel::setEditorRhythmSubdivisions(std::int64_t subdivisions)
{
    const std::int64_t n = gridInRange(subdivisions);
    editorRhythmSubdivisions.set(n);
    activeRhythmGuitarSubdivisions.set(n);
    std::vector<RhythmGuitarNote> kept;
    std::set<Uuid> keptIds;
    for (RhythmGuitarNote note : editorRhythmNotes.get()) {
        if (note.stepIndex >= n)
            continue;
        note.durationSteps = lengthInGrid(note.durationSteps, n, note.stepIndex);
        keptIds.insert(note.id);
        kept.push_back(note);
    }
    editorRhythmNotes.set(std::move(kept));
    editorRhythmSelectedIds.mutate(
        [&](std::set<Uuid>& ids) { std::erase_if(ids, [&](const Uuid& id) { return keptIds.count(id) == 0; }); });
}

void TimelineModel::clearEditorRhythmNotes()
{
    editorRhythmNotes.set({});
    editorRhythmSelectedIds.set({});
    editorRhythmPatternName.set(std::nullopt);
    statusMessage.set("リズムパターンエディターをクリアしました（タイムライン未変更）");
}

void TimelineModel::writeEditorRhythmPatternInto(std::size_t index, const std::optional<std::string>& name)
{
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmSubdivisions = editorRhythmSubdivisions.get(); });
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmGuitarNotes = RhythmGuitarNote::cloned(editorRhythmNotes.get()); });
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmGuitarPatternName = name; });
    regenerateMeasure(index);
}

void TimelineModel::applyEditorRhythmPatternToAllMeasures()
{
    const std::string shown = editorRhythmCurrentPatternName();
    std::optional<std::string> name = normalizedBasePatternName(editorRhythmPatternName.get());
    if (!name)
        name = normalizedBasePatternName(shown);
    const std::size_t count = blocks.get().size();
    for (std::size_t i = 0; i < count; ++i)
        writeEditorRhythmPatternInto(i, name);
    statusMessage.set("リズムパターン「" + shown + "」を全 " + std::to_string(count) + " 小節に一括適用しました");
}

void TimelineModel::applyEditorRhythmPattern(std::int64_t toMeasure)
{
    if (!isMeasureIndex(toMeasure))
        return;
    const std::string shown = editorRhythmCurrentPatternName();
    std::optional<std::string> name = normalizedBasePatternName(editorRhythmPatternName.get());
    if (!name)
        name = normalizedBasePatternName(shown);
    writeEditorRhythmPatternInto(static_cast<std::size_t>(toMeasure), name);
    statusMessage.set("リズムパターン「" + shown + "」を小節 " + std::to_string(toMeasure + 1) + " に適用しました");
}

void TimelineModel::setEditorRhythmAsDefault()
{
    const auto matches = [this](const SavedRhythmGuitarPattern& p) {
        return p.subdivisions == editorRhythmSubdivisions.get()
            && RhythmGuitarNote::matchesMusically(p.notes, editorRhythmNotes.get());
    };
    auto chosen = patternrules::chosenDefaultEntry(savedRhythmGuitarPatterns.get(), editorRhythmPatternName.get(),
                                                   matches);
    if (!chosen) {
        chosen.emplace(Uuid::random(), "カスタム既定 (" + std::to_string(editorRhythmSubdivisions.get()) + "等分)",
                       editorRhythmSubdivisions.get(), RhythmGuitarNote::cloned(editorRhythmNotes.get()));
        patternrules::replaceNamed(savedRhythmGuitarPatterns, *chosen);
    }
    editorRhythmPatternName.set(chosen->name);
    setDefaultRhythmGuitarPattern(std::move(*chosen));
}

void TimelineModel::exportEditorRhythmPatternToFile(QObject* window)
{
    const PatternFilePanel panel{true, "リズム和音パターンをファイルに保存", "保存", patternsDirectoryURL(),
                                 "パターン_" + std::to_string(editorRhythmSubdivisions.get()) + "等分", "qlrpat"};
    // The pattern is taken as the editor holds it when the panel closes.
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& chosen) {
        const std::string name = patternfiles::nameFromChosenFile(chosen, "qlrpat");
        SavedRhythmGuitarPattern pattern(Uuid::random(), name, model.editorRhythmSubdivisions.get(),
                                         RhythmGuitarNote::cloned(model.editorRhythmNotes.get()));
        const auto nameAndSave = [&] {
            model.editorRhythmPatternName.set(name);
            model.saveRhythmGuitarPatternsToDefaults();
        };
        if (!patternrules::exportToChosenFile(chosen, std::move(pattern), model.savedRhythmGuitarPatterns,
                                              model.statusMessage, nameAndSave))
            return;
        model.statusMessage.set("リズムパターンを「" + chosen.filename().string() + "」に保存しました");
    }, *this);
}

void TimelineModel::importRhythmPatternIntoEditorFromFile(QObject* window)
{
    const PatternFilePanel panel{false, "リズム和音パターン ファイルを開く", "開く", patternsDirectoryURL(), "", "qlrpat"};
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& chosen) {
        if (auto pattern = patternrules::importChosenFile(chosen, "qlrpat", model.savedRhythmGuitarPatterns,
                                                          model.statusMessage,
                                                          [&] { model.saveRhythmGuitarPatternsToDefaults(); }))
            model.loadRhythmPatternIntoEditor(std::move(*pattern));
    }, *this);
}

} // namespace quillaro
