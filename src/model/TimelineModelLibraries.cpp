// Loading of the three named-pattern libraries at creation (user defaults,
// built-in patterns, pattern folders) and the active default patterns.

#include "model/TimelineModel.h"

#include "core/JsonRead.h"
#include "core/PatternValidation.h"
#include "core/TextNormalization.h"
#include "model/PatternFiles.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"


#include <algorithm>
#include <system_error>

namespace quillaro {

namespace fs = std::filesystem;

namespace {

// The folder, created when missing (a failure leaves the location as it is).
fs::path ensuredFolder(const QString& path)
{
    (void)Paths::ensureDirectory(path);
    // The path is returned whether or not the folder could be created.
    return fs::path(path.toStdString());
}

// The library stored as one JSON array under key; nothing when absent or
// when any element fails to read or holds more notes than a pattern may.
template <class Pattern>
std::optional<std::vector<Pattern>> decodeStoredLibrary(const std::string& key)
{
    const auto data = UserDefaults::standard().dataValue(key);
    if (!data)
        return std::nullopt;
    // Any parse or read error thrown here becomes nothing. Callers then fall back to built-in
    // patterns or leave the current list as it is.
    try {
        const nlohmann::json json = nlohmann::json::parse(data->begin(), data->end());
        return jsonread::array(json, readValidatedPattern<Pattern>);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void removeAll(std::string& text, const std::string& piece)
{
    // Each search restarts from the start of the text, so pieces joined by an erase are removed
    // too. For example, removing ".qlrpat" from "a.qlr.qlrpatpat" first gives "a.qlrpat" and then
    // "a".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece))
        text.erase(at, piece.size());
}

// Appends every readable pattern file of dir (extension `extension` or
// "json") whose id and name are not yet in the library, named after its file
// (in NFC, as names read from JSON are).
template <class Pattern>
void mergePatternFolder(std::vector<Pattern>& library, const fs::path& dir, const std::string& extension)
{
    std::error_code error;
    fs::directory_iterator it(dir, error);
    // Failing to open or to advance the folder ends the scan quietly. Patterns merged before the
    // failure are kept.
    if (error)
        return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        const fs::path& path = it->path();
        const std::string ext = path.extension().string();
        // The extension compare includes the dot and is case-sensitive.
        if (ext != "." + extension && ext != ".json")
            continue;
        auto pattern = patternfiles::readPatternFile<Pattern>(path);
        if (!pattern)
            continue;
        // The file's name replaces the name stored inside the file before the duplicate check.
        pattern->name = normalizedNFC(path.stem().string());
        // A pattern matching an existing one by either id or name is skipped. Among folder files,
        // whichever the directory iterator yields first wins.
        const bool known = std::any_of(library.begin(), library.end(), [&](const Pattern& p) {
            return p.id == pattern->id || p.name == pattern->name;
        });
        if (!known)
            library.push_back(std::move(*pattern));
    }
}

// The rhythm-guitar and melody libraries: the stored list with every
// ".<extension>" and ".json" taken out of its names (empty stays empty), or
// the built-ins when nothing readable is stored; then the pattern folder.
template <class Pattern>
std::vector<Pattern> loadNamedLibrary(const std::string& key, const std::string& extension,
                                      std::vector<Pattern> builtIns, const fs::path& folder)
{
    std::vector<Pattern> library;
    // Any stored list that decodes, even an empty one, is used instead of the built-ins.
    if (auto stored = decodeStoredLibrary<Pattern>(key)) {
        library = std::move(*stored);
        for (auto& p : library) {
            removeAll(p.name, "." + extension);
            removeAll(p.name, ".json");
        }
    } else {
        library = std::move(builtIns);
    }
    mergePatternFolder(library, folder, extension);
    return library;
}

template <class Pattern>
std::optional<Pattern> defaultPatternIn(const std::vector<Pattern>& library, const std::string& defaultName)
{
    // The first pattern with the default name wins. Otherwise the first pattern is used; for
    // example, name "X" with library [A, B] gives A. An empty library gives nothing.
    for (const Pattern& p : library) {
        if (p.name == defaultName)
            return p;
    }
    if (library.empty())
        return std::nullopt;
    return library.front();
}

// Each listed step becomes one note of its role, added in the order high, mid, low, each with a
// fresh random id.
std::vector<PercussionNote> percussionRows(const std::vector<std::int64_t>& high, const std::vector<std::int64_t>& mid,
                                           const std::vector<std::int64_t>& low)
{
    std::vector<PercussionNote> notes;
    for (auto [role, steps] : {std::pair{PercussionRole::high, &high}, std::pair{PercussionRole::mid, &mid},
                               std::pair{PercussionRole::low, &low}}) {
        for (std::int64_t step : *steps)
            notes.emplace_back(Uuid::random(), role, step, 1);
    }
    return notes;
}

// For example, everyStep(4) gives [0, 1, 2, 3]. A count of zero or less gives an empty list.
std::vector<std::int64_t> everyStep(std::int64_t count)
{
    std::vector<std::int64_t> steps;
    for (std::int64_t i = 0; i < count; ++i)
        steps.push_back(i);
    return steps;
}

SavedRhythmGuitarPattern builtInRhythmGuitarPattern()
{
    // Each call makes a new random id, so built-in patterns do not keep their ids between loads.
    return SavedRhythmGuitarPattern(Uuid::random(), "基本パターン (8等分)", 8, MeasureBlock::defaultRhythmGuitarNotes());
}

std::vector<SavedMelodyPattern> builtInMelodyPatterns()
{
    // Each row's three values are passed in order to the Guitar2Note constructor, with the second
    // narrowed to uint8_t.
    auto notes = [](std::initializer_list<std::array<int, 3>> rows) {
        std::vector<Guitar2Note> out;
        for (const auto& r : rows)
            out.emplace_back(Uuid::random(), r[0], static_cast<std::uint8_t>(r[1]), r[2], Guitar2Note::kDefaultVelocity);
        return out;
    };
    std::vector<SavedMelodyPattern> patterns;
    patterns.emplace_back(Uuid::random(), "ペンタトニック (8等分)", 8,
                          notes({{0, 60, 1}, {2, 63, 1}, {4, 65, 1}, {6, 67, 1}}));
    patterns.emplace_back(Uuid::random(), "ハイポジションソロ (C7〜C8)", 8,
                          notes({{0, 96, 2}, {2, 101, 2}, {4, 103, 2}, {6, 108, 2}}));
    return patterns;
}

} // namespace

fs::path TimelineModel::patternsDirectoryURL()
{
    // Each call ensures the folder exists before returning its path.
    return ensuredFolder(Paths::rhythmPatternsDirectory());
}

fs::path TimelineModel::melodyPatternsDirectoryURL()
{
    return ensuredFolder(Paths::melodyPatternsDirectory());
}

fs::path TimelineModel::percussionPatternsDirectoryURL()
{
    return ensuredFolder(Paths::percussionPatternsDirectory());
}

std::vector<SavedPercussionPattern> TimelineModel::builtInPercussionPatterns()
{
    std::vector<SavedPercussionPattern> patterns;
    patterns.emplace_back(Uuid::random(), "パンデイロ 6/8 (12等分)", 12,
                          percussionRows(everyStep(12), {6}, {0, 3, 8, 10}), InternalInstrument::pandeiro);
    patterns.emplace_back(Uuid::random(), "パンデイロ基本 (16等分)", 16,
                          percussionRows(everyStep(16), {4, 12}, {0, 3, 7, 11, 14}), InternalInstrument::pandeiro);
    patterns.emplace_back(Uuid::random(), "ボサノバ基本 (8等分)", 8,
                          percussionRows(everyStep(8), {2, 6}, {0, 3, 4, 7}), InternalInstrument::congaShaker);
    patterns.emplace_back(Uuid::random(), "3連グルーヴ (6等分)", 6, percussionRows(everyStep(6), {3}, {0, 4}),
                          InternalInstrument::bongoTambourine);
    patterns.emplace_back(Uuid::random(), "休符 (無音)", 12, std::vector<PercussionNote>{},
                          InternalInstrument::pandeiro);
    return patterns;
}

void TimelineModel::loadCustomPatternsFromDefaults()
{
    // Custom rhythm patterns are replaced only when the stored list decodes; otherwise the current
    // list stays.
    if (auto older = decodeStoredLibrary<RhythmPattern>("Quillaro_CustomRhythmPatterns"))
        customRhythmPatterns.set(std::move(*older));
    savedRhythmGuitarPatterns.set(loadNamedLibrary<SavedRhythmGuitarPattern>(
        "Quillaro_SavedRhythmGuitarPatterns", "qlrpat", {builtInRhythmGuitarPattern()}, patternsDirectoryURL()));
    if (auto name = UserDefaults::standard().stringValue("Quillaro_DefaultRhythmPatternName"))
        defaultRhythmGuitarPatternName.set(*name);
}

void TimelineModel::loadMelodyPatternsFromDefaults()
{
    savedMelodyPatterns.set(loadNamedLibrary<SavedMelodyPattern>("Quillaro_SavedMelodyPatterns", "qlrmel",
                                                                 builtInMelodyPatterns(),
                                                                 melodyPatternsDirectoryURL()));
    if (auto pitch = UserDefaults::standard().intValue("Quillaro_Guitar2DisplayPitch"))
        guitar2DisplayPitch.set(static_cast<std::uint8_t>(std::clamp<std::int64_t>(*pitch, 40, 108)));
}

void TimelineModel::loadPercussionPatternsFromDefaults()
{
    std::vector<SavedPercussionPattern> library;
    // Unlike the other two libraries, an empty stored list also falls back to the built-ins.
    if (auto stored = decodeStoredLibrary<SavedPercussionPattern>("Quillaro_SavedPercussionPatterns");
        stored && !stored->empty())
        library = std::move(*stored);
    else
        library = builtInPercussionPatterns();
    // Built-in ids are random on every call, so presence is matched by name. Any built-in whose
    // name is missing from the stored list is appended.
    for (SavedPercussionPattern& builtIn : builtInPercussionPatterns()) {
        const bool present = std::any_of(library.begin(), library.end(),
                                         [&](const SavedPercussionPattern& p) { return p.name == builtIn.name; });
        if (!present)
            library.push_back(std::move(builtIn));
    }
    mergePatternFolder(library, percussionPatternsDirectoryURL(), "qlrperc");
    savedPercussionPatterns.set(std::move(library));

    if (auto name = UserDefaults::standard().stringValue("Quillaro_DefaultPercussionPatternName"); name && !name->empty())
        defaultPercussionPatternName.set(*name);
}

std::optional<SavedRhythmGuitarPattern> TimelineModel::activeDefaultRhythmGuitarPattern() const
{
    // The default is looked up by name each call, so a renamed or removed default falls back to
    // the first pattern.
    return defaultPatternIn(savedRhythmGuitarPatterns.get(), defaultRhythmGuitarPatternName.get());
}

std::optional<SavedPercussionPattern> TimelineModel::activeDefaultPercussionPattern() const
{
    return defaultPatternIn(savedPercussionPatterns.get(), defaultPercussionPatternName.get());
}

} // namespace quillaro
