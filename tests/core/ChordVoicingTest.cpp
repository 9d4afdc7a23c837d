/*
 * Checks ChordVoicingEngine, which lists and ranks the ways to play a chord on six strings. The
 * tests cover the name helpers (suffix stripping, fret notation, unnamed-chord names) and the
 * parsing of chord names into root, bass and pitch-class sets. They also cover the shape rules and
 * score in evaluateCandidate, and the ranked lists for named chords and unnamed shapes. The last
 * tests cover the engine's caching, its numbered names and its use from several threads.
 */
#include "core/ChordVoicingEngine.h"
#include "core/FretboardTheory.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace quillaro {
namespace {

using Engine = ChordVoicingEngine;

// ---------------------------------------------------------------- voicing names

TEST(StripVoicingSuffix, RemovesTrailingUnderscoreAndDecimalDigits)
{
    // After Unicode whitespace is trimmed, only a trailing underscore followed by Unicode decimal
    // digits (category Nd) is removed. Only the last suffix goes, and a bare _N with nothing
    // before it stays.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"C_12", "C"},
        {" \tG_2\n ", "G"},
        {"C_", "C_"},
        {"_3", "_3"},
        {"Am7_b", "Am7_b"},
        {"C_2_3", "C_2"},
        {"C\uFF3F\uFF12", "C\uFF3F\uFF12"}, // full-width underscore is not "_"
        {"C_\uFF12", "C"},                  // full-width digit is a decimal digit
        {"C_\u0663", "C"},                  // Arabic-Indic three (Nd)
        {"C_\u4E09", "C_\u4E09"},           // Han numeral three is not Nd
        {"C_\u00BD", "C_\u00BD"},           // vulgar fraction is numeric but not Nd
        {"C_\u2162", "C_\u2162"},           // Roman numeral three (Nl)
        {"\u3000Am7_4\u3000", "Am7"},       // ideographic space trimmed
        {"", ""},
        {"C_2 x", "C_2 x"},
        {"C_\xFF", "C_\xFF"},               // malformed UTF-8 is not a digit
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Engine::stripVoicingSuffix(name), expected) << name;
}

TEST(FretNotation, PadsCutsAndWritesMutedAsX)
{
    // The result always has exactly six parts: short lists pad with x, extra values are dropped,
    // and any negative fret prints as x.
    EXPECT_EQ(Engine::fretNotation(std::vector<int>{-1, 3, 2, 0, 1, 0}), "x-3-2-0-1-0");
    EXPECT_EQ(Engine::fretNotation(std::vector<int>{0, 2}), "0-2-x-x-x-x");
    EXPECT_EQ(Engine::fretNotation(std::vector<int>{1, 2, 3, 4, 5, 6, 7}), "1-2-3-4-5-6");
    EXPECT_EQ(Engine::fretNotation(std::vector<int>{-2, 12, 0, 0, 0, 0}), "x-12-0-0-0-0");
    EXPECT_EQ(Engine::fretNotation(std::vector<int>{}), "x-x-x-x-x-x");
}

