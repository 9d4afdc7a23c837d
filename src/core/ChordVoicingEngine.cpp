/*
 * Finds and ranks guitar voicings, either for a chord name or for the sound of a given fret shape.
 * parseChordName turns a name into a root, a bass and pitch-class masks. searchVoicings slides
 * four-fret windows up the neck, and SearchWalk picks one option per string and hands each
 * complete shape to evaluateCandidate, which applies the playability rules and a score.
 * curateAndNumber sorts, caps and names the accepted shapes. The shared engine keeps finished
 * lists in two caches under one lock, canonical lists keyed by base name and custom lists keyed by
 * keyOf, and hands them out as shared pointers to const lists.
 */
#include "core/ChordVoicingEngine.h"

#include "core/FretboardTheory.h"
#include "core/TextJoin.h"
#include "core/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quillaro {

namespace {

// The index in pitchClassNames is the pitch class; only an exact match counts.
std::optional<int> pitchClassOfNoteName(std::string_view text)
{
    const auto& names = FretboardTheory::pitchClassNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

int bitCount(std::uint16_t mask) { return std::popcount(mask); }

std::uint16_t maskOfIntervals(const std::set<int>& intervals, int root)
{
    std::uint16_t mask = 0;
    // The double modulo keeps a negative sum within 0…11: root 2 with interval -3 sets bit 11.
    for (int interval : intervals)
        mask |= static_cast<std::uint16_t>(1u << (((root + interval) % 12 + 12) % 12));
    return mask;
}

bool isNoChordName(std::string_view name) { return name == FretboardTheory::noChordName; }

std::string joinWithCommas(std::span<const int> values)
{
    return joinTexts(values, ",", [](int value) { return std::to_string(value); });
}

// Depth-first walk over the strings of one window, one option per string.
struct SearchWalk {
    // Bit p of each mask stands for pitch class p. options holds the candidate frets of each
    // string, -1 (muted) first; out collects the accepted shapes of every window.
    int requiredBassPC;
    std::span<const std::uint16_t> validSets;
    const std::optional<std::string>& expectedBaseName;
    int fullVariantSize;
    std::span<const ChordVoicingEngine::Frets> presets;
    int minSounding;
    std::array<std::vector<int>, 6> options;
    int previousWindowEnd; // shapes whose frets all lie at or below it were met in the previous window
    std::vector<ChordVoicingEngine::RawVoicing>* out;
    ChordVoicingEngine::Frets frets{};

    // Adding strings can only add bits, so a partial mask that is not a subset of any valid set
    // can never become valid; fitsSomeValidSet lets walk prune such branches early.
    bool fitsSomeValidSet(std::uint16_t mask) const
    {
        for (std::uint16_t set : validSets) {
            if ((mask & ~set) == 0)
                return true;
        }
        return false;
    }

    bool isValidSet(std::uint16_t mask) const
    {
        return std::find(validSets.begin(), validSets.end(), mask) != validSets.end();
    }

    void walk(int string, std::uint16_t pcs, int sounding, int mutesAfterFirst, int maxFret, int lowest)
    {
        // Prunes a branch when even sounding every remaining string cannot reach minSounding.
        // Example: at string 4 with nothing sounding and minSounding 3, 0 + 2 < 3, so the branch
        // ends.
        if (sounding + (6 - string) < minSounding)
            return;
        if (string == 6) {
            // Cheap rejections first (bass and sound); the full rules follow.
            if (maxFret <= previousWindowEnd || !isValidSet(pcs) || lowest % 12 != requiredBassPC)
                return;
            if (auto voicing = ChordVoicingEngine::evaluateCandidate(frets, requiredBassPC, validSets,
                                                                     expectedBaseName, fullVariantSize, presets))
                out->push_back(std::move(*voicing));
            return;
        }
        // String index 0 is the 6th (lowest) string, as in the fret arrays.
        const int open = FretboardTheory::openStringNotes[static_cast<std::size_t>(string)];
        for (int fret : options[static_cast<std::size_t>(string)]) {
            frets[static_cast<std::size_t>(string)] = fret;
            if (fret < 0) {
                // Mutes count only after the first sounding string, so leading muted strings never
                // cause a rejection.
                walk(string + 1, pcs, sounding, mutesAfterFirst + (sounding > 0 ? 1 : 0), maxFret, lowest);
                continue;
            }
            // A sounding string after two muted ones inside the shape is rejected anyway.
            if (mutesAfterFirst > 1)
                continue;
            const auto next = static_cast<std::uint16_t>(pcs | (1u << ((open + fret) % 12)));
            if (!fitsSomeValidSet(next))
                continue;
            // lowest starts at 256, above any MIDI note, so the first sounding note always
            // replaces it.
            walk(string + 1, next, sounding + 1, mutesAfterFirst, std::max(maxFret, fret), std::min(lowest, open + fret));
        }
    }
};

} // namespace

// ---------------------------------------------------------------- text operations

std::string ChordVoicingEngine::stripVoicingSuffix(std::string_view name)
{
    // Example: "C_2" gives "C". "C_", "_2" and "C_x" are returned as they are, after trimming,
    // because the suffix is empty, the underscore is at the start, or the suffix is not digits.
    const std::string_view trimmed = unicode::trimWhitespace(name);
    const auto underscore = trimmed.rfind('_');
    if (underscore == std::string_view::npos || underscore + 1 == trimmed.size())
        return std::string(trimmed);
    if (underscore > 0 && unicode::isDecimalDigits(trimmed.substr(underscore + 1)))
        return std::string(trimmed.substr(0, underscore));
    return std::string(trimmed);
}

std::string ChordVoicingEngine::fretNotation(std::span<const int> frets)
{
    std::string text;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0)
            text += '-';
        // Missing entries are written as "x", and entries past the sixth are ignored, so the
        // result always has six parts.
        const int fret = i < frets.size() ? frets[i] : -1;
        text += fret < 0 ? std::string("x") : std::to_string(fret);
    }
    return text;
}

