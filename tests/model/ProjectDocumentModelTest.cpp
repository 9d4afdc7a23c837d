// Capture into a document, apply a document, and the instrument restore chain.

#include "ProjectTestSupport.h"

#include "core/DefaultTracks.h"
#include "model/PlaybackControllers.h"

#include <cmath>

namespace quillaro::testing {
namespace {

// Builds a measure from a chord name, six fret values and MIDI note numbers through
// MeasureBlockInit. A fret of -1 is a string that is not played, shown as "x" in the fret names
// checked below. Every other field keeps the init's defaults.
MeasureBlock measure(const std::string& name, std::vector<int> frets, std::vector<std::uint8_t> notes)
{
    MeasureBlockInit init;
    init.chordName = name;
    // The base fret is computed from the frets before they are moved into the init. After the move
    // the vector is in a valid but unspecified state, so reading it afterwards would not give the
    // same base fret.
    init.baseFret = MeasureBlock::baseFretFromFrets(frets);
    init.guitarFrets = std::move(frets);
    init.guitarNotes = std::move(notes);
    return MeasureBlock(init);
}

// A song that uses every part of the document.
void buildRichSong(TimelineModel& t, FretboardModel& f, MIDIManager& m, ScriptedInstrumentHost& host)
{
    // Every optional part of this measure is set away from its default: a 16-step melody with two
    // notes, a named melody pattern, percussion with its own instrument, muted rhythm and a length
    // divisor of 2. A field that the capture or the apply drops then shows up as a difference.
    MeasureBlock lead = measure("Em7", {0, 2, 0, 0, 3, 0}, {40, 47, 50, 55, 62, 64});
    lead.guitar2Subdivisions = 16;
    lead.guitar2Notes = {Guitar2Note(Uuid::random(), 3, 67, 2, 100), Guitar2Note(Uuid::random(), 9, 72, 1, 80)};
    lead.guitar2PatternName = "リフ";
    lead.guitar2DisplayPitch = 70;
    lead.percussionSubdivisions = 16;
    lead.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::high, 0, 2)};
    lead.percussionInstrument = InternalInstrument::pandeiro;
    lead.isRhythmMuted = true;
    lead.lengthDivisor = 2;
    // Arrangements are generated before the measure is appended, so the stored block already
    // carries its generated events. The round trip compares those only by count, because the apply
    // makes them again with new note ids.
    t.generateArrangements(lead);
    t.blocks.mutate([&](MeasureList& list) { list.push_back(lead); });

    // Tracks 1 and 3 get instruments whose states in the model differ from what the host reports
    // for them below. Track 0 is muted and track 2's volume is changed, so per-track settings take
    // part as well.
    std::vector<Track> tracks = t.tracks.get();
    tracks[1].auPluginConfig = TrackAUPluginConfig(instrument("Piano", 1), std::string("b2xk"));
    tracks[3].auPluginConfig = TrackAUPluginConfig(instrument("Drums", 2));
    tracks[0].isMuted = true;
    tracks[2].internalVolume = 0.4f;
    t.tracks.set(tracks);
    // The host's loaded map, keyed by track index, holds the states that a capture reads. They
    // differ from the model's states, which lets the first assertion tell which source the
    // document took.
    host.loaded.insert_or_assign(1, TrackAUPluginConfig(instrument("Piano", 1), std::string("bmV3")));
    host.loaded.insert_or_assign(3, TrackAUPluginConfig(instrument("Drums", 2), std::string("ZHJ1bXM=")));
    // One optional descriptor per track, four in all. Only tracks 1 and 3, the tracks with an
    // instrument, have one, matching the host's map.
    std::vector<std::optional<AUPluginDescriptor>> active(4);
    active[1] = instrument("Piano", 1);
    active[3] = instrument("Drums", 2);
    m.activeTrackAUDescriptors.set(active);