TEST(FretNotationName, SixPartsOfXOrDigits)
{
    // After trimming, the name must be exactly six hyphen-separated parts, each x, X or decimal
    // digits (full-width included); an extra suffix or an empty part fails.
    const std::vector<std::pair<std::string, bool>> cases{
        {"x-3-2-0-1-0", true},
        {"X-3-2-0-1-0", true},
        {"  x-3-2-0-1-0\n", true},
        {"x-\uFF13-2-0-1-0", true},
        {"x-3-2-0-1", false},
        {"x-3--0-1-0", false},
        {"x-3-2-0-1-0-", false},
        {"x-3-2-0-1-0_2", false},
        {"x-3-2-0-1-y", false},
        {"-x-3-2-0-1", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Engine::isFretNotationName(name), expected) << name;
}

TEST(UnnamedChordName, FretNotationAndChordWordForms)
{
    // Unnamed forms are fret notation with a suffix, or 和音 alone or followed by parentheses, a
    // space or _N; a letter directly after 和音 does not count.
    const std::vector<std::pair<std::string, bool>> cases{
        {"x-3-2-0-1-0_2", true},
        {"和音", true},
        {"和音(C3,E3,G3)", true},
        {"和音 (3音)", true},
        {"和音_2", true},
        {"和音C", false},
        {"Am", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Engine::isUnnamedChordName(name), expected) << name;
    EXPECT_EQ(Engine::unnamedChordBaseName(std::vector<std::uint8_t>{48, 52, 55}), "和音(C3,E3,G3)");
}

// Builds a candidate with only frets and fret range set, which is enough for the text helpers.
ChordVoicingCandidate candidateWith(std::vector<int> frets, int minFret, int maxFret)
{
    ChordVoicingCandidate c;
    c.frets = std::move(frets);
    c.minFret = minFret;
    c.maxFret = maxFret;
    return c;
}

TEST(VoicingCandidateTexts, PositionAndDiagramStart)
{
    EXPECT_EQ(candidateWith({-1, -1, 0, 0, 0, 0}, 0, 0).positionDescription(), "全開放");
    EXPECT_EQ(candidateWith({-1, 3, 2, 0, 1, 0}, 1, 3).positionDescription(), "開放+1〜3F");
    EXPECT_EQ(candidateWith({3, 5, 5, 4, 3, 3}, 3, 5).positionDescription(), "3〜5F");
    EXPECT_EQ(candidateWith({-1, -1, 5, 5, 5, -1}, 5, 5).positionDescription(), "5F");
    // The diagram starts at fret 1 for low positions (0 or 1 here) and at the lowest fret when
    // higher up (5).
    EXPECT_EQ(candidateWith({}, 1, 4).diagramStartFret(), 1);
    EXPECT_EQ(candidateWith({}, 5, 7).diagramStartFret(), 5);
    EXPECT_EQ(candidateWith({}, 0, 5).diagramStartFret(), 1);

    auto c = candidateWith({-1, 3, 2, 0, 1, 0, 7}, 1, 3);
    c.notes = {48, 52, 55, 60, 64};
    c.displayName = "C_1";
    EXPECT_EQ(c.fretSummary(), "x-3-2-0-1-0-7"); // every entry, no cutting
    EXPECT_EQ(c.notesSummary(), "C3 E3 G3 C4 E4");
    EXPECT_EQ(c.cardHeaderTitle(), "C_1");
    EXPECT_TRUE(c.hasOpenString());
    // A custom unnamed candidate titles its card with its fret summary instead of its display
    // name.
    c.isCustomUnnamed = true;
    EXPECT_EQ(c.cardHeaderTitle(), "x-3-2-0-1-0-7");
}

// ---------------------------------------------------------------- parsing

TEST(ParseChordName, RootSuffixAndSlashBass)
{
    // Variant sets are 12-bit masks with bit n for pitch class n; fullVariantSize is the tone
    // count of the full variant.
    const auto c69 = Engine::parseChordName("C6/9");
    ASSERT_TRUE(c69);
    EXPECT_EQ(c69->rootPC, 0);
    EXPECT_EQ(c69->bassPC, 0);
    EXPECT_EQ(c69->validVariantPitchClassSets,
              (std::vector<std::uint16_t>{0b001010010101, 0b001000010101})); // {0,2,4,7,9} {0,2,4,9}
    EXPECT_EQ(c69->fullVariantSize, 5);

    const auto csm7 = Engine::parseChordName("C#m7");
    ASSERT_TRUE(csm7);
    EXPECT_EQ(csm7->rootPC, 1);

    // C/E: E is a chord tone; both variants keep it, so the sets stay as they are.
    const auto ce = Engine::parseChordName("C/E");
    ASSERT_TRUE(ce);
    EXPECT_EQ(ce->bassPC, 4);
    EXPECT_EQ(ce->validVariantPitchClassSets, (std::vector<std::uint16_t>{0b10010001, 0b10001}));
    // Am/G: the bass is added to each set.
    const auto amg = Engine::parseChordName("Am/G");
    ASSERT_TRUE(amg);
    EXPECT_EQ(amg->bassPC, 7);
    // allowedPitchClasses is the union of every set plus the bass: A, C and E, plus G.
    EXPECT_EQ(amg->allowedPitchClasses, (1 << 9) | (1 << 0) | (1 << 4) | (1 << 7));
    EXPECT_EQ(amg->fullVariantSize, 4);

    // Only upper-case roots with optional sharps and known suffixes parse; flats, E#, H, unknown
    // suffixes and surrounding spaces all fail.
    for (const char* bad : {"E#", "Db", "", "H", "Cmaj", "c", "C/Db", " C", "C "})
        EXPECT_FALSE(Engine::parseChordName(bad)) << bad;
    // "/Db" is not a bass: the whole text is the body, which does not parse.
    EXPECT_FALSE(Engine::parseChordName("C/Db"));
}

// ---------------------------------------------------------------- scoring rules

struct EvaluateCase {
    Engine::Frets frets;
    bool accepted;
};

TEST(EvaluateCandidate, BarreRuleForFiveOrSixFrettedStrings)
{
    // Rules other than the barre rule are opened wide: any bass, any set.
    const auto evaluate = [](const Engine::Frets& frets) {
        const auto notes = FretboardTheory::notesFor(frets);
        std::uint16_t pcs = 0;
        // 255 starts above any MIDI note, so the first note always becomes the bass.
        int bass = 255;
        for (auto n : notes) {
            pcs |= static_cast<std::uint16_t>(1u << (n % 12));
            bass = std::min<int>(bass, n);
        }
        const std::uint16_t sets[1] = {pcs};
        return Engine::evaluateCandidate(frets, bass % 12, sets, std::nullopt, 0, {}).has_value();
    };
    const std::vector<EvaluateCase> cases{
        {{1, 3, 3, 2, 3, 1}, false}, // four strings above the barre on two frets
        {{1, 3, 3, 3, 3, 1}, true},
        {{3, 3, 0, 3, 3, 3}, false}, // open 4th string inside the barre
        {{3, 0, 3, 3, 3, 3}, true},  // open 5th string under a 6th-string barre
        {{3, 0, 3, 3, 3, -1}, true}, // four fretted strings: no barre rule
        {{-1, 3, 0, 3, 3, 3}, true}, // four fretted strings again
        {{-1, 3, -1, -1, 1, 0}, false}, // two muted strings inside
        {{-1, 3, -1, 2, 1, 0}, true},   // one muted string inside
        {{1, 5, 3, 2, 1, 1}, false},    // span of 4
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(c.frets), c.accepted)
            << Engine::fretNotation(std::vector<int>(c.frets.begin(), c.frets.end()));
    }
}

TEST(EvaluateCandidate, ScoreTermsOfThePresetCShape)
{
    const auto parsed = Engine::parseChordName("C");
    ASSERT_TRUE(parsed);
    const Engine::Frets cShape{-1, 3, 2, 0, 1, 0};
    const Engine::Frets presets[1] = {cShape};
    // The preset C shape, expected name C, with itself as the only preset, scores 1153.5. Its
    // fretted range is 1..3 and it sounds 48, 52, 55, 60, 64.
    const auto voicing = Engine::evaluateCandidate(cShape, 0, parsed->validVariantPitchClassSets, "C", 3, presets);
    ASSERT_TRUE(voicing);
    EXPECT_DOUBLE_EQ(voicing->score, 1153.5);
    EXPECT_EQ(voicing->minFret, 1);
    EXPECT_EQ(voicing->maxFret, 3);
    EXPECT_EQ(voicing->notes, (std::vector<std::uint8_t>{48, 52, 55, 60, 64}));
    // Without the preset and with a doubled note (C3 twice) the doubling costs 25.
    const Engine::Frets doubled{8, 3, 2, 0, 1, 0};
    // This shape is rejected outright, because its fretted notes run from fret 1 to fret 8.
    const auto d = Engine::evaluateCandidate(doubled, 0, parsed->validVariantPitchClassSets, std::nullopt, 3, {});
    EXPECT_FALSE(d); // span 7
    // The wrong bass or the wrong name rejects.
    EXPECT_FALSE(Engine::evaluateCandidate(cShape, 4, parsed->validVariantPitchClassSets, std::nullopt, 3, {}));
    EXPECT_FALSE(Engine::evaluateCandidate(cShape, 0, parsed->validVariantPitchClassSets, "Am", 3, {}));
}

// ---------------------------------------------------------------- lists

std::vector<int> v(std::initializer_list<int> frets) { return frets; }

TEST(CanonicalCandidates, CListRanksThePresetFirst)
{
    const auto parsed = Engine::parseChordName("C");
    ASSERT_TRUE(parsed);
    // The raw search for C finds 131 shapes, no two alike, and each analyses as plain C.
    const auto raw = Engine::searchVoicings(parsed->allowedPitchClasses, parsed->bassPC, parsed->validVariantPitchClassSets,
                                            std::string("C"), 12, parsed->fullVariantSize);
    EXPECT_EQ(raw.size(), 131u);
    std::set<Engine::Frets> distinct;
    for (const auto& r : raw) {
        distinct.insert(r.frets);
        EXPECT_EQ(FretboardTheory::analyzeChordBase(r.frets), "C");
    }
    EXPECT_EQ(distinct.size(), raw.size());

    // The canonical list keeps 60 entries sorted by score. Entries are numbered from 1, named
    // C_index, and given an id made of the comma-joined frets. The preset leads at 1153.5, and the
    // next two score 145.5 each.
    const auto list = Engine::computeCanonicalCandidates("C");
    ASSERT_EQ(list.size(), 60u);
    EXPECT_EQ(list[0].frets, v({-1, 3, 2, 0, 1, 0}));
    EXPECT_EQ(list[0].id, "-1,3,2,0,1,0");
    EXPECT_EQ(list[0].displayName, "C_1");
    EXPECT_EQ(list[0].baseName, "C");
    EXPECT_FALSE(list[0].isCustomUnnamed);
    EXPECT_DOUBLE_EQ(list[0].score, 1153.5);
    EXPECT_EQ(list[1].frets, v({-1, 3, 2, 0, 1, -1}));
    EXPECT_DOUBLE_EQ(list[1].score, 145.5);
    EXPECT_EQ(list[2].frets, v({-1, 3, 2, 0, 1, 3}));
    EXPECT_DOUBLE_EQ(list[2].score, 145.5);
    EXPECT_EQ(list[2].displayName, "C_3");

    // Counts entries per lowest fret: no lowest fret may hold more than 15 entries, and frets 5
    // and 8 reach that cap.
    std::map<int, int> perMinFret;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].index, static_cast<int>(i + 1));
        ++perMinFret[list[i].minFret];
        if (i > 0) {
            EXPECT_LE(list[i].score, list[i - 1].score + 0.001);
        }
    }
    EXPECT_EQ(perMinFret[5], 15);
    EXPECT_EQ(perMinFret[8], 15);
    for (const auto& [fret, count] : perMinFret)
        EXPECT_LE(count, 15) << fret;
}