bool ChordVoicingEngine::isFretNotationName(std::string_view name)
{
    // Example: "x-3-2-0-1-0" is a fret notation; "x-3-2-0-1" has five parts and is not, nor is
    // anything with more than six.
    std::string_view rest = unicode::trimWhitespace(name);
    int parts = 0;
    while (true) {
        const auto dash = rest.find('-');
        const std::string_view part = rest.substr(0, dash);
        if (++parts > 6)
            return false;
        if (part != "x" && part != "X" && !unicode::isDecimalDigits(part))
            return false;
        if (dash == std::string_view::npos)
            break;
        rest.remove_prefix(dash + 1);
    }
    return parts == 6;
}

bool ChordVoicingEngine::isUnnamedChordName(std::string_view name)
{
    // The numbering suffix is removed first, so "x-3-2-0-1-0_2" also counts as unnamed.
    const std::string base = stripVoicingSuffix(name);
    const std::string_view text = base;
    return isFretNotationName(text) || text == unnamedBaseName || text.starts_with("和音(")
        || text.starts_with("和音 (");
}

std::string ChordVoicingEngine::unnamedChordBaseName(std::span<const std::uint8_t> notes)
{
    // The notes are named in the order given and joined by commas inside the parentheses.
    return std::string(unnamedBaseName) + "(" + joinTexts(notes, ",", FretboardTheory::noteName) + ")";
}

// ---------------------------------------------------------------- parsing