    // Each song setting is off its default: a tempo with a fractional part, a section loop from
    // measure 1 to 3 while whole-song looping is off, and an insert location of 2.
    t.bpm.set(97.5);
    t.isLooping.set(false);
    t.isSectionLoopEnabled.set(true);
    t.loopStartMeasure.set(1);
    t.loopEndMeasure.set(3);
    t.selectedInsertLocation.set(2);
    t.rhythmStyle.set(RhythmStyle::straight8);
    // Each library gets one entry with a distinct name, and the default rhythm guitar pattern
    // names the saved one. A lost entry, or a lost reference to it, breaks the name comparisons in
    // the round trip.
    t.guitar1AuditionPattern.set(SavedRhythmGuitarPattern(Uuid::random(), "刻み", 8, MeasureBlock::defaultRhythmGuitarNotes()));
    t.customRhythmPatterns.set({RhythmPattern(Uuid::random(), "旧", 8, std::vector<bool>(8, true),
                                              std::vector<bool>(8, false), true)});
    t.savedRhythmGuitarPatterns.mutate([](auto& list) {
        list.push_back(SavedRhythmGuitarPattern(Uuid::random(), "マイ刻み", 16, {}));
    });
    t.defaultRhythmGuitarPatternName.set("マイ刻み");
    t.savedPercussionPatterns.mutate([](auto& list) {
        list.push_back(SavedPercussionPattern(Uuid::random(), "マイ太鼓", 8, {}, InternalInstrument::pandeiro));
    });
    t.savedMelodyPatterns.mutate([](auto& list) {
        list.push_back(SavedMelodyPattern(Uuid::random(), "マイ旋律", 8, {Guitar2Note(Uuid::random(), 1, 60, 1, 90)}));
    });
    // These are fretboard and MIDI settings that a document also carries: the current frets, one
    // recent chord, a virtual output chosen by id, internal audio off and a master volume of 0.55.
    f.frets.set({3, 5, 5, 4, 3, 3});
    f.recentChords.set({ChordPreset{Uuid::random(), "G", {3, 2, 0, 0, 0, 3}}});
    m.selectedDestinationId.set("virtual:QuillaroOut2");
    m.internalAudioEnabled.set(false);
    m.masterVolume.set(0.55f);
}

// Lists a library's entry names in order. The round trip compares the saved pattern libraries by
// these names only.
std::vector<std::string> names(const auto& library)
{
    std::vector<std::string> out;
    for (const auto& p : library)
        out.push_back(p.name);
    return out;
}

// Measures equal apart from the generated events, whose note ids are new.
void expectSameMeasures(const MeasureList& a, const MeasureList& b)
{
    // Working on copies lets both measures lose their events and share the display pitch without
    // touching the models. The event maps are compared by size before they are cleared.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        MeasureBlock x = a[i], y = b[i];
        EXPECT_EQ(x.eventsByTrack.size(), y.eventsByTrack.size()) << i;
        x.eventsByTrack.clear();
        if (!x.guitar2DisplayPitch) // filled in from the notes by the apply
            x.guitar2DisplayPitch = y.guitar2DisplayPitch;
        y.eventsByTrack.clear();
        EXPECT_EQ(x, y) << "measure " << i;
    }
}

using ProjectDocumentModelTest = ProjectTest;