TEST(CanonicalCandidates, SlashChordKeepsItsBass)
{
    // Every C/E entry has E as its lowest note and analyses back to C/E.
    const auto list = Engine::computeCanonicalCandidates("C/E");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].frets, v({0, 3, 2, 0, 1, 0})); // the preset
    for (const auto& c : list) {
        EXPECT_EQ(*std::min_element(c.notes.begin(), c.notes.end()) % 12, 4) << c.id;
        EXPECT_EQ(FretboardTheory::analyzeChordBase(c.frets), "C/E");
    }
}

TEST(CanonicalCandidates, UnparsableNamesGiveNothing)
{
    // Flat or impossible roots do not parse, so they give no list.
    EXPECT_TRUE(Engine::computeCanonicalCandidates("Db").empty());
    EXPECT_TRUE(Engine::computeCanonicalCandidates("E#").empty());
}

TEST(CustomCandidates, TritoneShapeListsSameSoundOverSameBass)
{
    // This shape sounds F over a B bass. The key joins the name, a flag (1 for unnamed names, 0
    // for Db), the bass pitch class and the sorted pitch classes.
    const auto reference = v({-1, -1, -1, -1, 0, 1});
    EXPECT_EQ(Engine::customCacheKey(reference, std::nullopt), "和音|1|11|5,11");
    const auto list = Engine::computeCustomCandidates(reference, std::nullopt);
    // 36 shapes share that sound and bass. The best is x-2-3-4-x-x at 126; the reference itself
    // scores 123.5.
    ASSERT_EQ(list.size(), 36u);
    EXPECT_EQ(list[0].frets, v({-1, 2, 3, 4, -1, -1}));
    EXPECT_DOUBLE_EQ(list[0].score, 126);
    EXPECT_EQ(list[0].displayName, "x-2-3-4-x-x");
    const auto self = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.frets == reference; });
    ASSERT_NE(self, list.end());
    EXPECT_DOUBLE_EQ(self->score, 123.5);
    for (const auto& c : list) {
        EXPECT_TRUE(c.isCustomUnnamed);
        EXPECT_EQ(c.baseName, "和音");
        EXPECT_EQ(c.displayName, Engine::fretNotation(c.frets));
    }
    EXPECT_EQ(Engine::customCacheKey(v({-1, 3, 2, 0, 1, 0}), std::string("和音_2")), "和音|1|0|0,4,7");
    EXPECT_EQ(Engine::customCacheKey(v({-1, 3, 2, 0, 1, 0}), std::string("Db")), "Db|0|0|0,4,7");
    // An all-muted shape has no notes, so it has no key and no list.
    EXPECT_FALSE(Engine::customCacheKey(v({-1, -1, -1, -1, -1, -1}), std::nullopt));
    EXPECT_TRUE(Engine::computeCustomCandidates(v({-1, -1, -1, -1, -1, -1}), std::nullopt).empty());
}

