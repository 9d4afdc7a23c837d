// The operations of the named-pattern libraries: saving measures' patterns
// under a name (with a file), default patterns, applying patterns to one or
// every measure, the names shown for measures, export and import through file
// panels, the older bass-and-chord patterns and the melody display pitch.

#include "model/TimelineModel.h"

#include "core/NoteEventGeneration.h"
#include "model/FretboardModel.h"
#include "model/PatternFiles.h"
#include "model/PatternLibraryRules.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace quillaro {

namespace fs = std::filesystem;

namespace {

// One presenter serves every model; setFilePanelPresenter replaces it, and presentPatternFilePanel
// opens nothing while it is empty.
TimelineModel::FilePanelPresenter& filePanelPresenter()
{
    static TimelineModel::FilePanelPresenter presenter;
    return presenter;
}

// Folders and files have separate revealers of the same type, set through setFolderRevealer and
// setFileRevealer.
TimelineModel::FolderRevealer& folderRevealer()
{
    static TimelineModel::FolderRevealer revealer;
    return revealer;
}

TimelineModel::FolderRevealer& fileRevealer()
{
    static TimelineModel::FolderRevealer revealer;
    return revealer;
}

template <class Pattern>
void storeLibrary(const char* key, const std::vector<Pattern>& library)
{
    // The whole library is written on each call, not only the changed entry: each pattern's toJson
    // goes into one array, stored as compact text under `key`.
    nlohmann::json array = nlohmann::json::array();
    for (const Pattern& p : library)
        array.push_back(p.toJson());
    UserDefaults::standard().setData(key, patternfiles::compactText(array));
}

} // namespace

// ---- Shared helpers ----

void TimelineModel::setFilePanelPresenter(FilePanelPresenter presenter)
{
    filePanelPresenter() = std::move(presenter);
}

void TimelineModel::setFolderRevealer(FolderRevealer revealer)
{
    folderRevealer() = std::move(revealer);
}

void TimelineModel::setFileRevealer(FolderRevealer revealer)
{
    fileRevealer() = std::move(revealer);
}

void TimelineModel::revealFolder(const fs::path& folder)
{
    // When no revealer has been set, revealing does nothing.
    if (const FolderRevealer& reveal = folderRevealer())
        reveal(folder);
}

void TimelineModel::revealFile(const fs::path& file)
{
    if (const FolderRevealer& reveal = fileRevealer())
        reveal(file);
}

void TimelineModel::presentPatternFilePanel(const PatternFilePanel& panel, QObject* window,
                                            std::function<void(TimelineModel&, const fs::path&)> onChosen,
                                            TimelineModel& model)
{
    const FilePanelPresenter& presenter = filePanelPresenter();
    if (!presenter)
        return;
    // The panel may answer after the model is gone; the QPointer lets the callback notice and drop
    // the choice, and a cancelled panel with no path calls nothing.
    QPointer<TimelineModel> weak(&model);
    presenter(panel, window, [weak, onChosen = std::move(onChosen)](std::optional<fs::path> chosen) {
        if (weak && chosen)
            onChosen(*weak, *chosen);
    });
}

bool TimelineModel::isMeasureIndex(std::int64_t index) const
{
    return index >= 0 && index < static_cast<std::int64_t>(blocks.get().size());
}

void TimelineModel::regenerateMeasure(std::size_t index)
{
    // Regeneration is written back through writeMeasure like any other edit to a measure.
    writeMeasure(index, [this](MeasureBlock& block) { generateArrangements(block); });
}

bool TimelineModel::rhythmPatternMatchesMeasure(const SavedRhythmGuitarPattern& pattern,
                                                const MeasureBlock& block) const
{
    // A saved rhythm pattern matches a measure when the subdivisions are equal and
    // RhythmGuitarNote::matchesMusically accepts the two note lists.
    return pattern.subdivisions == block.rhythmSubdivisions
        && RhythmGuitarNote::matchesMusically(pattern.notes, block.rhythmGuitarNotes);
}

InternalInstrument TimelineModel::effectivePercussionInstrument(const MeasureBlock& block) const
{
    return shownPercussionInstrument(block, percussionTrackInstrument());
}

bool TimelineModel::percussionPatternMatchesMeasure(const SavedPercussionPattern& pattern,
                                                    const MeasureBlock& block) const
{
    // A pattern with no instrument is compared as pandeiro against the instrument the measure
    // shows.
    return pattern.subdivisions == block.percussionSubdivisions
        && pattern.instrument.value_or(InternalInstrument::pandeiro) == effectivePercussionInstrument(block)
        && PercussionNote::matchesMusically(pattern.notes, block.percussionNotes);
}

