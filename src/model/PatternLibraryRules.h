#pragma once

// The lookups that the pattern libraries share for shown names and for
// choosing a default entry. `matches` tells whether an entry has the content.

#include "core/Published.h"
#include "model/PatternFiles.h"
#include "core/Uuid.h"

#include <QDebug>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillaro::patternrules {

// The library name shown for some content: the entry named `base` when it
// matches (the search by name stops at the first entry of that name), else
// the active default when it matches, else the first matching entry.
template <class Pattern, class Matches>
std::optional<std::string> shownLibraryName(const std::vector<Pattern>& library,
                                            const std::optional<Pattern>& activeDefault,
                                            const std::optional<std::string>& base, Matches matches)
{
    if (base) {
        const auto named = std::find_if(library.begin(), library.end(), [&](const Pattern& p) { return p.name == *base; });
        if (named != library.end() && matches(*named))
            return named->name;
    }
    if (activeDefault && matches(*activeDefault))
        return activeDefault->name;
    const auto first = std::find_if(library.begin(), library.end(), matches);
    if (first != library.end())
        return first->name;
    return std::nullopt;
}

// The entry that making some content the default picks: the first matching
// entry named exactly `storedName`, else the first matching entry.
template <class Pattern, class Matches>
std::optional<Pattern> chosenDefaultEntry(const std::vector<Pattern>& library,
                                          const std::optional<std::string>& storedName, Matches matches)
{
    if (storedName) {
        for (const Pattern& p : library) {
            if (p.name == *storedName && matches(p))
                return p;
        }
    }
    const auto first = std::find_if(library.begin(), library.end(), matches);
    if (first != library.end())
        return *first;
    return std::nullopt;
}


// Removes the entries named `name` and appends the pattern.
template <class Pattern>
void replaceNamed(Published<std::vector<Pattern>>& library, Pattern pattern)
{
    library.mutate([&](std::vector<Pattern>& list) {
        std::erase_if(list, [&](const Pattern& p) { return p.name == pattern.name; });
        list.push_back(std::move(pattern));
    });
}

// Removes the entries with the pattern's id or name and appends the pattern.
template <class Pattern>
void replaceSameIdOrName(Published<std::vector<Pattern>>& library, Pattern pattern)
{
    library.mutate([&](std::vector<Pattern>& list) {
        std::erase_if(list, [&](const Pattern& p) { return p.id == pattern.id || p.name == pattern.name; });
        list.push_back(std::move(pattern));
    });
}

template <class Pattern>
void removeWithId(Published<std::vector<Pattern>>& library, const Uuid& id)
{
    library.mutate([&](std::vector<Pattern>& list) { std::erase_if(list, [&](const Pattern& p) { return p.id == id; }); });
}

template <class Pattern>
void appendUnlessNamed(Published<std::vector<Pattern>>& library, const Pattern& pattern)
{
    const auto& list = library.get();
    if (std::none_of(list.begin(), list.end(), [&](const Pattern& p) { return p.name == pattern.name; }))
        library.mutate([&](std::vector<Pattern>& l) { l.push_back(pattern); });
}

// Tells a failed write of a pattern file on the status line and in the log.
inline void reportSaveFailure(Published<std::string>& status, const IoResult& written)
{
    qWarning().noquote() << "Pattern save failed:" << written.error;
    status.set("パターン保存失敗: " + written.description.toStdString());
}

// The end of an export panel: writes the pattern pretty-printed to the chosen
// file; on success it replaces the library entries of its name and saves the
// library, on failure the status tells why. Returns whether it was written.
template <class Pattern>
bool exportToChosenFile(const std::filesystem::path& chosen, Pattern pattern,
                        Published<std::vector<Pattern>>& library, Published<std::string>& status,
                        const std::function<void()>& saveLibrary)
{
    if (const IoResult written = patternfiles::writeJsonFile(chosen, pattern.toJson(), true); !written) {
        reportSaveFailure(status, written);
        return false;
    }
    replaceNamed(library, std::move(pattern));
    saveLibrary();
    return true;
}

// The end of an import panel: reads the chosen file, names the pattern after
// it, replaces the library entries of its id or name and saves the library;
// when the file cannot be read the status tells why.
template <class Pattern>
std::optional<Pattern> importChosenFile(const std::filesystem::path& chosen, const std::string& extension,
                                        Published<std::vector<Pattern>>& library, Published<std::string>& status,
                                        const std::function<void()>& saveLibrary)
{
    std::string error;
    auto pattern = patternfiles::readPatternFile<Pattern>(chosen, &error);
    if (!pattern) {
        status.set("パターン読込失敗: " + error);
        return std::nullopt;
    }
    pattern->name = patternfiles::nameFromChosenFile(chosen, extension);
    replaceSameIdOrName(library, *pattern);
    saveLibrary();
    return pattern;
}

} // namespace quillaro::patternrules