std::optional<ChordVoicingEngine::ParsedChordSpec> ChordVoicingEngine::parseChordName(const std::string& name)
{
    std::string_view body = name;
    std::optional<int> slashBass;
    // Only a note name after the last "/" makes a slash bass; otherwise the "/" stays in the body
    // and must match a formula suffix. In "C/G" the bass is the pitch class of "G" and the body
    // becomes "C".
    if (const auto slash = body.rfind('/'); slash != std::string_view::npos) {
        if (auto bass = pitchClassOfNoteName(body.substr(slash + 1))) {
            slashBass = bass;
            body = body.substr(0, slash);
        }
    }

    std::optional<int> root;
    // A two-character note name is tried before one character, so it wins over its first letter.
    if (body.size() >= 2)
        root = pitchClassOfNoteName(body.substr(0, 2));
    if (root) {
        body.remove_prefix(2);
    } else if (!body.empty() && (root = pitchClassOfNoteName(body.substr(0, 1)))) {
        body.remove_prefix(1);
    } else {
        return std::nullopt;
    }

    const auto& formulas = FretboardTheory::chordFormulas();
    const auto formula = std::find_if(formulas.begin(), formulas.end(),
                                      [&](const auto& row) { return row.suffix == body; });
    if (formula == formulas.end())
        return std::nullopt;

    ParsedChordSpec parsed;
    parsed.baseName = name;
    parsed.rootPC = *root;
    parsed.bassPC = slashBass.value_or(*root);
    const auto bassBit = static_cast<std::uint16_t>(1u << parsed.bassPC);
    // A slash chord adds its bass to every variant, while a plain chord drops the variants that
    // lack the root; identical masks are kept once, in formula order.
    for (const auto& variant : formula->variants) {
        auto pcs = maskOfIntervals(variant, *root);
        if (slashBass)
            pcs |= bassBit;
        else if (!(pcs & (1u << *root)))
            continue;
        auto& sets = parsed.validVariantPitchClassSets;
        if (std::find(sets.begin(), sets.end(), pcs) == sets.end())
            sets.push_back(pcs);
    }
    if (parsed.validVariantPitchClassSets.empty())
        return std::nullopt;
    // The allowed mask is the union of the bass and all variants, and fullVariantSize is the
    // largest variant's count of pitch classes.
    parsed.allowedPitchClasses = bassBit;
    for (std::uint16_t set : parsed.validVariantPitchClassSets) {
        parsed.allowedPitchClasses |= set;
        parsed.fullVariantSize = std::max(parsed.fullVariantSize, bitCount(set));
    }
    return parsed;
}

// ---------------------------------------------------------------- search

std::vector<ChordVoicingEngine::RawVoicing> ChordVoicingEngine::searchVoicings(
    std::uint16_t allowedPCs, int requiredBassPC, std::span<const std::uint16_t> validPitchClassSets,
    const std::optional<std::string>& expectedBaseName, int maxSearchFret, int fullVariantSize)
{
    // The minimum number of sounding strings is the smallest valid set's size clamped to 2…6, or 3
    // when no set is given.
    int minSounding = 3;
    if (!validPitchClassSets.empty()) {
        int smallest = 12;
        for (std::uint16_t set : validPitchClassSets)
            smallest = std::min(smallest, bitCount(set));
        minSounding = std::clamp(smallest, 2, 6);
    }

    // With no expected name every preset shape qualifies for the preset bonus; otherwise only
    // presets with that exact name do.
    std::vector<Frets> presets;
    for (const auto& preset : FretboardTheory::presetShapes()) {
        if (!expectedBaseName || preset.name == *expectedBaseName)
            presets.push_back(preset.frets);
    }

    std::vector<RawVoicing> results;
    // Windows cover start…start+3. Example: maxSearchFret 12 gives starts 1…9, from window 1–4 up
    // to 9–12. A maxSearchFret below 4 gives a single window from 1 to maxSearchFret.
    const int lastStart = std::max(maxSearchFret - 3, 1);
    int previousEnd = -1;
    for (int start = 1; start <= lastStart; ++start) {
        const int end = std::min(start + 3, maxSearchFret);
        SearchWalk search{requiredBassPC, validPitchClassSets, expectedBaseName, fullVariantSize, presets,
                          minSounding, {}, previousEnd, &results};
        for (std::size_t string = 0; string < 6; ++string) {
            auto& options = search.options[string];
            const int open = FretboardTheory::openStringNotes[string];
            // Muting is always an option. The open string is offered in every window when its
            // pitch class is allowed, so shapes that only use open or low frets come up again; the
            // previousWindowEnd check drops them.
            options.push_back(-1);
            if (allowedPCs & (1u << (open % 12)))
                options.push_back(0);
            for (int fret = start; fret <= end; ++fret) {
                if (allowedPCs & (1u << ((open + fret) % 12)))
                    options.push_back(fret);
            }
        }
        search.walk(0, 0, 0, 0, 0, 256);
        previousEnd = end;
    }
    return results;
}