namespace {

// The measures an apply operation writes: the given one when it exists, else all.
std::vector<std::size_t> applyTargets(std::optional<std::int64_t> index, std::size_t count, bool isMeasure)
{
    // The given index is used only when isMeasure holds; a missing or out-of-range index falls
    // back to every measure, e.g. a count of 3 gives {0, 1, 2}.
    if (index && isMeasure)
        return {static_cast<std::size_t>(*index)};
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i)
        all[i] = i;
    return all;
}

std::string measureNumber(std::int64_t index)
{
    // Indices are 0-based while status messages number measures from 1.
    return std::to_string(index + 1);
}

} // namespace

// ---- Rhythm-guitar library ----

void TimelineModel::saveRhythmGuitarPatternsToDefaults()
{
    storeLibrary("Quillaro_SavedRhythmGuitarPatterns", savedRhythmGuitarPatterns.get());
}

void TimelineModel::saveNamedRhythmGuitarPattern(const std::string& name, std::int64_t measureIndex)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    // The pattern takes the measure's subdivisions and notes under a fresh id.
    SavedRhythmGuitarPattern pattern(Uuid::random(), name, block.rhythmSubdivisions, block.rhythmGuitarNotes);
    patternrules::replaceNamed(savedRhythmGuitarPatterns, pattern);
    // The library is stored before the file is written, so a failed file write still leaves the
    // entry in the defaults and changes only the message.
    saveRhythmGuitarPatternsToDefaults();
    if (const IoResult written = patternfiles::writeJsonFile(
            patternfiles::fileForName(patternsDirectoryURL(), name, "qlrpat"), pattern.toJson(), false);
        !written) {
        patternrules::reportSaveFailure(statusMessage, written);
        return;
    }
    statusMessage.set("リズム和音パターン「" + name + "」を保存しました");
}

void TimelineModel::setDefaultRhythmGuitarPattern(SavedRhythmGuitarPattern pattern)
{
    patternrules::appendUnlessNamed(savedRhythmGuitarPatterns, pattern);
    // The default's name is published and persisted on its own, and the library is stored again
    // afterwards.
    defaultRhythmGuitarPatternName.set(pattern.name);
    UserDefaults::standard().setString("Quillaro_DefaultRhythmPatternName", pattern.name);
    saveRhythmGuitarPatternsToDefaults();
    statusMessage.set("⭐「" + pattern.name + "」を既定（デフォルト）パターンに設定しました");
}

void TimelineModel::applyNamedRhythmGuitarPattern(SavedRhythmGuitarPattern pattern,
                                                  std::optional<std::int64_t> toMeasure)
{
    // `one` is true only for a valid index; otherwise every measure gets the pattern and the
    // message speaks of all measures.
    const bool one = toMeasure && isMeasureIndex(*toMeasure);
    for (std::size_t i : applyTargets(toMeasure, blocks.get().size(), one)) {
        writeMeasure(i, [&](MeasureBlock& b) { b.rhythmSubdivisions = pattern.subdivisions; });
        // Each measure receives its own RhythmGuitarNote::cloned result of the pattern's notes.
        writeMeasure(i, [&](MeasureBlock& b) { b.rhythmGuitarNotes = RhythmGuitarNote::cloned(pattern.notes); });
        writeMeasure(i, [&](MeasureBlock& b) { b.rhythmGuitarPatternName = pattern.name; });
        // Events are regenerated after all three fields are written, so they follow the new
        // subdivisions and notes.
        regenerateMeasure(i);
    }
    if (one)
        statusMessage.set("小節 " + measureNumber(*toMeasure) + " にパターン「" + pattern.name + "」を適用しました");
    else
        statusMessage.set("全小節にパターン「" + pattern.name + "」を適用しました");
}

void TimelineModel::applyNamedRhythmGuitarPatternToAllMeasures(SavedRhythmGuitarPattern pattern)
{
    applyNamedRhythmGuitarPattern(std::move(pattern), std::nullopt);
}

void TimelineModel::applyMeasurePatternToAllMeasures(std::int64_t fromMeasure)
{
    if (!isMeasureIndex(fromMeasure))
        return;
    // The source measure is copied by value because the loop rewrites every measure, itself
    // included, and a reference into blocks could change under it.
    const MeasureBlock source = blocks.get()[static_cast<std::size_t>(fromMeasure)];
    // The shown name is taken before the loop, so every measure is labelled with what the source
    // showed, including a derived label such as one ending in "*".
    const std::string shown = patternNameForMeasure(fromMeasure);
    const std::size_t count = blocks.get().size();
    for (std::size_t i = 0; i < count; ++i) {
        writeMeasure(i, [&](MeasureBlock& b) { b.rhythmSubdivisions = source.rhythmSubdivisions; });
        writeMeasure(i, [&](MeasureBlock& b) { b.rhythmGuitarNotes = RhythmGuitarNote::cloned(source.rhythmGuitarNotes); });
        writeMeasure(i, [&](MeasureBlock& b) { b.rhythmGuitarPatternName = shown; });
        regenerateMeasure(i);
    }
    statusMessage.set("小節 " + measureNumber(fromMeasure) + " のパターンを全 " + std::to_string(count)
                      + " 小節に一括適用しました");
}

