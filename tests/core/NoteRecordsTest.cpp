/*
 * Tests the stored note records and NoteEvent. Constructors raise short lengths, while JSON
 * reading keeps stored values and fills defaults. The tests also cover JSON round trips, the
 * inputs that fail decoding, hash agreement with equality, and the role texts. They then check
 * cloning with fresh ids and an order-free musical comparison of note lists.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/Guitar2Note.h"
#include "core/NoteEvent.h"
#include "core/PercussionNote.h"
#include "core/RhythmGuitarNote.h"

namespace quillaro {
namespace {

using nlohmann::json;

const char* kId = "0B0C3F6E-1D2A-4C5B-9E8F-0123456789AB";

TEST(NoteRecords, ConstructorsRaiseLengthsReadingKeepsThem)
{
    // Constructors raise lengths of 0 and -3 to 1, while fromJson keeps stored values such as 0
    // and -2 as they are.
    for (std::int64_t length : {0, -3}) {
        EXPECT_EQ(Guitar2Note(Uuid::random(), 0, 60, length, 95).durationSteps, 1);
        EXPECT_EQ(RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, length).durationSteps, 1);
        EXPECT_EQ(PercussionNote(Uuid::random(), PercussionRole::low, 0, length).durationSteps, 1);
    }
    EXPECT_EQ(Guitar2Note::fromJson({{"id", kId}, {"stepIndex", 0}, {"note", 60}, {"durationSteps", 0}}).durationSteps, 0);
    EXPECT_EQ(RhythmGuitarNote::fromJson({{"id", kId}, {"role", "和音高"}, {"stepIndex", 6}, {"durationSteps", -2}})
                  .durationSteps,
              -2);
    EXPECT_EQ(PercussionNote::fromJson({{"id", kId}, {"role", "低音"}, {"stepIndex", 1}, {"durationSteps", 0}})
                  .durationSteps,
              0);
}

TEST(NoteRecords, MelodyNoteDefaults)
{
    // A null velocity reads as 95, and a missing durationSteps reads as 1.
    Guitar2Note n = Guitar2Note::fromJson({{"id", kId}, {"stepIndex", 3}, {"note", 64}, {"velocity", nullptr}});
    EXPECT_EQ(n.id.toString(), kId);
    EXPECT_EQ(n.stepIndex, 3);
    EXPECT_EQ(n.note, 64);
    EXPECT_EQ(n.durationSteps, 1);
    EXPECT_EQ(n.velocity, 95);
}

TEST(NoteRecords, RoundTrips)
{
    NoteEvent event(Uuid::random(), 64, 100, 1.25, 0.5);
    EXPECT_EQ(NoteEvent::fromJson(event.toJson()), event);
    Guitar2Note melody(Uuid::random(), 5, 71, 3, 110);
    EXPECT_EQ(Guitar2Note::fromJson(melody.toJson()), melody);
    for (RhythmGuitarRole role : kAllRhythmGuitarRoles) {
        RhythmGuitarNote stroke(Uuid::random(), role, 4, 2);
        EXPECT_EQ(RhythmGuitarNote::fromJson(stroke.toJson()), stroke);
    }
    for (PercussionRole role : kAllPercussionRoles) {
        PercussionNote hit(Uuid::random(), role, 7, 1);
        EXPECT_EQ(PercussionNote::fromJson(hit.toJson()), hit);
    }
    EXPECT_EQ(RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordHigh, 6, 1).toJson().at("role"), "和音高");
}

TEST(NoteRecords, DecodingFailures)
{
    // Each record fails for one reason: a missing duration, a note of 256, a negative velocity, a
    // start given as text, or an id that is not a UUID.
    const json bad[] = {
        json{{"id", kId}, {"note", 60}, {"velocity", 90}, {"startBeat", 0}},                    // event without length
        json{{"id", kId}, {"note", 256}, {"velocity", 90}, {"startBeat", 0}, {"durationBeats", 1}},
        json{{"id", kId}, {"note", 60}, {"velocity", -1}, {"startBeat", 0}, {"durationBeats", 1}},
        json{{"id", kId}, {"note", 60}, {"velocity", 90}, {"startBeat", "0"}, {"durationBeats", 1}},
        json{{"id", "x"}, {"note", 60}, {"velocity", 90}, {"startBeat", 0}, {"durationBeats", 1}},
    };
    for (const json& j : bad)
        EXPECT_THROW(NoteEvent::fromJson(j), DecodeError) << j.dump();

    // A melody note needs a whole stepIndex. A stroke needs its stored role text, not the enum
    // identifier, and needs durationSteps, unlike the melody note. A percussion hit rejects a
    // stroke's role text.
    EXPECT_THROW(Guitar2Note::fromJson({{"id", kId}, {"note", 60}}), DecodeError);
    EXPECT_THROW(Guitar2Note::fromJson({{"id", kId}, {"stepIndex", 1.5}, {"note", 60}}), DecodeError);
    EXPECT_THROW(RhythmGuitarNote::fromJson({{"id", kId}, {"role", "bassLow"}, {"stepIndex", 0}, {"durationSteps", 1}}),
                 DecodeError);
    EXPECT_THROW(RhythmGuitarNote::fromJson({{"id", kId}, {"role", "和音高"}, {"stepIndex", 0}}), DecodeError);
    EXPECT_THROW(PercussionNote::fromJson({{"id", kId}, {"role", "和音高"}, {"stepIndex", 0}, {"durationSteps", 1}}),
                 DecodeError);
}

// 0.0 and -0.0 are equal doubles, so the equal events must hash alike. The set keeps a and b as
// one element and adds the 0.5 event, giving two.
TEST(NoteRecords, NoteEventHashAgreesWithEquality)
{
    Uuid id = Uuid::random();
    NoteEvent a(id, 60, 100, 0.0, 1.0);
    NoteEvent b(id, 60, 100, -0.0, 1.0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<NoteEvent>{}(a), std::hash<NoteEvent>{}(b));
    std::unordered_set<NoteEvent> set{a, b, NoteEvent(id, 60, 100, 0.5, 1.0)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(NoteRecords, RoleListAndTexts)
{
    // The stored texts map both ways in role order, and toJson emits the same text.
    const char* texts[] = {"ベース低", "ベース高", "和音低", "和音高"};
    const RhythmGuitarRole order[] = {RhythmGuitarRole::bassLow, RhythmGuitarRole::bassHigh, RhythmGuitarRole::chordLow,
                                      RhythmGuitarRole::chordHigh};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kAllRhythmGuitarRoles[i], order[i]);
        EXPECT_EQ(storedText(order[i]), texts[i]);
        EXPECT_EQ(rhythmGuitarRoleFromText(texts[i]), order[i]);
        EXPECT_EQ(toJson(order[i]), json(texts[i]));
    }
    // An unknown text gives an empty result rather than a role.
    EXPECT_FALSE(rhythmGuitarRoleFromText("和音"));
}

TEST(NoteRecords, ClonedGivesFreshIdsAndRaisedLengths)
{
    std::vector<RhythmGuitarNote> source{RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordHigh, 2, 1),
                                         RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 3)};
    // Set after construction to get a stored length of 0, which cloned raises to 1 while keeping 3
    // and the list order.
    source[0].durationSteps = 0;
    std::vector<RhythmGuitarNote> copy = RhythmGuitarNote::cloned(source);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].role, RhythmGuitarRole::chordHigh);
    EXPECT_EQ(copy[0].stepIndex, 2);
    EXPECT_EQ(copy[0].durationSteps, 1);
    EXPECT_EQ(copy[1].role, RhythmGuitarRole::bassLow);
    EXPECT_EQ(copy[1].durationSteps, 3);
    EXPECT_NE(copy[0].id, source[0].id);
    EXPECT_NE(copy[1].id, source[1].id);
    EXPECT_TRUE(RhythmGuitarNote::cloned({}).empty());

    std::vector<PercussionNote> hits{PercussionNote(Uuid::random(), PercussionRole::mid, 5, 2)};
    std::vector<PercussionNote> hitCopy = PercussionNote::cloned(hits);
    ASSERT_EQ(hitCopy.size(), 1u);
    EXPECT_NE(hitCopy[0].id, hits[0].id);
    EXPECT_EQ(hitCopy[0].stepIndex, 5);
}

RhythmGuitarNote stroke(RhythmGuitarRole role, std::int64_t step, std::int64_t length)
{
    RhythmGuitarNote n(Uuid::random(), role, step, 1);
    n.durationSteps = length; // stored lengths may be below 1
    return n;
}

TEST(NoteRecords, MatchesMusically)
{
    using R = RhythmGuitarRole;
    // matchesMusically ignores ids and list order but compares the role, step and stored length of
    // every note, counting repeats. Each case is checked both ways round.
    struct Case {
        const char* what;
        std::vector<RhythmGuitarNote> a, b;
        bool expected;
    };
    const Case cases[] = {
        {"same strokes, other order and ids", {stroke(R::bassLow, 0, 1), stroke(R::chordHigh, 2, 1)},
         {stroke(R::chordHigh, 2, 1), stroke(R::bassLow, 0, 1)}, true},
        {"repeated stroke against another", {stroke(R::bassLow, 0, 1), stroke(R::bassLow, 0, 1)},
         {stroke(R::bassLow, 0, 1), stroke(R::chordLow, 0, 1)}, false},
        {"different length of lists", {stroke(R::bassLow, 0, 1)}, {stroke(R::bassLow, 0, 1), stroke(R::bassLow, 0, 1)},
         false},
        {"two empty lists", {}, {}, true},
        {"stored length 0 differs from 1", {stroke(R::bassLow, 0, 0)}, {stroke(R::bassLow, 0, 1)}, false},
        {"step differs", {stroke(R::bassHigh, 4, 1)}, {stroke(R::bassHigh, 5, 1)}, false},
        // Key texts sort as text: 10 before 2; the multiset still decides.
        {"multi-digit steps", {stroke(R::chordLow, 10, 1), stroke(R::chordLow, 2, 1)},
         {stroke(R::chordLow, 2, 1), stroke(R::chordLow, 10, 1)}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RhythmGuitarNote::matchesMusically(c.a, c.b), c.expected) << c.what;
        EXPECT_EQ(RhythmGuitarNote::matchesMusically(c.b, c.a), c.expected) << c.what;
    }
    std::vector<PercussionNote> p1{PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                                   PercussionNote(Uuid::random(), PercussionRole::low, 3, 2)};
    std::vector<PercussionNote> p2{PercussionNote(Uuid::random(), PercussionRole::low, 3, 2),
                                   PercussionNote(Uuid::random(), PercussionRole::high, 0, 1)};
    EXPECT_TRUE(PercussionNote::matchesMusically(p1, p2));
    // Changing a single role breaks the match.
    p2[0].role = PercussionRole::mid;
    EXPECT_FALSE(PercussionNote::matchesMusically(p1, p2));
}

} // namespace
} // namespace quillaro