TEST_F(ProjectDocumentModelTest, CaptureEncodeDecodeApplyRoundTripsEverySongFeature)
{
    buildRichSong(*timeline, *fretboard, *midi, host);
    // "Live" is passed as the project name; the apply below sets the current project name from the
    // document, and that is checked near the end.
    const ProjectDocument written = pm().exportDocument(*timeline, *fretboard, *midi, std::string("Live"));
    EXPECT_EQ(written.tracks[1].auPluginConfig->fullStateBase64, "bmV3"); // captured, not the model's
    // The capture leaves the model's own track state as it was.
    EXPECT_EQ(timeline->tracks.get()[1].auPluginConfig->fullStateBase64, "b2xk");
    // Besides the destination id, the document stores a display name built from it. The second
    // export must return the id unchanged.
    EXPECT_EQ(written.selectedDestinationName, "仮想ポート: QuillaroOut2");

    // Encoding and decoding report failure through their boolean value, with the message in error.
    // The decoded document must equal the written one field for field, which is stricter than the
    // comparisons made after the apply.
    const EncodedProjectDocument encoded = written.encode();
    ASSERT_TRUE(encoded) << encoded.error;
    const DecodedProjectDocument decoded = ProjectDocument::decode(encoded.bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.document, written);

    // The apply goes into fresh models and a second scripted host, so nothing carries over from
    // the song built above. The fretboard is bound for history, which gives meaning to the canUndo
    // check at the end.
    TimelineModel t2;
    FretboardModel f2;
    auto m2 = makeMIDI();
    t2.bindFretboardForHistory(f2);
    ScriptedInstrumentHost host2;
    pm().setInstrumentHost(&host2);
    pm().applyDocument(*decoded.document, t2, f2, *m2);
    // The chain loads the two instruments with their captured states, in track order.
    ASSERT_EQ(host2.loads.size(), 1u);
    host2.complete(0);
    waitMs(120);
    ASSERT_EQ(host2.loads.size(), 2u);
    host2.complete(1);
    waitMs(120);
    EXPECT_FALSE(pm().isRestoringProjectAUs);
    // The first load receives the state captured from the host, not the one the model held.
    EXPECT_EQ(host2.loads[0].state, "bmV3");
    EXPECT_EQ(host2.loads[1].trackIndex, 3);
    // The second manager's active descriptors are set to the first one's, so the second export
    // sees the same instrument on each track as the first did.
    m2->activeTrackAUDescriptors.set(midi->activeTrackAUDescriptors.get());

    ProjectDocument again = pm().exportDocument(t2, f2, *m2, std::string("Live"));
    expectSameMeasures(timeline->blocks.get(), t2.blocks.get());
    // Tracks, including the instrument configs and their states, come back equal after the whole
    // round trip.
    EXPECT_EQ(again.tracks, written.tracks);
    EXPECT_EQ(again.bpm, 97.5);
    EXPECT_EQ(again.isLooping, false);
    EXPECT_EQ(again.isSectionLoopEnabled, true);
    EXPECT_EQ(again.loopStartMeasure, 1);
    EXPECT_EQ(again.loopEndMeasure, 3);
    EXPECT_EQ(again.selectedInsertLocation, 2);
    EXPECT_EQ(again.rhythmStyle, RhythmStyle::straight8);
    EXPECT_EQ(again.guitar1AuditionPattern, written.guitar1AuditionPattern);
    EXPECT_EQ(again.customRhythmPatterns, written.customRhythmPatterns);
    EXPECT_EQ(names(*again.savedRhythmGuitarPatterns), names(*written.savedRhythmGuitarPatterns));
    EXPECT_EQ(names(*again.savedPercussionPatterns), names(*written.savedPercussionPatterns));
    EXPECT_EQ(names(*again.savedMelodyPatterns), names(*written.savedMelodyPatterns));
    EXPECT_EQ(again.defaultRhythmGuitarPatternName, "マイ刻み");
    EXPECT_EQ(again.fretboardFrets, written.fretboardFrets);
    EXPECT_EQ(again.recentChords, written.recentChords);
    EXPECT_EQ(again.selectedDestinationId, "virtual:QuillaroOut2");
    EXPECT_FALSE(again.internalAudioEnabled);
    EXPECT_EQ(again.masterVolume, 0.55f);
    EXPECT_EQ(pm().currentProjectName.get(), "Live");
    // An applied document leaves nothing to undo, even though it replaced every part of the song.
    EXPECT_FALSE(t2.canUndo.get());
    EXPECT_DOUBLE_EQ(PlayheadController::shared().beat.get(), 4.0); // the section loop starts at measure 1
}