TEST(CustomCandidates, EveryPresetEarnsThePresetBonusWithoutExpectedName)
{
    // The G shape sounds like G over G; the preset shape is among its custom voicings.
    const auto list = Engine::computeCustomCandidates(v({3, 2, 0, 0, 0, 3}), std::nullopt);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].frets, v({3, 2, 0, 0, 0, 3}));
    EXPECT_GT(list[0].score, 1000);
}

// ---------------------------------------------------------------- the shared engine

TEST(VoicingEngine, CandidatesForNamesAndUnnamedShapes)
{
    Engine engine;
    // Empty names and the all-muted name give nothing, while the numbered name C_2 uses the
    // 60-entry list for C.
    EXPECT_TRUE(engine.candidates("", v({-1, 3, 2, 0, 1, 0})).empty());
    EXPECT_TRUE(engine.candidates("なし (全弦ミュート)", std::nullopt).empty());
    EXPECT_EQ(engine.candidates("C_2", std::nullopt).size(), 60u);
    // A name without canonical voicings falls back to the reference shape's sound under that name.
    const auto db = engine.candidates("Db", v({-1, 4, 3, 1, 2, 1}));
    ASSERT_GE(db.size(), 2u);
    EXPECT_EQ(db[0].baseName, "Db");
    EXPECT_EQ(db[0].displayName, "Db_1");
    EXPECT_FALSE(db[0].isCustomUnnamed);
    // Without a reference shape there is nothing to fall back on.
    EXPECT_TRUE(engine.candidates("Db", std::nullopt).empty());
    // Unnamed names need a reference shape.
    EXPECT_TRUE(engine.candidates("x-x-x-x-0-1", std::nullopt).empty());
    EXPECT_EQ(engine.candidates("x-x-x-x-0-1", v({-1, -1, -1, -1, 0, 1})).size(), 36u);
}