void TimelineModel::setMeasurePatternAsDefault(std::int64_t fromMeasure)
{
    // Without a valid measure, the active default is set again when there is one, which stores it
    // once more and reports it.
    if (!isMeasureIndex(fromMeasure)) {
        if (auto active = activeDefaultRhythmGuitarPattern())
            setDefaultRhythmGuitarPattern(std::move(*active));
        return;
    }
    const auto index = static_cast<std::size_t>(fromMeasure);
    const MeasureBlock source = blocks.get()[index];
    // chosenDefaultEntry is given the library, the measure's stored name and the match test; when
    // it finds nothing, a custom entry named by subdivision count is created, e.g. 16 gives
    // "カスタム既定 (16等分)", and put into the library.
    auto chosen = patternrules::chosenDefaultEntry(savedRhythmGuitarPatterns.get(), source.rhythmGuitarPatternName,
                                     [&](const SavedRhythmGuitarPattern& p) {
                                         return rhythmPatternMatchesMeasure(p, source);
                                     });
    if (!chosen) {
        chosen.emplace(Uuid::random(), "カスタム既定 (" + std::to_string(source.rhythmSubdivisions) + "等分)",
                       source.rhythmSubdivisions, RhythmGuitarNote::cloned(source.rhythmGuitarNotes));
        patternrules::replaceNamed(savedRhythmGuitarPatterns, *chosen);
    }
    // The measure is labelled with the chosen name before that pattern becomes the default.
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmGuitarPatternName = chosen->name; });
    setDefaultRhythmGuitarPattern(std::move(*chosen));
}

void TimelineModel::deleteSavedRhythmGuitarPattern(const Uuid& id)
{
    patternrules::removeWithId(savedRhythmGuitarPatterns, id);
    saveRhythmGuitarPatternsToDefaults();
    statusMessage.set("パターンを削除しました");
}

std::string TimelineModel::patternNameForMeasure(std::int64_t index) const
{
    // An index outside the song shows the default pattern name.
    if (!isMeasureIndex(index))
        return defaultRhythmGuitarPatternName.get();
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(index)];
    const auto base = normalizedBasePatternName(block.rhythmGuitarPatternName);
    // shownLibraryName decides from the library, the active default, the normalized stored name
    // and the match test; when it returns nothing, a stored name gets a trailing "*", otherwise
    // the label is "カスタム".
    if (auto name = patternrules::shownLibraryName(savedRhythmGuitarPatterns.get(), activeDefaultRhythmGuitarPattern(), base,
                                     [&](const SavedRhythmGuitarPattern& p) {
                                         return rhythmPatternMatchesMeasure(p, block);
                                     }))
        return *name;
    return base ? *base + "*" : std::string("カスタム");
}

void TimelineModel::openPatternsFolderInFinder()
{
    revealFolder(patternsDirectoryURL());
    statusMessage.set("パターン保存フォルダを開きました: Documents/Quillaro/Patterns");
}

void TimelineModel::exportRhythmGuitarPatternToFile(std::int64_t measureIndex, QObject* window)
{
    if (!isMeasureIndex(measureIndex))
        return;
    // The measure is copied into the callback, so the export uses the measure as it was when the
    // panel opened.
    const MeasureBlock measure = blocks.get()[static_cast<std::size_t>(measureIndex)];
    // The suggested file name joins the chord name, with slashes replaced, and the subdivision
    // count.
    const PatternFilePanel panel{true, "リズム和音パターンをファイルに保存", "保存", patternsDirectoryURL(),
                                 "パターン_" + patternfiles::slashesReplaced(measure.chordName) + "_"
                                     + std::to_string(measure.rhythmSubdivisions) + "等分",
                                 "qlrpat"};
    presentPatternFilePanel(panel, window, [measure](TimelineModel& model, const fs::path& chosen) {
        // The pattern is named after the chosen file, not after the measure's label.
        const std::string name = patternfiles::nameFromChosenFile(chosen, "qlrpat");
        SavedRhythmGuitarPattern pattern(Uuid::random(), name, measure.rhythmSubdivisions, measure.rhythmGuitarNotes);
        // exportToChosenFile gets the library, the status message and a callback that stores the
        // library; a false result ends the export without the success message.
        if (!patternrules::exportToChosenFile(chosen, std::move(pattern), model.savedRhythmGuitarPatterns,
                                              model.statusMessage, [&] { model.saveRhythmGuitarPatternsToDefaults(); }))
            return;
        model.statusMessage.set("パターンを「" + chosen.filename().string() + "」に保存しました");
    }, *this);
}