// On track 0 the host reports the same Piano without a state, so the capture keeps the model's
// saved state and says so on the status line. On track 2 the host reports Strings where Organ was
// saved, so the organ's state is not given to the other instrument.
TEST_F(ProjectDocumentModelTest, ACaptureWithoutStateKeepsTheSavedStateOfTheSameInstrument)
{
    std::vector<Track> tracks = timeline->tracks.get();
    tracks[0].auPluginConfig = TrackAUPluginConfig(instrument("Piano", 1), std::string("c2F2ZWQ="));
    tracks[2].auPluginConfig = TrackAUPluginConfig(instrument("Organ", 3), std::string("b3JnYW4="));
    timeline->tracks.set(tracks);
    host.loaded.insert_or_assign(0, TrackAUPluginConfig(instrument("Piano", 1)));
    host.loaded.insert_or_assign(2, TrackAUPluginConfig(instrument("Strings", 4)));
    std::vector<std::optional<AUPluginDescriptor>> active(4);
    active[0] = instrument("Piano", 1);
    active[2] = instrument("Strings", 4);
    midi->activeTrackAUDescriptors.set(active);

    const ProjectDocument d = pm().exportDocument(*timeline, *fretboard, *midi, std::nullopt);
    EXPECT_EQ(d.tracks[0].auPluginConfig->fullStateBase64, "c2F2ZWQ=");
    EXPECT_EQ(timeline->statusMessage.get(),
              "⚠️ LV2音源「Piano」の音色設定を取得できなかったため、前回保存した設定を保持しました");
    // Another instrument took the track's place: its state is not the old one's.
    EXPECT_EQ(d.tracks[2].auPluginConfig->descriptor, instrument("Strings", 4));
    EXPECT_FALSE(d.tracks[2].auPluginConfig->fullStateBase64);
}