TEST(VoicingEngine, NumberedChordNames)
{
    Engine engine;
    // The result is the base name plus the shape's 1-based place in the canonical list, ignoring
    // any suffix already on the name. Shapes outside the list, five-value lists and unparsable
    // names keep the bare name, and unnamed names become padded fret notation.
    EXPECT_EQ(engine.numberedChordName("", v({-1, 3, 2, 0, 1, 0})), std::nullopt);
    EXPECT_EQ(engine.numberedChordName("なし (全弦ミュート)", v({-1, -1, -1, -1, -1, -1})), std::nullopt);
    EXPECT_EQ(engine.numberedChordName("C", v({-1, 3, 2, 0, 1, 0})), "C_1");
    EXPECT_EQ(engine.numberedChordName("C_3", v({-1, 3, 2, 0, 1, 0})), "C_1");
    EXPECT_EQ(engine.numberedChordName("C", v({-1, 3, 2, 0, 1, -1})), "C_2");
    EXPECT_EQ(engine.numberedChordName("C", v({-1, 15, 14, 12, 13, 12})), "C"); // above fret 12
    EXPECT_EQ(engine.numberedChordName("C", v({-1, 3, 2, 0, 1})), "C");         // five frets never equal
    EXPECT_EQ(engine.numberedChordName("Db", v({-1, 4, 3, 1, 2, 1})), "Db");    // does not parse
    EXPECT_EQ(engine.numberedChordName("x-x-x-x-0-1", v({-1, 3, 2, 0, 1, 0})), "x-3-2-0-1-0");
    EXPECT_EQ(engine.numberedChordName(" 和音 ", v({0, 2})), "0-2-x-x-x-x");
}