void TimelineModel::importRhythmGuitarPatternFromFile(std::optional<std::int64_t> applyToMeasure, QObject* window)
{
    const PatternFilePanel panel{false, "リズム和音パターン ファイルを開く", "開く", patternsDirectoryURL(), "", "qlrpat"};
    presentPatternFilePanel(panel, window, [applyToMeasure](TimelineModel& model, const fs::path& chosen) {
        const auto pattern = patternrules::importChosenFile(chosen, "qlrpat", model.savedRhythmGuitarPatterns,
                                                           model.statusMessage,
                                                           [&] { model.saveRhythmGuitarPatternsToDefaults(); });
        if (!pattern)
            return;
        // The loaded pattern is applied only to a valid measure; the load message is set
        // afterwards, so it is the one left showing.
        if (applyToMeasure && model.isMeasureIndex(*applyToMeasure))
            model.applyNamedRhythmGuitarPattern(*pattern, applyToMeasure);
        model.statusMessage.set("パターン「" + pattern->name + "」を読み込みました");
    }, *this);
}

// ---- Melody library and display pitch ----

void TimelineModel::saveMelodyPatternsToDefaults()
{
    storeLibrary("Quillaro_SavedMelodyPatterns", savedMelodyPatterns.get());
}

void TimelineModel::saveNamedMelodyPattern(const std::string& name, std::int64_t measureIndex)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const auto index = static_cast<std::size_t>(measureIndex);
    const MeasureBlock& block = blocks.get()[index];
    SavedMelodyPattern pattern(Uuid::random(), name, block.guitar2Subdivisions, block.guitar2Notes);
    patternrules::replaceNamed(savedMelodyPatterns, pattern);
    saveMelodyPatternsToDefaults();
    const IoResult written = patternfiles::writeJsonFile(
        patternfiles::fileForName(melodyPatternsDirectoryURL(), name, "qlrmel"), pattern.toJson(), false);
    // The measure is labelled with the name whether or not the file write succeeded.
    writeMeasure(index, [&](MeasureBlock& b) { b.guitar2PatternName = name; });
    if (!written) {
        patternrules::reportSaveFailure(statusMessage, written);
        return;
    }
    statusMessage.set("主旋律/アドリブパターン「" + name + "」を保存しました");
}

void TimelineModel::applyNamedMelodyPattern(SavedMelodyPattern pattern, std::optional<std::int64_t> toMeasure)
{
    std::optional<std::uint8_t> displayPitch;
    if (!pattern.notes.empty()) {
        const auto [low, high] = std::minmax_element(pattern.notes.begin(), pattern.notes.end(),
                                                     [](const Guitar2Note& a, const Guitar2Note& b) {
                                                         return a.note < b.note;
                                                     });
        // The display pitch is the integer midpoint of the pattern's lowest and highest pitches,
        // e.g. 55 and 72 give 63; an empty pattern leaves each measure's display pitch as it was.
        displayPitch = static_cast<std::uint8_t>((int(low->note) + int(high->note)) / 2);
    }
    const bool one = toMeasure && isMeasureIndex(*toMeasure);
    for (std::size_t i : applyTargets(toMeasure, blocks.get().size(), one)) {
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2Subdivisions = pattern.subdivisions; });
        // Melody notes are assigned as they are, while the rhythm and percussion applies use
        // cloned notes.
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2Notes = pattern.notes; });
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2PatternName = pattern.name; });
        if (displayPitch)
            writeMeasure(i, [&](MeasureBlock& b) { b.guitar2DisplayPitch = displayPitch; });
        regenerateMeasure(i);
    }
    if (one)
        statusMessage.set("小節 " + measureNumber(*toMeasure) + " に主旋律パターン「" + pattern.name + "」を適用しました");
    else
        statusMessage.set("全小節に主旋律パターン「" + pattern.name + "」を適用しました");
    // A fresh random id gives guitar2ScrollTrigger a new value on every call, so its observers see
    // each apply.
    guitar2ScrollTrigger.set(Uuid::random());
}