// Each case spoils one field of an otherwise valid two-measure document, applies it to the
// fixture's models and checks the value the apply put in its place. The checks after the loop must
// hold for every case.
TEST_F(ProjectDocumentModelTest, ApplyMakesUnsafeValuesSafe)
{
    struct Case {
        std::string name;
        std::function<void(ProjectDocument&)> spoil;
        std::function<void(const ProjectTest&)> check;
    };
    // The limits the cases pin, with their numbers. A tempo that is NaN, 0, negative or infinite
    // becomes 120, while 300 is kept. Frets {99, -9, 3, 24, 25, 0, 7, 7} are cut to six strings
    // and each held to -1..24, giving {24, -1, 3, 24, 24, 0}. With two measures, insert location
    // 99 becomes 2 and -7 becomes -1. A loop of 5..9 becomes 1..1, the last measure index, and
    // stays enabled.
    const std::vector<Case> cases{
        {"tempo NaN", [](auto& d) { d.bpm = std::nan(""); },
         [](const auto& t) { EXPECT_EQ(t.timeline->bpm.get(), 120.0); }},
        {"tempo 0", [](auto& d) { d.bpm = 0; }, [](const auto& t) { EXPECT_EQ(t.timeline->bpm.get(), 120.0); }},
        {"tempo negative", [](auto& d) { d.bpm = -60; },
         [](const auto& t) { EXPECT_EQ(t.timeline->bpm.get(), 120.0); }},
        {"tempo infinite", [](auto& d) { d.bpm = HUGE_VAL; },
         [](const auto& t) { EXPECT_EQ(t.timeline->bpm.get(), 120.0); }},
        {"tempo kept", [](auto& d) { d.bpm = 300; }, [](const auto& t) { EXPECT_EQ(t.timeline->bpm.get(), 300.0); }},
        {"volume NaN", [](auto& d) { d.masterVolume = std::nanf(""); },
         [](const auto& t) { EXPECT_EQ(t.midi->masterVolume.get(), 0.8f); }},
        {"short frets", [](auto& d) { d.fretboardFrets = {5}; },
         [](const auto& t) { EXPECT_EQ(t.fretboard->frets.get(), (std::vector<int>{5, -1, -1, -1, -1, -1})); }},
        {"long wild frets", [](auto& d) { d.fretboardFrets = {99, -9, 3, 24, 25, 0, 7, 7}; },
         [](const auto& t) { EXPECT_EQ(t.fretboard->frets.get(), (std::vector<int>{24, -1, 3, 24, 24, 0})); }},
        {"insert beyond", [](auto& d) { d.selectedInsertLocation = 99; },
         [](const auto& t) { EXPECT_EQ(t.timeline->selectedInsertLocation.get(), 2); }},
        {"insert below", [](auto& d) { d.selectedInsertLocation = -7; },
         [](const auto& t) { EXPECT_EQ(t.timeline->selectedInsertLocation.get(), -1); }},
        {"two tracks", [](auto& d) { d.tracks.erase(d.tracks.begin() + 2, d.tracks.end()); },
         [](const auto& t) {
             // A document with fewer than four tracks is filled up to four from the defaults: the
             // third track gets its default name and the fourth uses channel 10.
             const auto& tracks = t.timeline->tracks.get();
             ASSERT_EQ(tracks.size(), 4u);
             EXPECT_EQ(tracks[2].name, "リズム和音");
             EXPECT_EQ(tracks[3].channel, 10);
         }},
        {"no tracks", [](auto& d) { d.tracks.clear(); },
         [](const auto& t) { EXPECT_EQ(t.timeline->tracks.get().size(), 4u); }},
        {"legacy three tracks", [](auto& d) { d.tracks.pop_back(); d.tracks[2].name = "リズムトラック"; },
         [](const auto& t) {
             // A three-track document whose third track bears the older name gets the current
             // third-track name, plus a fourth percussion track with its default port, instrument
             // and colour.
             const auto& tracks = t.timeline->tracks.get();
             ASSERT_EQ(tracks.size(), 4u);
             EXPECT_EQ(tracks[2].name, "リズム和音");
             EXPECT_EQ(tracks[3].name, "パーカッション");
             EXPECT_EQ(tracks[3].midiPort, 3);
             EXPECT_EQ(tracks[3].internalInstrument, InternalInstrument::pandeiro);
             EXPECT_EQ(tracks[3].colorHex, "#BF5AF2");
         }},
        {"five tracks kept", [](auto& d) { d.tracks.push_back(defaultTrack(1)); },
         [](const auto& t) { EXPECT_EQ(t.timeline->tracks.get().size(), 5u); }},
        {"loop beyond the song", [](auto& d) { d.loopStartMeasure = 5; d.loopEndMeasure = 9; d.isSectionLoopEnabled = true; },
         [](const auto& t) {
             EXPECT_EQ(t.timeline->loopStartMeasure.get(), 1);
             EXPECT_EQ(t.timeline->loopEndMeasure.get(), 1);
             EXPECT_TRUE(t.timeline->isSectionLoopEnabled.get());
         }},
    };
    // The same models take every case in turn, so each check also shows that the previous case's
    // values were replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectDocument d;
        d.projectName = "Safe";
        d.tracks = defaultTracks();
        // The apply treats the first measure's chord name as unnamed and replaces it with the fret
        // spelling, while the second measure keeps "C". Both measures have five notes for six
        // frets, because the low string is not played.
        d.blocks.push_back(measure("和音", {-1, 3, 2, 0, 1, 0}, {48, 52, 55, 60, 64}));
        d.blocks.push_back(measure("C", {-1, 3, 2, 0, 1, 0}, {48, 52, 55, 60, 64}));
        c.spoil(d);
        pm().applyDocument(d, *timeline, *fretboard, *midi);
        // isApplyingDocument is set only while the apply runs and is false again once it returns.
        EXPECT_FALSE(pm().isApplyingDocument);
        c.check(*this);
        // Unnamed chords are named by their frets; named ones keep their names.
        EXPECT_EQ(timeline->blocks.get()[0].chordName, "x-3-2-0-1-0");
        EXPECT_EQ(timeline->blocks.get()[1].chordName, "C");
        // The apply gives the second measure a display pitch of 56, though the document set none.
        EXPECT_EQ(timeline->blocks.get()[1].guitar2DisplayPitch, 56);
        EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト「Safe」を開きました");
    }
}

// Makes a document with the default tracks and an instrument without a saved state on each listed
// track. Each instrument is named after the project and the track index, and the index is also its
// second descriptor field, so a load shows which document and which track asked for it, for
// example "New2".
ProjectDocument documentWithInstruments(const std::string& name, std::vector<int> trackIndices)
{
    ProjectDocument d;
    d.projectName = name;
    d.tracks = defaultTracks();
    for (int i : trackIndices)
        d.tracks[static_cast<std::size_t>(i)].auPluginConfig =
            TrackAUPluginConfig(instrument(name + std::to_string(i), static_cast<std::uint32_t>(i)));
    return d;
}