std::optional<ChordVoicingEngine::RawVoicing> ChordVoicingEngine::evaluateCandidate(
    const Frets& frets, int requiredBassPC, std::span<const std::uint16_t> validPitchClassSets,
    const std::optional<std::string>& expectedBaseName, int fullVariantSize, std::span<const Frets> presetFretsSet)
{
    // Rules are checked on fixed arrays; the result is built only for accepted shapes.
    std::array<std::uint8_t, 6> notes{};
    int sounding = 0;
    std::uint16_t pcs = 0;
    int bass = 256;
    int first = -1;
    int last = -1;
    int fretted = 0;
    int minFret = 0;
    int maxFret = 0;
    for (int i = 0; i < 6; ++i) {
        const int fret = frets[static_cast<std::size_t>(i)];
        // Strings for which noteFor gives no note are skipped; notes fills in string order, up to
        // sounding entries.
        const auto note = FretboardTheory::noteFor(i, fret);
        if (!note)
            continue;
        notes[static_cast<std::size_t>(sounding++)] = *note;
        pcs |= static_cast<std::uint16_t>(1u << (*note % 12));
        bass = std::min<int>(bass, *note);
        if (first < 0)
            first = i;
        last = i;
        if (fret >= 1) {
            // minFret and maxFret cover fretted strings only (fret ≥ 1); open strings leave both
            // at 0.
            minFret = fretted == 0 ? fret : std::min(minFret, fret);
            maxFret = std::max(maxFret, fret);
            ++fretted;
        }
    }
    if (sounding == 0)
        return std::nullopt;
    // The lowest sounding note, not the lowest string, must carry the required bass.
    if (bass % 12 != requiredBassPC)
        return std::nullopt;
    // The pitch-class set must equal a valid set exactly; a subset is not enough.
    if (std::find(validPitchClassSets.begin(), validPitchClassSets.end(), pcs) == validPitchClassSets.end())
        return std::nullopt;
    const int span = maxFret - minFret;
    // A span above 3 would need more than four frets under the hand.
    if (fretted > 0 && span > 3)
        return std::nullopt;

    // These barre rules apply only when five or six strings are fretted. Four or more strings
    // above the lowest fret that are not all on one fret are rejected. An open string inside the
    // barre's range on minFret is rejected, except the 5th string when the barre starts on the
    // 6th. Example: {1,3,3,2,1,1} has three strings above, and no open string between indices 0
    // and 5, so it passes.
    if (fretted >= 5) {
        int aboveCount = 0;
        int aboveFret = 0;
        bool aboveDiffer = false;
        int lowBarre = -1;
        int highBarre = -1;
        for (int i = 0; i < 6; ++i) {
            const int fret = frets[static_cast<std::size_t>(i)];
            if (fret > minFret) {
                if (aboveCount > 0 && fret != aboveFret)
                    aboveDiffer = true;
                aboveFret = fret;
                ++aboveCount;
            }
            if (fret == minFret) {
                if (lowBarre < 0)
                    lowBarre = i;
                highBarre = i;
            }
        }
        if (aboveCount >= 4 && aboveDiffer)
            return std::nullopt;
        for (int i = lowBarre + 1; i < highBarre; ++i) {
            if (frets[static_cast<std::size_t>(i)] == 0 && !(i == 1 && lowBarre == 0))
                return std::nullopt;
        }
    }

    int innerMutes = 0;
    // Only mutes between the first and last sounding strings count; outer mutes are free.
    for (int i = first + 1; i < last; ++i) {
        if (frets[static_cast<std::size_t>(i)] < 0)
            ++innerMutes;
    }
    if (innerMutes > 1)
        return std::nullopt;

    // analyzeChordBase must name the same chord as expectedBaseName, so a shape with the right
    // pitch classes can still be rejected here.
    if (expectedBaseName && FretboardTheory::analyzeChordBase(frets) != *expectedBaseName)
        return std::nullopt;

    // Worked score: a shape that is not a preset and is complete (+40), has no inner mute (+35),
    // five sounding strings (+38), span 2 (+16), three fretted strings (+20), no doubled note,
    // minFret 1 (-1.5) and lowest sound on the 5th string (+6) scores 153.5. The +1000 puts preset
    // shapes ahead of every other shape.
    double score = 0;
    if (std::find(presetFretsSet.begin(), presetFretsSet.end(), frets) != presetFretsSet.end())
        score += 1000;
    if (bitCount(pcs) >= fullVariantSize)
        score += 40;
    if (innerMutes == 0)
        score += 35;
    static constexpr int stringPoints[7] = {0, 0, 0, 12, 30, 38, 45};
    score += stringPoints[sounding];
    static constexpr int compactPoints[4] = {30, 24, 16, 6};
    // The span is at most 3 after the check above and fretted at most 6, so both table indexes
    // stay in range.
    score += compactPoints[fretted > 0 ? span : 0];
    static constexpr int fingerPoints[7] = {20, 20, 20, 20, 12, 4, 0};
    score += fingerPoints[fretted];
    int doubled = 0;
    // A note counts as doubled when the same MIDI note, in the same octave, sounds on an earlier
    // string; each repeat costs 25.
    for (int i = 1; i < sounding; ++i) {
        for (int j = 0; j < i; ++j) {
            if (notes[static_cast<std::size_t>(j)] == notes[static_cast<std::size_t>(i)]) {
                ++doubled;
                break;
            }
        }
    }
    score -= 25.0 * doubled;
    score -= 1.5 * minFret;
    // first ≤ 1 means the sound starts on the 6th or 5th string.
    if (first <= 1)
        score += 6;

    RawVoicing voicing;
    voicing.frets = frets;
    voicing.notes.assign(notes.begin(), notes.begin() + sounding);
    voicing.minFret = minFret;
    voicing.maxFret = maxFret;
    voicing.score = score;
    return voicing;
}