TEST(VoicingEngine, BaseWithASingleVoicingKeepsTheBareName)
{
    Engine engine;
    // Amaj13/C has exactly one voicing, so it is named without a number.
    const auto list = engine.canonicalCandidates("Amaj13/C");
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].frets, v({-1, 3, 4, 2, 2, 4}));
    EXPECT_EQ((*list)[0].displayName, "Amaj13/C");
    EXPECT_EQ(engine.numberedChordName("Amaj13/C", (*list)[0].frets), "Amaj13/C");
}

TEST(VoicingEngine, CachesPerBaseNameAndSharesAcrossSuffixes)
{
    Engine engine;
    const auto first = engine.canonicalCandidates("C");
    EXPECT_EQ(engine.canonicalCandidates("C"), first); // same stored list, no new search
    // A numbered lookup reads the cached list for its base name and leaves it in place.
    engine.candidates("C_2", std::nullopt);
    EXPECT_EQ(engine.canonicalCandidates("C"), first);
    // Custom lists are shared by sound and bass, following customCacheKey, rather than by the
    // exact shape.
    const auto custom = engine.customCandidates(v({-1, -1, -1, -1, 0, 1}), std::nullopt);
    EXPECT_EQ(engine.customCandidates(v({-1, -1, -1, -1, 0, 1}), std::nullopt), custom);
    // Another shape with the same sound over the same bass shares the entry.
    EXPECT_EQ(engine.customCandidates(v({-1, 2, 3, 4, -1, -1}), std::string("x-2-3-4-x-x")), custom);
}

TEST(VoicingEngine, ConcurrentCallersGetEqualLists)
{
    Engine engine;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot. Two threads ask for G7 and two for G7_3, and all four
    // must get the same list.
    std::vector<ChordVoicingEngine::CandidateList> results(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { results[t] = engine.candidates(t % 2 ? "G7" : "G7_3", std::nullopt); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& r : results)
        EXPECT_EQ(r, results[0]);
    EXPECT_FALSE(results[0].empty());
}

TEST(VoicingEngine, DisplayNameOfPositions)
{
    // analyzeChord appends the voicing number to the analysed name, keeps fret notation for
    // unnamed shapes and passes the all-muted name through; shared() returns the same engine on
    // every call.
    EXPECT_EQ(FretboardTheory::analyzeChord(v({-1, 3, 2, 0, 1, 0})), "C_1");
    EXPECT_EQ(FretboardTheory::analyzeChord(v({-1, -1, -1, -1, 0, 1})), "x-x-x-x-0-1");
    EXPECT_EQ(FretboardTheory::analyzeChord(v({-1, -1, -1, -1, -1, -1})), "なし (全弦ミュート)");
    EXPECT_EQ(&ChordVoicingEngine::shared(), &ChordVoicingEngine::shared());
}

} // namespace
} // namespace quillaro