TEST_F(ProjectDocumentModelTest, RestoreChainLoadsOneInstrumentAfterAnotherAndReportsEach)
{
    // Only tracks 1 and 3 have instruments. The apply therefore unloads the instruments on tracks
    // 0 and 2, which have none in the document, and then starts the chain, whose first load is
    // requested at once.
    pm().applyDocument(documentWithInstruments("A", {1, 3}), *timeline, *fretboard, *midi);
    EXPECT_TRUE(pm().isRestoringProjectAUs);
    EXPECT_EQ(host.unloads, (std::vector<int>{0, 2}));
    EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト「A」を開きました");
    ASSERT_EQ(host.loads.size(), 1u);
    host.complete(0);
    // Each finished load is reported on the status line, replacing the message that the project
    // was opened.
    EXPECT_EQ(timeline->statusMessage.get(), "LV2音源「A1」を読み込みました");
    EXPECT_EQ(host.loads.size(), 1u); // the next load waits 0.05 s
    waitMs(120);
    ASSERT_EQ(host.loads.size(), 2u);
    // A failed load's message is shown as given. The chain counts as running until the pause after
    // the last load has passed.
    host.loads[1].completion(false, "LV2音源「A3」の読込に失敗しました: x");
    EXPECT_EQ(timeline->statusMessage.get(), "LV2音源「A3」の読込に失敗しました: x");
    EXPECT_TRUE(pm().isRestoringProjectAUs);
    waitMs(120);
    EXPECT_FALSE(pm().isRestoringProjectAUs);
}

TEST_F(ProjectDocumentModelTest, ANewApplyEndsTheEarlierChainAndItsLateReportsAreIgnored)
{
    pm().applyDocument(documentWithInstruments("Old", {0, 1}), *timeline, *fretboard, *midi);
    ASSERT_EQ(host.loads.size(), 1u);
    // The second apply starts a new chain at once, so the second request is for New2. From then
    // on, completions of the earlier chain's load neither change the status line nor advance that
    // chain, even when one is called twice.
    pm().applyDocument(documentWithInstruments("New", {2}), *timeline, *fretboard, *midi);
    ASSERT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(host.loads[1].descriptor.name, "New2");
    host.loads[0].completion(true, "late");
    host.loads[0].completion(true, "twice");
    EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト「New」を開きました");
    waitMs(120);
    EXPECT_EQ(host.loads.size(), 2u); // the old chain never asks for Old1
    host.complete(1);
    waitMs(120);
    EXPECT_FALSE(pm().isRestoringProjectAUs);

    // A new project ends a running chain too.
    pm().applyDocument(documentWithInstruments("Third", {0}), *timeline, *fretboard, *midi);
    EXPECT_TRUE(pm().isRestoringProjectAUs);
    // A chain still waiting on its first load ends as soon as newProject runs.
    pm().newProject(*timeline, *fretboard, *midi);
    EXPECT_FALSE(pm().isRestoringProjectAUs);
}

TEST_F(ProjectDocumentModelTest, ALoadThatNeverReportsEndsByTimeoutAndTheFlagIsCleared)
{
    // The timeout is shortened so that a load that never completes ends within the test. The
    // normal value is put back at the end so later tests see it as before.
    pm().instrumentLoadTimeout = std::chrono::milliseconds(100);
    pm().applyDocument(documentWithInstruments("Slow", {0, 3}), *timeline, *fretboard, *midi);
    ASSERT_EQ(host.loads.size(), 1u);
    // 180 ms covers the 100 ms timeout plus the pause before the next load. The status line names
    // the timed-out instrument.
    waitMs(180);
    ASSERT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(timeline->statusMessage.get(), "LV2音源「Slow0」の読込が時間内に終わらなかったため、次へ進みます");
    // A completion that arrives after its timeout is ignored: its message never reaches the status
    // line.
    host.loads[0].completion(true, "too late");
    EXPECT_EQ(timeline->statusMessage.get().find("too late"), std::string::npos);
    // Waits out the second load's timeout and the pause after it, after which the chain has ended
    // without any completion at all.
    waitMs(250);
    EXPECT_FALSE(pm().isRestoringProjectAUs);
    pm().instrumentLoadTimeout = std::chrono::milliseconds(30000);
}

} // namespace
} // namespace quillaro::testing