ChordVoicingEngine::CandidateList ChordVoicingEngine::curateAndNumber(std::vector<RawVoicing> raw,
                                                                      const std::string& baseName,
                                                                      bool isCustomUnnamed, std::size_t limit)
{
    if (raw.empty())
        return {};
    // Scores within 0.001 of each other count as equal; ties go to the lower position, then to the
    // smaller fret array, so the order is the same on every call.
    const auto voicingOrder = [](const RawVoicing& a, const RawVoicing& b) {
        if (std::abs(a.score - b.score) > 0.001)
            return a.score > b.score;
        if (a.minFret != b.minFret)
            return a.minFret < b.minFret;
        return a.frets < b.frets;
    };
    std::stable_sort(raw.begin(), raw.end(), voicingOrder);

    // When there are too many shapes, shapes are taken best first, up to perMinFretLimit for each
    // starting fret; the rest wait in overflow and fill any slots left. Shapes after the list is
    // full are never looked at. The kept list is sorted again because overflow shapes were
    // appended last.
    if (raw.size() > limit) {
        std::vector<RawVoicing> kept;
        std::vector<RawVoicing> overflow;
        std::array<std::size_t, 32> perMinFret{};
        for (auto& voicing : raw) {
            if (kept.size() >= limit)
                break;
            // minFret is clamped into the 32 buckets.
            auto& count = perMinFret[static_cast<std::size_t>(std::clamp(voicing.minFret, 0, 31))];
            if (count >= perMinFretLimit) {
                overflow.push_back(std::move(voicing));
            } else {
                kept.push_back(std::move(voicing));
                ++count;
            }
        }
        for (auto& voicing : overflow) {
            if (kept.size() >= limit)
                break;
            kept.push_back(std::move(voicing));
        }
        std::stable_sort(kept.begin(), kept.end(), voicingOrder);
        raw = std::move(kept);
    }

    CandidateList list;
    list.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        RawVoicing& voicing = raw[i];
        ChordVoicingCandidate candidate;
        // The id is the frets joined by commas, such as "-1,3,2,0,1,0".
        candidate.id = joinWithCommas(voicing.frets);
        candidate.index = static_cast<int>(i + 1);
        candidate.baseName = baseName;
        candidate.isCustomUnnamed = isCustomUnnamed;
        // Unnamed shapes show their frets; a lone candidate keeps the bare base name; otherwise
        // names run "C_1", "C_2" and so on, in rank order.
        if (isCustomUnnamed)
            candidate.displayName = fretNotation(voicing.frets);
        else if (raw.size() == 1)
            candidate.displayName = baseName;
        else
            candidate.displayName = baseName + "_" + std::to_string(i + 1);
        candidate.frets.assign(voicing.frets.begin(), voicing.frets.end());
        candidate.notes = std::move(voicing.notes);
        candidate.minFret = voicing.minFret;
        candidate.maxFret = voicing.maxFret;
        candidate.score = voicing.score;
        list.push_back(std::move(candidate));
    }
    return list;
}