void TimelineModel::applyMeasureMelodyPatternToAllMeasures(std::int64_t fromMeasure)
{
    if (!isMeasureIndex(fromMeasure))
        return;
    const MeasureBlock source = blocks.get()[static_cast<std::size_t>(fromMeasure)];
    const std::string shown = melodyPatternNameForMeasure(fromMeasure);
    const std::size_t count = blocks.get().size();
    for (std::size_t i = 0; i < count; ++i) {
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2Subdivisions = source.guitar2Subdivisions; });
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2Notes = source.guitar2Notes; });
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2PatternName = shown; });
        // The source's display pitch is copied as well, including an unset one.
        writeMeasure(i, [&](MeasureBlock& b) { b.guitar2DisplayPitch = source.guitar2DisplayPitch; });
        regenerateMeasure(i);
    }
    guitar2ScrollTrigger.set(Uuid::random());
    statusMessage.set("小節 " + measureNumber(fromMeasure) + " の主旋律配置を全 " + std::to_string(count)
                      + " 小節に一括適用しました");
}

std::string TimelineModel::melodyPatternNameForMeasure(std::int64_t index) const
{
    if (!isMeasureIndex(index))
        return "パターン";
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(index)];
    const auto equals = [&](const SavedMelodyPattern& p) {
        // A saved melody pattern matches only when the subdivisions and the note lists compare
        // equal with ==.
        return p.subdivisions == block.guitar2Subdivisions && p.notes == block.guitar2Notes;
    };
    const auto& library = savedMelodyPatterns.get();
    const auto& stored = block.guitar2PatternName;
    // Names are tried in order: the stored name while its library entry still matches, then the
    // first matching entry, then "空" for an empty measure, then the stored name with "*", then
    // "カスタム".
    if (stored) {
        const auto named = std::find_if(library.begin(), library.end(),
                                        [&](const SavedMelodyPattern& p) { return p.name == *stored; });
        if (named != library.end() && equals(*named))
            return named->name;
    }
    if (const auto first = std::find_if(library.begin(), library.end(), equals); first != library.end())
        return first->name;
    if (block.guitar2Notes.empty())
        return "空";
    if (stored && !stored->empty())
        return *stored + "*";
    return "カスタム";
}

void TimelineModel::deleteSavedMelodyPattern(const Uuid& id)
{
    patternrules::removeWithId(savedMelodyPatterns, id);
    saveMelodyPatternsToDefaults();
    statusMessage.set("主旋律パターンを削除しました");
}

namespace {

std::uint8_t displayPitchInRange(std::int64_t pitch)
{
    // Display pitches are held to 40–108; e.g. 120 becomes 108 and 30 becomes 40.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(pitch, 40, 108));
}

} // namespace

void TimelineModel::setGuitar2DisplayPitch(std::uint8_t pitch)
{
    const std::uint8_t p = displayPitchInRange(pitch);
    guitar2DisplayPitch.set(p);
    UserDefaults::standard().setInt("Quillaro_Guitar2DisplayPitch", p);
    // A global pitch change drops the live scroll positions of all measures.
    guitar2LiveScrollY.clear();
    guitar2ScrollTrigger.set(Uuid::random());
}

void TimelineModel::saveCurrentDisplayPitch(std::uint8_t pitch, std::optional<std::int64_t> measureIndex)
{
    const std::uint8_t p = displayPitchInRange(pitch);
    const std::string noteName = FretboardModel::noteName(p);
    // With no index, or one outside the song, the pitch becomes global and is written into every
    // measure; otherwise only that measure is written and only its live scroll entry is dropped.
    if (!measureIndex || !isMeasureIndex(*measureIndex)) {
        guitar2DisplayPitch.set(p);
        UserDefaults::standard().setInt("Quillaro_Guitar2DisplayPitch", p);
        for (std::size_t i = 0; i < blocks.get().size(); ++i)
            writeMeasure(i, [&](MeasureBlock& b) { b.guitar2DisplayPitch = p; });
        guitar2LiveScrollY.clear();
        guitar2ScrollTrigger.set(Uuid::random());
        statusMessage.set("全小節の主旋律表示位置を " + noteName + " 付近に保存・固定しました");
        return;
    }
    writeMeasure(static_cast<std::size_t>(*measureIndex), [&](MeasureBlock& b) { b.guitar2DisplayPitch = p; });
    guitar2LiveScrollY.erase(*measureIndex);
    guitar2ScrollTrigger.set(Uuid::random());
    statusMessage.set("小節 " + measureNumber(*measureIndex) + " の主旋律表示位置を " + noteName
                      + " 付近に保存・固定しました");
}

