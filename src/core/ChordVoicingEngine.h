#pragma once

// Voicing names and the voicing search.
//
// The text operations and the search itself are pure static functions. The
// shared engine only adds two caches (canonical lists per base chord name,
// custom lists per played sound) guarded by a mutex that is held for lookups
// and stores, never while searching.

#include "core/ChordVoicingCandidate.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillaro {

class ChordVoicingEngine {
public:
    using Frets = std::array<int, 6>;
    using CandidateList = std::vector<ChordVoicingCandidate>;

    // A chord name taken apart for the search. Pitch-class sets are 12-bit masks
    // (bit n = pitch class n).
    struct ParsedChordSpec {
        std::string baseName;
        int rootPC = 0;
        int bassPC = 0;
        std::uint16_t allowedPitchClasses = 0;
        std::vector<std::uint16_t> validVariantPitchClassSets;
        int fullVariantSize = 0;

        bool operator==(const ParsedChordSpec&) const = default;
    };

    // One accepted shape before numbering.
    struct RawVoicing {
        Frets frets{};
        std::vector<std::uint8_t> notes;
        int minFret = 0;
        int maxFret = 0;
        double score = 0;

        bool operator==(const RawVoicing&) const = default;
    };

    static constexpr int maxSearchFret = 12;
    static constexpr std::size_t listLimit = 60;
    static constexpr std::size_t perMinFretLimit = 15;
    static constexpr std::string_view unnamedBaseName = "和音";

    ChordVoicingEngine() = default;
    ChordVoicingEngine(const ChordVoicingEngine&) = delete;
    ChordVoicingEngine& operator=(const ChordVoicingEngine&) = delete;

    // The process-wide engine, created on first use and never destroyed.
    static ChordVoicingEngine& shared();

    // Voicings offered for a chord name; `referenceFrets` is the shape shown for it.
    CandidateList candidates(const std::string& name, const std::optional<std::vector<int>>& referenceFrets);
    // The voicing name of `frets` under a base name (C_2, C, or fret notation),
    // none for an empty or no-chord base.
    std::optional<std::string> numberedChordName(const std::string& baseName, std::span<const int> frets);

    // Cached canonical list of a base name (empty when the name does not parse).
    std::shared_ptr<const CandidateList> canonicalCandidates(const std::string& baseName);
    // Cached list of shapes that sound like `frets`.
    std::shared_ptr<const CandidateList> customCandidates(std::span<const int> frets,
                                                          const std::optional<std::string>& displayBaseOverride);

    // --- text operations ---
    static std::string stripVoicingSuffix(std::string_view name);
    static std::string fretNotation(std::span<const int> frets);
    static bool isFretNotationName(std::string_view name);
    static bool isUnnamedChordName(std::string_view name);
    static std::string unnamedChordBaseName(std::span<const std::uint8_t> notes);

    // --- the search, uncached ---
    static std::optional<ParsedChordSpec> parseChordName(const std::string& name);
    // The canonical list of a base name, computed afresh.
    static CandidateList computeCanonicalCandidates(const std::string& baseName);
    static CandidateList computeCustomCandidates(std::span<const int> frets,
                                                 const std::optional<std::string>& displayBaseOverride);
    // Cache key of a custom list, or none when no string of `frets` sounds.
    static std::optional<std::string> customCacheKey(std::span<const int> frets,
                                                     const std::optional<std::string>& displayBaseOverride);
    static std::vector<RawVoicing> searchVoicings(std::uint16_t allowedPCs, int requiredBassPC,
                                                  std::span<const std::uint16_t> validPitchClassSets,
                                                  const std::optional<std::string>& expectedBaseName,
                                                  int maxSearchFret, int fullVariantSize);
    static std::optional<RawVoicing> evaluateCandidate(const Frets& frets, int requiredBassPC,
                                                       std::span<const std::uint16_t> validPitchClassSets,
                                                       const std::optional<std::string>& expectedBaseName,
                                                       int fullVariantSize, std::span<const Frets> presetFretsSet);
    static CandidateList curateAndNumber(std::vector<RawVoicing> raw, const std::string& baseName,
                                         bool isCustomUnnamed, std::size_t limit);

private:
    using CachedList = std::shared_ptr<const CandidateList>;

    std::shared_ptr<const CandidateList> lookup(const std::unordered_map<std::string, CachedList>& map,
                                                const std::string& key);
    void store(std::unordered_map<std::string, CachedList>& map, const std::string& key, CachedList list);

    std::mutex lock;
    std::unordered_map<std::string, CachedList> cache;
    std::unordered_map<std::string, CachedList> customCache;
};

} // namespace quillaro