namespace {

ChordVoicingEngine::CandidateList canonicalFromSpec(const ChordVoicingEngine::ParsedChordSpec& parsed)
{
    // The parsed name is passed as the expected base, so every canonical shape must also be named
    // that chord by analyzeChordBase.
    auto raw = ChordVoicingEngine::searchVoicings(parsed.allowedPitchClasses, parsed.bassPC,
                                                  parsed.validVariantPitchClassSets, parsed.baseName,
                                                  ChordVoicingEngine::maxSearchFret, parsed.fullVariantSize);
    return ChordVoicingEngine::curateAndNumber(std::move(raw), parsed.baseName, false,
                                               ChordVoicingEngine::listLimit);
}

// The sound of a reference shape: its bass pitch class and pitch-class set.
struct ReferenceSound {
    int bassPC = 0;
    std::uint16_t pcs = 0;
    std::string displayBase;
    bool isUnnamed = true;
};

std::optional<ReferenceSound> referenceSound(std::span<const int> frets,
                                             const std::optional<std::string>& displayBaseOverride)
{
    const auto notes = FretboardTheory::notesFor(frets);
    if (notes.empty())
        return std::nullopt;
    ReferenceSound sound;
    // The bass is the pitch class of the lowest sounding note.
    sound.bassPC = *std::min_element(notes.begin(), notes.end()) % 12;
    for (auto note : notes)
        sound.pcs |= static_cast<std::uint16_t>(1u << (note % 12));
    // An override is used only when it is not itself an unnamed name; otherwise the list is
    // labelled with unnamedBaseName and marked unnamed.
    if (displayBaseOverride && !ChordVoicingEngine::isUnnamedChordName(*displayBaseOverride)) {
        sound.displayBase = *displayBaseOverride;
        sound.isUnnamed = false;
    } else {
        sound.displayBase = ChordVoicingEngine::unnamedBaseName;
    }
    return sound;
}

std::string keyOf(const ReferenceSound& sound)
{
    std::vector<int> pitchClasses;
    for (int pc = 0; pc < 12; ++pc) {
        if (sound.pcs & (1u << pc))
            pitchClasses.push_back(pc);
    }
    // Only the sound and label make the key, not the fret positions, so two shapes with the same
    // bass and set share one list. Example: "C", named, bass 0, set {0,4,7} gives "C|0|0|0,4,7".
    return sound.displayBase + "|" + (sound.isUnnamed ? "1" : "0") + "|" + std::to_string(sound.bassPC) + "|"
        + joinWithCommas(pitchClasses);
}

ChordVoicingEngine::CandidateList customFromSound(const ReferenceSound& sound)
{
    // The reference sound's set is both the allowed mask and the only valid set, and its size is
    // the full size, so only shapes with exactly that sound are accepted.
    const std::uint16_t sets[1] = {sound.pcs};
    auto raw = ChordVoicingEngine::searchVoicings(sound.pcs, sound.bassPC, sets, std::nullopt,
                                                  ChordVoicingEngine::maxSearchFret, bitCount(sound.pcs));
    return ChordVoicingEngine::curateAndNumber(std::move(raw), sound.displayBase, sound.isUnnamed,
                                               ChordVoicingEngine::listLimit);
}

const std::shared_ptr<const ChordVoicingEngine::CandidateList>& emptyList()
{
    // One shared empty list is returned for input that yields nothing, so callers can always
    // dereference the result; it is never put in a cache.
    static const auto empty = std::make_shared<const ChordVoicingEngine::CandidateList>();
    return empty;
}

} // namespace

ChordVoicingEngine::CandidateList ChordVoicingEngine::computeCanonicalCandidates(const std::string& baseName)
{
    const auto parsed = parseChordName(baseName);
    return parsed ? canonicalFromSpec(*parsed) : CandidateList{};
}