void TimelineModel::shiftMeasureDisplayPitch(std::int64_t measureIndex, std::int64_t deltaOctaves)
{
    if (!isMeasureIndex(measureIndex))
        return;
    // Eleven octaves span every MIDI note; a larger count moves no further.
    const std::int64_t octaves = std::clamp<std::int64_t>(deltaOctaves, -11, 11);
    // The shift starts from the pitch the measure shows now; e.g. 60 moved up one octave gives 72,
    // while up five gives 120, held to 108.
    const std::uint8_t p = displayPitchInRange(std::int64_t(guitar2TargetPitch(measureIndex)) + 12 * octaves);
    writeMeasure(static_cast<std::size_t>(measureIndex), [&](MeasureBlock& b) { b.guitar2DisplayPitch = p; });
    guitar2LiveScrollY.erase(measureIndex);
    guitar2ScrollTrigger.set(Uuid::random());
    statusMessage.set("小節 " + measureNumber(measureIndex) + " の主旋律表示位置を " + FretboardModel::noteName(p)
                      + " 付近に移動・保存しました");
}

std::uint8_t TimelineModel::guitar2TargetPitch(std::int64_t index) const
{
    if (!isMeasureIndex(index))
        return guitar2DisplayPitch.get();
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(index)];
    // A stored display pitch comes first; otherwise the midpoint of the melody notes, then of
    // guitarNotes, and last the global display pitch.
    if (block.guitar2DisplayPitch)
        return *block.guitar2DisplayPitch;
    if (!block.guitar2Notes.empty()) {
        const auto [low, high] = std::minmax_element(
            block.guitar2Notes.begin(), block.guitar2Notes.end(),
            [](const Guitar2Note& a, const Guitar2Note& b) { return a.note < b.note; });
        return static_cast<std::uint8_t>((int(low->note) + int(high->note)) / 2);
    }
    if (!block.guitarNotes.empty()) {
        const auto [low, high] = std::minmax_element(block.guitarNotes.begin(), block.guitarNotes.end());
        return static_cast<std::uint8_t>((int(*low) + int(*high)) / 2);
    }
    return guitar2DisplayPitch.get();
}

// ---- Older bass-and-chord rhythm patterns ----

const std::vector<RhythmPattern>& TimelineModel::defaultRhythmPatterns()
{
    // The defaults are built once, on the first call; their ids come from Uuid::random then and
    // stay the same for the rest of the run.
    static const std::vector<RhythmPattern> patterns = [] {
        // Each character of a row is one step, on for 'x' and off for anything else; each row here
        // has 8 characters to match its 8 subdivisions.
        auto flags = [](std::string_view row) {
            std::vector<bool> out;
            for (char c : row)
                out.push_back(c == 'x');
            return out;
        };
        std::vector<RhythmPattern> list;
        list.emplace_back(Uuid::random(), "シンプル4つ打ち", 8, flags("x...x..."), flags("x.x.x.x."), false);
        list.emplace_back(Uuid::random(), "8ビート", 8, flags("x...x.x."), flags(".xx..xx."), false);
        list.emplace_back(Uuid::random(), "シンコペーション (グルーヴ)", 8, flags("x..xx..."), flags("x.x..xx."), false);
        return list;
    }();
    return patterns;
}

std::vector<RhythmPattern> TimelineModel::allRhythmPatterns() const
{
    // The built-in patterns come first, followed by the custom ones in their stored order.
    std::vector<RhythmPattern> all = defaultRhythmPatterns();
    all.insert(all.end(), customRhythmPatterns.get().begin(), customRhythmPatterns.get().end());
    return all;
}

void TimelineModel::saveCustomRhythmPattern(const std::string& name, std::int64_t subdivisions,
                                            const std::vector<bool>& bassSteps, const std::vector<bool>& chordSteps)
{
    // One flag per step, as the pattern reads back.
    patternrules::replaceNamed(customRhythmPatterns, validatedPattern(RhythmPattern(Uuid::random(), name, subdivisions,
                                                                                   bassSteps, chordSteps, true)));
    saveCustomPatternsToDefaults();
    statusMessage.set("リズムパターン「" + name + "」を保存しました");
}

void TimelineModel::deleteCustomRhythmPattern(const Uuid& id)
{
    patternrules::removeWithId(customRhythmPatterns, id);
    saveCustomPatternsToDefaults();
    statusMessage.set("リズムパターンを削除しました");
}

void TimelineModel::applyRhythmPattern(RhythmPattern pattern, std::optional<std::int64_t> toMeasure)
{
    const bool one = toMeasure && isMeasureIndex(*toMeasure);
    for (std::size_t i : applyTargets(toMeasure, blocks.get().size(), one)) {
        // The three rhythm fields go into a single write before the measure is regenerated.
        writeMeasure(i, [&](MeasureBlock& b) {
            b.rhythmSubdivisions = pattern.subdivisions;
            b.rhythmBassSteps = pattern.bassSteps;
            b.rhythmChordSteps = pattern.chordSteps;
        });
        regenerateMeasure(i);
    }
    if (one)
        statusMessage.set("小節 " + measureNumber(*toMeasure) + " にリズム「" + pattern.name + "」を適用しました");
    else
        statusMessage.set("全小節にリズム「" + pattern.name + "」を適用しました");
}

void TimelineModel::saveCustomPatternsToDefaults()
{
    storeLibrary("Quillaro_CustomRhythmPatterns", customRhythmPatterns.get());
}

// ---- Percussion library ----

void TimelineModel::savePercussionPatternsToDefaults()
{
    storeLibrary("Quillaro_SavedPercussionPatterns", savedPercussionPatterns.get());
}

void TimelineModel::setDefaultPercussionPattern(SavedPercussionPattern pattern)
{
    patternrules::appendUnlessNamed(savedPercussionPatterns, pattern);
    defaultPercussionPatternName.set(pattern.name);
    UserDefaults::standard().setString("Quillaro_DefaultPercussionPatternName", pattern.name);
    savePercussionPatternsToDefaults();
    statusMessage.set("⭐パーカッション既定を「" + pattern.name + "」に設定しました");
}

void TimelineModel::applyNamedPercussionPattern(SavedPercussionPattern pattern, std::optional<std::int64_t> toMeasure)
{
    // A pattern without an instrument takes the percussion track's instrument, and that one
    // instrument is written into every target measure.
    const InternalInstrument instrument = pattern.instrument.value_or(percussionTrackInstrument());
    const bool one = toMeasure && isMeasureIndex(*toMeasure);
    for (std::size_t i : applyTargets(toMeasure, blocks.get().size(), one)) {
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionSubdivisions = pattern.subdivisions; });
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionNotes = PercussionNote::cloned(pattern.notes); });
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionPatternName = pattern.name; });
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionInstrument = instrument; });
        regenerateMeasure(i);
    }
    // The message label adds the instrument's stored text after the pattern name.
    const std::string label = pattern.name + "（" + std::string(storedText(instrument)) + "）";
    if (one)
        statusMessage.set("小節 " + measureNumber(*toMeasure) + " にパーカッション「" + label + "」を適用しました");
    else
        statusMessage.set("全小節にパーカッション「" + label + "」を一括適用しました");
}

void TimelineModel::applyMeasurePercussionPatternToAllMeasures(std::int64_t fromMeasure)
{
    if (!isMeasureIndex(fromMeasure))
        return;
    const MeasureBlock source = blocks.get()[static_cast<std::size_t>(fromMeasure)];
    // The name written to all measures is the source's normalized stored name, else the normalized
    // name it shows, else the rest label for an empty measure; it stays unset when all of these
    // fail.
    std::optional<std::string> name = normalizedBasePatternName(source.percussionPatternName);
    if (!name)
        name = normalizedBasePatternName(percussionPatternNameForMeasure(fromMeasure));
    if (!name && source.percussionNotes.empty())
        name = "休符 (無音)";
    const InternalInstrument instrument = effectivePercussionInstrument(source);
    const std::size_t count = blocks.get().size();
    for (std::size_t i = 0; i < count; ++i) {
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionSubdivisions = source.percussionSubdivisions; });
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionNotes = PercussionNote::cloned(source.percussionNotes); });
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionPatternName = name; });
        writeMeasure(i, [&](MeasureBlock& b) { b.percussionInstrument = instrument; });
        regenerateMeasure(i);
    }
    statusMessage.set("小節 " + measureNumber(fromMeasure) + " のパーカッションパターン（"
                      + std::string(storedText(instrument)) + "）を全 " + std::to_string(count)
                      + " 小節に一括適用しました");
}

void TimelineModel::setMeasurePercussionPatternAsDefault(std::int64_t fromMeasure)
{
    if (!isMeasureIndex(fromMeasure)) {
        if (auto active = activeDefaultPercussionPattern())
            setDefaultPercussionPattern(std::move(*active));
        return;
    }
    const auto index = static_cast<std::size_t>(fromMeasure);
    const MeasureBlock source = blocks.get()[index];
    // As with rhythm defaults, the library entry is looked up by stored name and match test before
    // a custom one is made.
    auto chosen = patternrules::chosenDefaultEntry(savedPercussionPatterns.get(), source.percussionPatternName,
                                     [&](const SavedPercussionPattern& p) {
                                         return percussionPatternMatchesMeasure(p, source);
                                     });
    if (!chosen) {
        const InternalInstrument instrument = effectivePercussionInstrument(source);
        // The custom entry's name carries the instrument text and the subdivision count, and the
        // entry keeps that instrument.
        chosen.emplace(Uuid::random(),
                       "カスタム" + std::string(storedText(instrument)) + " ("
                           + std::to_string(source.percussionSubdivisions) + "等分)",
                       source.percussionSubdivisions, PercussionNote::cloned(source.percussionNotes), instrument);
        patternrules::replaceNamed(savedPercussionPatterns, *chosen);
    }
    writeMeasure(index, [&](MeasureBlock& b) { b.percussionPatternName = chosen->name; });
    setDefaultPercussionPattern(std::move(*chosen));
}