ChordVoicingEngine::CandidateList ChordVoicingEngine::computeCustomCandidates(
    std::span<const int> frets, const std::optional<std::string>& displayBaseOverride)
{
    const auto sound = referenceSound(frets, displayBaseOverride);
    return sound ? customFromSound(*sound) : CandidateList{};
}

std::optional<std::string> ChordVoicingEngine::customCacheKey(std::span<const int> frets,
                                                              const std::optional<std::string>& displayBaseOverride)
{
    const auto sound = referenceSound(frets, displayBaseOverride);
    return sound ? std::optional(keyOf(*sound)) : std::nullopt;
}

// ---------------------------------------------------------------- shared engine

ChordVoicingEngine& ChordVoicingEngine::shared()
{
    // Never destroyed: worker threads may still name chords while the process exits.
    static ChordVoicingEngine* const engine = new ChordVoicingEngine;
    return *engine;
}

std::shared_ptr<const ChordVoicingEngine::CandidateList> ChordVoicingEngine::lookup(
    const std::unordered_map<std::string, CachedList>& map, const std::string& key)
{
    // The lock covers only the find. The search runs between lookup and store without the lock, so
    // two threads may compute the same key; the later store replaces the earlier list.
    std::lock_guard guard(lock);
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

void ChordVoicingEngine::store(std::unordered_map<std::string, CachedList>& map, const std::string& key,
                               CachedList list)
{
    std::lock_guard guard(lock);
    map.insert_or_assign(key, std::move(list));
}

std::shared_ptr<const ChordVoicingEngine::CandidateList> ChordVoicingEngine::canonicalCandidates(
    const std::string& baseName)
{
    if (auto cached = lookup(cache, baseName))
        return cached;
    const auto parsed = parseChordName(baseName);
    // Names that fail to parse are not cached, so they are parsed again on every call.
    if (!parsed)
        return emptyList();
    auto list = std::make_shared<const CandidateList>(canonicalFromSpec(*parsed));
    store(cache, baseName, list);
    return list;
}

std::shared_ptr<const ChordVoicingEngine::CandidateList> ChordVoicingEngine::customCandidates(
    std::span<const int> frets, const std::optional<std::string>& displayBaseOverride)
{
    const auto sound = referenceSound(frets, displayBaseOverride);
    if (!sound)
        return emptyList();
    const std::string key = keyOf(*sound);
    if (auto cached = lookup(customCache, key))
        return cached;
    auto list = std::make_shared<const CandidateList>(customFromSound(*sound));
    store(customCache, key, list);
    return list;
}

ChordVoicingEngine::CandidateList ChordVoicingEngine::candidates(const std::string& name,
                                                                 const std::optional<std::vector<int>>& referenceFrets)
{
    const std::string base = stripVoicingSuffix(name);
    if (base.empty() || isNoChordName(base))
        return {};
    if (!isUnnamedChordName(base)) {
        auto list = canonicalCandidates(base);
        // When a known chord name yields no canonical shapes, the reference frets are searched by
        // sound instead, with the name kept as the list's label.
        if (list->empty() && referenceFrets)
            return *customCandidates(*referenceFrets, base);
        return *list;
    }
    // An unnamed or fret-notation name yields candidates only from reference frets.
    if (referenceFrets)
        return *customCandidates(*referenceFrets, std::nullopt);
    return {};
}

std::optional<std::string> ChordVoicingEngine::numberedChordName(const std::string& baseName,
                                                                 std::span<const int> frets)
{
    std::string base = stripVoicingSuffix(baseName);
    if (base.empty() || isNoChordName(base))
        return std::nullopt;
    if (isUnnamedChordName(base))
        return fretNotation(frets);
    const auto list = canonicalCandidates(base);
    // A list of one keeps the bare base name, matching curateAndNumber; frets that match no
    // candidate also get the bare name. The four-iterator std::equal also requires equal lengths.
    if (list->size() >= 2) {
        for (const auto& candidate : *list) {
            if (std::equal(candidate.frets.begin(), candidate.frets.end(), frets.begin(), frets.end()))
                return candidate.displayName;
        }
    }
    return base;
}

} // namespace quillaro