std::string TimelineModel::percussionPatternNameForMeasure(std::int64_t index) const
{
    if (!isMeasureIndex(index))
        return defaultPercussionPatternName.get();
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(index)];
    const auto base = normalizedBasePatternName(block.percussionPatternName);
    if (auto name = patternrules::shownLibraryName(savedPercussionPatterns.get(), activeDefaultPercussionPattern(), base,
                                     [&](const SavedPercussionPattern& p) {
                                         return percussionPatternMatchesMeasure(p, block);
                                     }))
        return *name;
    // After the library lookup, an empty measure shows the rest label, a stored name gets "*", and
    // anything else shows a custom label with its subdivision count.
    if (block.percussionNotes.empty())
        return "休符 (無音)";
    if (base)
        return *base + "*";
    return "カスタム (" + std::to_string(block.percussionSubdivisions) + "等分)";
}

void TimelineModel::openPercussionPatternsFolderInFinder()
{
    revealFolder(percussionPatternsDirectoryURL());
    statusMessage.set("パーカッションパターン保存フォルダを開きました");
}

void TimelineModel::exportPercussionPatternToFile(std::int64_t measureIndex, QObject* window)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const MeasureBlock measure = blocks.get()[static_cast<std::size_t>(measureIndex)];
    // The instrument is fixed when the panel opens and goes into both the pattern and the measure
    // label.
    const InternalInstrument instrument = effectivePercussionInstrument(measure);
    const PatternFilePanel panel{true, "パーカッションパターンをファイルに保存", "保存", percussionPatternsDirectoryURL(),
                                 patternfiles::slashesReplaced(std::string(storedText(instrument))) + "_"
                                     + std::to_string(measure.percussionSubdivisions) + "等分",
                                 "qlrperc"};
    presentPatternFilePanel(panel, window, [measure, instrument, measureIndex](TimelineModel& model,
                                                                              const fs::path& chosen) {
        const std::string name = patternfiles::nameFromChosenFile(chosen, "qlrperc");
        SavedPercussionPattern pattern(Uuid::random(), name, measure.percussionSubdivisions,
                                       PercussionNote::cloned(measure.percussionNotes), instrument);
        // The measure is labelled before the library is saved.
        const auto labelAndSave = [&] {
            // The index is checked again inside the callback because the song may have changed
            // while the panel was open.
            if (model.isMeasureIndex(measureIndex)) {
                const auto index = static_cast<std::size_t>(measureIndex);
                model.writeMeasure(index, [&](MeasureBlock& b) { b.percussionPatternName = name; });
                model.writeMeasure(index, [&](MeasureBlock& b) { b.percussionInstrument = instrument; });
            }
            model.savePercussionPatternsToDefaults();
        };
        if (!patternrules::exportToChosenFile(chosen, std::move(pattern), model.savedPercussionPatterns,
                                              model.statusMessage, labelAndSave))
            return;
        model.statusMessage.set("パーカッションパターン「" + name + "（" + std::string(storedText(instrument))
                                + "）」を保存しました");
    }, *this);
}

void TimelineModel::importPercussionPatternFromFile(std::optional<std::int64_t> applyToMeasure, QObject* window)
{
    const PatternFilePanel panel{false, "パーカッションパターン ファイルを開く", "開く", percussionPatternsDirectoryURL(),
                                 "", "qlrperc"};
    presentPatternFilePanel(panel, window, [applyToMeasure](TimelineModel& model, const fs::path& chosen) {
        const auto pattern = patternrules::importChosenFile(chosen, "qlrperc", model.savedPercussionPatterns,
                                                           model.statusMessage,
                                                           [&] { model.savePercussionPatternsToDefaults(); });
        if (!pattern)
            return;
        // The loaded pattern is applied only to a valid measure, and the load message set after it
        // is the one left showing.
        if (applyToMeasure && model.isMeasureIndex(*applyToMeasure))
            model.applyNamedPercussionPattern(*pattern, applyToMeasure);
        model.statusMessage.set("パーカッションパターン「" + pattern->name + "」を読み込みました");
    }, *this);
}

} // namespace quillaro
