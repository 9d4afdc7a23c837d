// A new project edited at random through the model's operations, as the
// window makes them, saved to a project file and opened into new models:
// everything the file holds comes back. Only the changes that opening makes
// on purpose may differ, each listed below by name.

#include "ProjectTestSupport.h"

#include "core/FretboardTheory.h"
#include "core/RhythmStyle.h"
#include "core/StepGridEdits.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <random>

namespace quillaro::testing {
namespace {

// Uniform choices from a fixed generator. The mapping is our own, so a seed
// makes the same edits with every standard library.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}

    // The span counts both ends, so `between(1, 6)` has span 6 and returns `1 + engine() % 6`, a
    // value from 1 to 6. `lowest` must not exceed `highest`.
    std::int64_t between(std::int64_t lowest, std::int64_t highest)
    {
        const auto span = static_cast<std::uint64_t>(highest - lowest) + 1;
        return lowest + static_cast<std::int64_t>(static_cast<std::uint64_t>(engine_()) % span);
    }
    // True with a chance of one in n. For example, `oneIn(2)` is a coin toss.
    bool oneIn(std::int64_t n) { return between(1, n) == 1; }
    template <class T>
    const T& pick(const std::vector<T>& items)
    {
        // An index from 0 to size − 1. The list must not be empty.
        return items[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(items.size()) - 1))];
    }

private:
    // `std::mt19937` produces the same number sequence for a given seed in every standard library.
    std::mt19937 engine_;
};

// A sign is always shown, so 2 reads "+2", 0 reads "+0" and −1 reads "-1". This keeps the logged
// shifts readable.
std::string signedText(std::int64_t n)
{
    return (n >= 0 ? "+" : "") + std::to_string(n);
}

// The models being edited and the dice.
struct Session {
    TimelineModel& timeline;
    FretboardModel& fretboard;
    Dice dice;

    // Read from the model on each call, so every edit sees the measures left by the edits before
    // it.
    const MeasureList& measures() const { return timeline.blocks.get(); }
    std::int64_t count() const { return static_cast<std::int64_t>(measures().size()); }
    // Half of the edits go to the first three measures, as a user works on a
    // few measures at a time: notes pile up there.
    std::int64_t anyMeasure()
    {
        const std::int64_t last = std::max<std::int64_t>(count() - 1, 0);
        // With 10 measures, half the time the index is drawn from 0 to 2 and otherwise from 0 to
        // 9. With no measures, 0 is returned.
        return dice.between(0, dice.oneIn(2) ? std::min<std::int64_t>(last, 2) : last);
    }
    const MeasureBlock& measure(std::int64_t index) const { return measures()[static_cast<std::size_t>(index)]; }
    // The label used for a measure in the edit log, for example "m3".
    std::string m(std::int64_t index) const { return "m" + std::to_string(index); }

    const ChordPreset& anyPreset() { return dice.pick(FretboardTheory::presets()); }
    std::int64_t anyGridSize()
    {
        static const std::vector<std::int64_t> choices{4, 5, 6, 8, 10, 12, 15, 16, 20};
        return dice.pick(choices);
    }
    // Draws from 0 to the number of tracks minus one, so at least one track must exist.
    std::int64_t anyTrackIndex() { return dice.between(0, static_cast<std::int64_t>(timeline.tracks.get().size()) - 1); }

    // A note of the list (its id and "s<step>/r<row>"), or nothing when empty.
    template <class Note>
    std::optional<std::pair<Uuid, std::string>> oneOf(const std::vector<Note>& notes)
    {
        if (notes.empty())
            return std::nullopt;
        const Note& n = dice.pick(notes);
        return std::make_pair(n.id, describe(n));
    }
    // Some notes of the list, each taken with even odds (a selection).
    template <class Note>
    std::set<Uuid> someOf(const std::vector<Note>& notes, std::string& text)
    {
        // Each note is skipped when `oneIn(2)` comes up, so any subset, including none, can be
        // chosen. The text lists the chosen notes space-separated, for example "{s0/r1 s3/r2}".
        std::set<Uuid> ids;
        text = "{";
        for (const Note& n : notes) {
            if (dice.oneIn(2))
                continue;
            ids.insert(n.id);
            text += (ids.size() > 1 ? " " : "") + describe(n);
        }
        text += "}";
        return ids;
    }
    template <class Note>
    static std::string describe(const Note& n)
    {
        // Rows come from `stepgrid::rowOf`, so melody and role-grid notes are described the same
        // way.
        return "s" + std::to_string(n.stepIndex) + "/r" + std::to_string(stepgrid::rowOf(n));
    }
};

struct Edit {
    std::string name;
    // Relative likelihood: an edit of weight 8 is drawn twice as often as one of weight 4.
    int weight;
    // Makes the edit and returns its arguments as text.
    std::function<std::string(Session&)> run;
};

// An edit of one measure that takes nothing else.
Edit onAnyMeasure(std::string name, int weight, void (TimelineModel::*call)(std::int64_t))
{
    // Wraps a member function that takes only a measure index. It draws the index, applies the
    // edit and logs the measure.
    return {std::move(name), weight, [call](Session& s) {
                const auto i = s.anyMeasure();
                (s.timeline.*call)(i);
                return s.m(i);
            }};
}

// The operations of a step grid whose rows are roles: the rhythm guitar's
// and the percussion's take the same edits.
template <class Note, class Role>
struct RoleGrid {
    // The prefix of every edit name this grid adds, for example "percussion toggle".
    const char* part;
    // How many rows the grid has. `roleOfRow` maps a row from 0 to `rows` − 1 to its role.
    std::int64_t rows;
    Role (*roleOfRow)(std::int64_t);
    // Pointers to the block's note list and step count, so one set of edits reads either grid.
    std::vector<Note> MeasureBlock::*notes;
    std::int64_t MeasureBlock::*steps;
    // The model operations for this grid, called through member pointers so both grids share the
    // edit code below.
    void (TimelineModel::*toggle)(std::int64_t, Role, std::int64_t);
    void (TimelineModel::*setLength)(std::int64_t, const Uuid&, std::int64_t);
    void (TimelineModel::*moveOne)(std::int64_t, const Uuid&, std::int64_t, Role);
    std::vector<Role> (TimelineModel::*moveGroup)(std::int64_t, const std::set<Uuid>&, std::int64_t, std::int64_t);
    void (TimelineModel::*remove)(std::int64_t, const std::set<Uuid>&);
    void (TimelineModel::*setSteps)(std::int64_t, std::int64_t);
    void (TimelineModel::*copy)(std::int64_t, const std::set<Uuid>&);
    void (TimelineModel::*paste)(std::int64_t, std::optional<Role>, std::optional<std::int64_t>, bool);
};

template <class Note, class Role>
void appendGridEdits(std::vector<Edit>& table, const RoleGrid<Note, Role>& g)
{
    const std::string part = g.part;
    // Captures `part` by reference, but is only called while the list below is built, while `part`
    // still exists.
    const auto name = [&](const char* what) { return part + " " + what; };
    // These helpers and `g` are captured by value, because the edits are kept in a static table
    // long after this function returns.
    const auto notes = [g](Session& s, std::int64_t i) -> const std::vector<Note>& { return s.measure(i).*g.notes; };
    const auto steps = [g](Session& s, std::int64_t i) { return s.measure(i).*g.steps; };
    const auto cell = [g](std::int64_t step, Role role) {
        // The role is logged by its numeric value, so a cell reads like "s4/r2".
        return "s" + std::to_string(step) + "/r" + std::to_string(static_cast<int>(role));
    };
    const auto anyRole = [g](Session& s) { return g.roleOfRow(s.dice.between(0, g.rows - 1)); };
    table.insert(table.end(), {
        {name("toggle"), 8, [=](Session& s) {
             const auto i = s.anyMeasure();
             const Role role = anyRole(s);
             // Any step of the measure's current grid, from 0 to the step count minus one.
             const auto step = s.dice.between(0, steps(s, i) - 1);
             (s.timeline.*g.toggle)(i, role, step);
             return s.m(i) + ", " + cell(step, role);
         }},
        {name("length"), 2, [=](Session& s) {
             const auto i = s.anyMeasure();
             // With no notes in the measure nothing is changed, but the edit is still logged with
             // "none".
             const auto note = s.oneOf(notes(s, i));
             const auto length = s.dice.between(1, 6);
             if (note)
                 (s.timeline.*g.setLength)(i, note->first, length);
             return s.m(i) + ", " + (note ? note->second : "none") + ", " + std::to_string(length) + " steps";
         }},
        {name("move one"), 2, [=](Session& s) {
             const auto i = s.anyMeasure();
             const auto note = s.oneOf(notes(s, i));
             const auto step = s.dice.between(0, steps(s, i) - 1);
             const Role role = anyRole(s);
             if (note)
                 (s.timeline.*g.moveOne)(i, note->first, step, role);
             return s.m(i) + ", " + (note ? note->second : "none") + " to " + cell(step, role);
         }},
        {name("move group"), 4, [=](Session& s) {
             const auto i = s.anyMeasure();
             std::string text;
             const auto ids = s.someOf(notes(s, i), text);
             // Both shifts range from −2 to +2 and can be zero. The selection may also be empty.
             const auto dSteps = s.dice.between(-2, 2);
             const auto dRows = s.dice.between(-2, 2);
             (s.timeline.*g.moveGroup)(i, ids, dSteps, dRows);
             return s.m(i) + ", " + text + ", steps " + signedText(dSteps) + ", rows " + signedText(dRows);
         }},
        {name("remove"), 1, [=](Session& s) {
             const auto i = s.anyMeasure();
             std::string text;
             const auto ids = s.someOf(notes(s, i), text);
             (s.timeline.*g.remove)(i, ids);
             return s.m(i) + ", " + text;
         }},
        {name("grid size"), 3, [=](Session& s) {
             const auto i = s.anyMeasure();
             const auto size = s.anyGridSize();
             (s.timeline.*g.setSteps)(i, size);
             return s.m(i) + ", " + std::to_string(size);
         }},
        {name("grid size of every measure"), 1, [=](Session& s) {
             const auto size = s.anyGridSize();
             for (std::int64_t i = 0; i < s.count(); ++i)
                 (s.timeline.*g.setSteps)(i, size);
             return std::to_string(size);
         }},
        {name("copy and paste"), 3, [=](Session& s) {
             const auto from = s.anyMeasure();
             std::string text;
             (s.timeline.*g.copy)(from, s.someOf(notes(s, from), text));
             const auto to = s.anyMeasure();
             const Role role = anyRole(s);
             const auto step = s.dice.between(0, steps(s, to) - 1);
             const bool keep = s.dice.oneIn(2);
             (s.timeline.*g.paste)(to, role, step, keep);
             return s.m(from) + " " + text + " to " + s.m(to) + " at " + cell(step, role)
                    + (keep ? ", original position" : "");
         }},
    });
}

// The edits of the window: measure cells, the fretboard, the track headers,
// the transport, the pattern menus and the history, with their likelihoods.
std::vector<Edit> makeEdits()
{
    std::vector<Edit> table{
        // ---- Chords, frets, base fret ----
        {"setMeasureChord", 4, [](Session& s) {
             const auto i = s.anyMeasure();
             const ChordPreset& p = s.anyPreset();
             s.timeline.setMeasureChord(i, p.name, p.frets);
             return s.m(i) + ", " + p.name;
         }},
        {"setMeasureFret", 4, [](Session& s) {
             const auto i = s.anyMeasure();
             const int string = static_cast<int>(s.dice.between(0, 5));
             // Fret values range from −1 to 12.
             const int fret = static_cast<int>(s.dice.between(-1, 12));
             s.timeline.setMeasureFret(i, string, fret);
             return s.m(i) + ", string " + std::to_string(string) + ", fret " + std::to_string(fret);
         }},
        {"toggleMeasureStringMute", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             const int string = static_cast<int>(s.dice.between(0, 5));
             s.timeline.toggleMeasureStringMute(i, string);
             return s.m(i) + ", string " + std::to_string(string);
         }},
        {"moveMeasureGuitarFrets", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             std::set<int> strings;
             std::string text;
             // Each of the six strings joins the selection with even odds. The text lists their
             // digits, for example "035".
             for (int k = 0; k < 6; ++k)
                 if (s.dice.oneIn(2)) {
                     strings.insert(k);
                     text += std::to_string(k);
                 }
             const int frets = static_cast<int>(s.dice.between(-2, 2));
             const int across = static_cast<int>(s.dice.between(-1, 1));
             s.timeline.moveMeasureGuitarFrets(i, strings, frets, across);
             return s.m(i) + ", strings {" + text + "}, frets " + signedText(frets) + ", strings " + signedText(across);
         }},
        {"setMeasureBaseFret", 3, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto base = s.dice.between(1, 12);
             s.timeline.setMeasureBaseFret(i, base);
             return s.m(i) + ", " + std::to_string(base);
         }},
        {"insertChordBlock from the fretboard", 2, [](Session& s) {
             const ChordPreset& p = s.anyPreset();
             s.fretboard.applyPreset(p);
             const int string = static_cast<int>(s.dice.between(0, 5));
             // The fretboard is changed after the preset, so the inserted chord may differ from
             // every preset.
             const int fret = static_cast<int>(s.dice.between(-1, 7));
             s.fretboard.setFret(string, fret);
             // The index runs to `count()` inclusive, so the block can also be inserted after the
             // last measure.
             const auto at = s.dice.between(0, s.count());
             s.timeline.insertChordBlock(s.fretboard.chordName(), s.fretboard.frets.get(), s.fretboard.activeNotes(), at,
                                         true);
             return "at " + std::to_string(at) + ", " + p.name + " with string " + std::to_string(string) + " at fret "
                    + std::to_string(fret);
         }},
        {"setTrackChord", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto track = s.anyTrackIndex();
             const ChordPreset& p = s.anyPreset();
             // The model takes a track by id, so the drawn index is looked up in the current track
             // list.
             s.timeline.setTrackChord(s.timeline.tracks.get()[static_cast<std::size_t>(track)].id, i, p.name, p.frets);
             return s.m(i) + ", track " + std::to_string(track) + ", " + p.name;
         }},
        {"clearTrackInMeasure", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto track = s.anyTrackIndex();
             s.timeline.clearTrackInMeasure(s.timeline.tracks.get()[static_cast<std::size_t>(track)].id, i);
             return s.m(i) + ", track " + std::to_string(track);
         }},
        {"restoreTrackFromRest", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto track = s.anyTrackIndex();
             s.timeline.restoreTrackFromRest(s.timeline.tracks.get()[static_cast<std::size_t>(track)].id, i);
             return s.m(i) + ", track " + std::to_string(track);
         }},

        // ---- Melody ----
        {"toggleGuitar2Note", 8, [](Session& s) {
             const auto i = s.anyMeasure();
             // The step comes from this measure's melody grid, and the pitch from 52 to 76.
             const auto step = s.dice.between(0, s.measure(i).guitar2Subdivisions - 1);
             const auto pitch = static_cast<std::uint8_t>(s.dice.between(52, 76));
             s.timeline.toggleGuitar2Note(i, step, pitch);
             return s.m(i) + ", s" + std::to_string(step) + ", p" + std::to_string(pitch);
         }},
        {"updateGuitar2NoteDuration", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto note = s.oneOf(s.measure(i).guitar2Notes);
             const auto length = s.dice.between(1, 8);
             if (note)
                 s.timeline.updateGuitar2NoteDuration(i, note->first, length);
             return s.m(i) + ", " + (note ? note->second : "none") + ", " + std::to_string(length) + " steps";
         }},
        {"moveGuitar2Note", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto note = s.oneOf(s.measure(i).guitar2Notes);
             const auto step = s.dice.between(0, s.measure(i).guitar2Subdivisions - 1);
             const auto pitch = static_cast<std::uint8_t>(s.dice.between(52, 76));
             if (note)
                 s.timeline.moveGuitar2Note(i, note->first, step, pitch);
             return s.m(i) + ", " + (note ? note->second : "none") + " to s" + std::to_string(step) + "/p"
                    + std::to_string(pitch);
         }},
        {"moveGuitar2Notes", 3, [](Session& s) {
             const auto i = s.anyMeasure();
             std::string text;
             const auto ids = s.someOf(s.measure(i).guitar2Notes, text);
             const auto steps = s.dice.between(-3, 3);
             const auto pitches = s.dice.between(-4, 4);
             s.timeline.moveGuitar2Notes(i, ids, steps, pitches);
             return s.m(i) + ", " + text + ", steps " + signedText(steps) + ", pitch " + signedText(pitches);
         }},
        {"removeGuitar2Notes", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             std::string text;
             const auto ids = s.someOf(s.measure(i).guitar2Notes, text);
             s.timeline.removeGuitar2Notes(i, ids);
             return s.m(i) + ", " + text;
         }},
        {"setGuitar2Subdivisions", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto steps = s.anyGridSize();
             s.timeline.setGuitar2Subdivisions(i, steps);
             return s.m(i) + ", " + std::to_string(steps);
         }},
        {"setGuitar2Subdivisions of every measure", 1, [](Session& s) {
             const auto steps = s.anyGridSize();
             for (std::int64_t i = 0; i < s.count(); ++i)
                 s.timeline.setGuitar2Subdivisions(i, steps);
             return std::to_string(steps);
         }},
        {"shiftMeasureDisplayPitch", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             // One octave up or down with even odds.
             const auto octaves = s.dice.oneIn(2) ? 1 : -1;
             s.timeline.shiftMeasureDisplayPitch(i, octaves);
             return s.m(i) + ", " + signedText(octaves);
         }},

        // ---- Rhythm guitar ----
        {"toggleRhythmBassStep", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto step = s.dice.between(0, s.measure(i).rhythmSubdivisions - 1);
             s.timeline.toggleRhythmBassStep(i, step);
             return s.m(i) + ", s" + std::to_string(step);
         }},
        {"toggleRhythmChordStep", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto step = s.dice.between(0, s.measure(i).rhythmSubdivisions - 1);
             s.timeline.toggleRhythmChordStep(i, step);
             return s.m(i) + ", s" + std::to_string(step);
         }},

        // ---- Percussion ----
        {"setMeasurePercussionInstrument", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const InternalInstrument kit = s.dice.pick(std::vector<InternalInstrument>(
                 kPercussionInternalInstruments.begin(), kPercussionInternalInstruments.end()));
             s.timeline.setMeasurePercussionInstrument(i, kit);
             return s.m(i) + ", " + std::string(storedText(kit));
         }},

        // ---- Copy and paste ----
        {"copy and pasteGuitar2Notes", 2, [](Session& s) {
             const auto from = s.anyMeasure();
             std::string text;
             s.timeline.copyGuitar2Notes(from, s.someOf(s.measure(from).guitar2Notes, text));
             const auto to = s.anyMeasure();
             const auto step = s.dice.between(0, s.measure(to).guitar2Subdivisions - 1);
             const bool keep = s.dice.oneIn(2);
             // The paste passes no pitch, unlike the role grids' paste, which passes a role.
             s.timeline.pasteGuitar2Notes(to, step, std::nullopt, keep);
             return s.m(from) + " " + text + " to " + s.m(to) + " at s" + std::to_string(step)
                    + (keep ? ", original position" : "");
         }},
        {"copyMeasure and paste", 2, [](Session& s) {
             const auto from = s.anyMeasure();
             s.timeline.copyMeasure(from);
             const auto to = s.anyMeasure();
             // Inserting is only chosen below 16 measures. Otherwise the paste overwrites, so this
             // edit never grows the song past 16 measures.
             const bool inserting = s.dice.oneIn(2) && s.count() < 16;
             if (inserting)
                 s.timeline.pasteMeasureInserting(to);
             else
                 s.timeline.pasteMeasureOverwriting(to);
             return s.m(from) + (inserting ? " inserted at " : " over ") + s.m(to);
         }},

        // ---- Measures ----
        {"insertEmptyMeasure", 2, [](Session& s) {
             // Insertions and duplicates stop at 16 measures, which keeps documents small and
             // saves fast.
             if (s.count() >= 16)
                 return std::string("skipped: 16 measures");
             const auto at = s.dice.between(0, s.count());
             const ChordPreset& p = s.anyPreset();
             s.timeline.insertEmptyMeasure(at, p.name);
             return "at " + std::to_string(at) + ", " + p.name;
         }},
        {"duplicateMeasure", 2, [](Session& s) {
             if (s.count() >= 16)
                 return std::string("skipped: 16 measures");
             const auto i = s.anyMeasure();
             s.timeline.duplicateMeasure(i);
             return s.m(i);
         }},
        {"splitMeasure", 1, [](Session& s) {
             // Splitting into up to 5 adds up to 4 measures. Stopping at 12 keeps the result at
             // most 15, since 11 + 4 = 15.
             if (s.count() >= 12)
                 return std::string("skipped: 12 measures");
             const auto i = s.anyMeasure();
             const auto into = s.dice.between(2, 5);
             s.timeline.splitMeasure(i, into);
             return s.m(i) + ", into " + std::to_string(into);
         }},
        {"setMeasureLengthDivisor", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             const auto divisor = s.dice.between(1, 5);
             s.timeline.setMeasureLengthDivisor(i, divisor);
             return s.m(i) + ", 1/" + std::to_string(divisor);
         }},
        {"removeBlock", 3, [](Session& s) {
             // At least two measures stay. The other edits index measures and the note-bound tests
             // also use measure 1.
             if (s.count() <= 2)
                 return std::string("skipped: 2 measures");
             const auto i = s.anyMeasure();
             s.timeline.removeBlock(i);
             return s.m(i);
         }},
        {"toggleMeasureTrackMute", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             // Only track indices 1 to 3 are drawn here.
             const auto track = s.dice.between(1, 3);
             s.timeline.toggleMeasureTrackMute(i, track);
             return s.m(i) + ", track " + std::to_string(track);
         }},

        // ---- Track headers ----
        {"track header", 2, [](Session& s) {
             const auto t = static_cast<std::size_t>(s.anyTrackIndex());
             // The value 0 to 3 picks which field changes, and also indexes `fields` for the log.
             const auto what = s.dice.between(0, 3);
             const auto channel = static_cast<std::uint8_t>(s.dice.between(1, 16));
             const auto port = s.dice.between(1, 3);
             const float volume = static_cast<float>(s.dice.between(0, 100)) / 100.0f;
             // Changed through `mutate` on the track list directly rather than through a model
             // operation.
             s.timeline.tracks.mutate([&](std::vector<Track>& list) {
                 Track& track = list[t];
                 if (what == 0)
                     track.isMuted = !track.isMuted;
                 else if (what == 1)
                     track.channel = channel;
                 else if (what == 2)
                     track.midiPort = port;
                 else
                     track.internalVolume = volume;
             });
             static const char* const fields[] = {"mute toggled", "channel ", "port ", "volume "};
             const std::string value = what == 1   ? std::to_string(channel)
                                       : what == 2 ? std::to_string(port)
                                       : what == 3 ? std::to_string(volume)
                                                   : "";
             return "track " + std::to_string(t) + ", " + fields[what] + value;
         }},
        {"track instrument", 1, [](Session& s) {
             if (s.dice.oneIn(2)) {
                 const InternalInstrument kit = s.dice.pick(std::vector<InternalInstrument>(
                     kPercussionInternalInstruments.begin(), kPercussionInternalInstruments.end()));
                 s.timeline.setAllMeasuresPercussionInstrument(kit);
                 return "percussion track, " + std::string(storedText(kit));
             }
             // Only tracks 0 to 2 get a melodic instrument. The other branch sets the percussion
             // kit for every measure.
             const auto t = static_cast<std::size_t>(s.dice.between(0, 2));
             const InternalInstrument sound = s.dice.pick(std::vector<InternalInstrument>(
                 kMelodicInternalInstruments.begin(), kMelodicInternalInstruments.end()));
             s.timeline.tracks.mutate([&](std::vector<Track>& list) { list[t].internalInstrument = sound; });
             return "track " + std::to_string(t) + ", " + std::string(storedText(sound));
         }},
        {"applyGuitar1RhythmStyle", 1, [](Session& s) {
             const RhythmStyle style =
                 s.dice.pick(std::vector<RhythmStyle>(kAllRhythmStyles.begin(), kAllRhythmStyles.end()));
             s.timeline.applyGuitar1RhythmStyle(style);
             return std::string(storedText(style));
         }},

        // ---- Section loop, insert location, tempo ----
        {"setLoopRange", 2, [](Session& s) {
             const auto a = s.anyMeasure();
             const auto b = s.anyMeasure();
             // Ordered so the start never comes after the end.
             s.timeline.setLoopRange(std::min(a, b), std::max(a, b));
             return s.m(std::min(a, b)) + " to " + s.m(std::max(a, b));
         }},
        onAnyMeasure("setLoopEndMeasureIndex", 1, &TimelineModel::setLoopEndMeasureIndex),
        onAnyMeasure("setLoopStartMeasureIndex", 1, &TimelineModel::setLoopStartMeasureIndex),
        {"clearSectionLoop", 1, [](Session& s) {
             s.timeline.clearSectionLoop();
             return std::string();
         }},
        {"loop button", 1, [](Session& s) {
             s.timeline.isLooping.set(!s.timeline.isLooping.get());
             return std::string(s.timeline.isLooping.get() ? "on" : "off");
         }},
        {"selectedInsertLocation", 1, [](Session& s) {
             // From −1 to the last index. The opening change for the insert location covers values
             // that become out of range after later measure removals.
             const auto at = s.dice.between(-1, s.count() - 1);
             s.timeline.selectedInsertLocation.set(at);
             return std::to_string(at);
         }},
        {"tempo", 2, [](Session& s) {
             // Half-steps from 40.0 to 260.0. For example, a draw of 121 gives 60.5.
             const double bpm = static_cast<double>(s.dice.between(80, 520)) / 2;
             s.timeline.bpm.set(bpm);
             return std::to_string(bpm);
         }},

        // ---- Pattern libraries ----
        {"saveNamedRhythmGuitarPattern", 2, [](Session& s) {
             const auto i = s.anyMeasure();
             // Only a few names are drawn, so later saves can reuse a name already in the library.
             const std::string name = "Rhythm " + std::to_string(s.dice.between(1, 4));
             s.timeline.saveNamedRhythmGuitarPattern(name, i);
             return s.m(i) + ", " + name;
         }},
        {"applyNamedRhythmGuitarPattern", 2, [](Session& s) {
             const auto& library = s.timeline.savedRhythmGuitarPatterns.get();
             if (library.empty())
                 return std::string("skipped: empty library");
             // Taken by value, so the argument does not refer into the library the call may
             // change.
             const SavedRhythmGuitarPattern pattern = s.dice.pick(library);
             // One time in five the pattern goes to all measures, signalled by passing no index.
             const bool all = s.dice.oneIn(5);
             const auto i = s.anyMeasure();
             s.timeline.applyNamedRhythmGuitarPattern(pattern, all ? std::nullopt : std::optional(i));
             return pattern.name + " to " + (all ? "all" : s.m(i));
         }},
        onAnyMeasure("applyMeasurePatternToAllMeasures", 1, &TimelineModel::applyMeasurePatternToAllMeasures),
        onAnyMeasure("setMeasurePatternAsDefault", 1, &TimelineModel::setMeasurePatternAsDefault),
        {"saveNamedMelodyPattern", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const std::string name = "Melody " + std::to_string(s.dice.between(1, 3));
             s.timeline.saveNamedMelodyPattern(name, i);
             return s.m(i) + ", " + name;
         }},
        {"applyNamedMelodyPattern", 1, [](Session& s) {
             const auto& library = s.timeline.savedMelodyPatterns.get();
             if (library.empty())
                 return std::string("skipped: empty library");
             const SavedMelodyPattern pattern = s.dice.pick(library);
             const auto i = s.anyMeasure();
             s.timeline.applyNamedMelodyPattern(pattern, i);
             return pattern.name + " to " + s.m(i);
         }},
        onAnyMeasure("setMeasurePercussionPatternAsDefault", 1, &TimelineModel::setMeasurePercussionPatternAsDefault),
        {"applyNamedPercussionPattern", 2, [](Session& s) {
             // No empty check here, unlike the rhythm and melody libraries, so the percussion
             // library must hold at least one pattern.
             const SavedPercussionPattern pattern = s.dice.pick(s.timeline.savedPercussionPatterns.get());
             const auto i = s.anyMeasure();
             s.timeline.applyNamedPercussionPattern(pattern, i);
             return pattern.name + " to " + s.m(i);
         }},
        onAnyMeasure("applyMeasurePercussionPatternToAllMeasures", 1, &TimelineModel::applyMeasurePercussionPatternToAllMeasures),
        {"saveCustomRhythmPattern", 1, [](Session& s) {
             const auto i = s.anyMeasure();
             const MeasureBlock& b = s.measure(i);
             const std::string name = "Steps " + std::to_string(s.dice.between(1, 3));
             // Saves the chosen measure's own subdivisions and bass and chord steps under a drawn
             // name.
             s.timeline.saveCustomRhythmPattern(name, b.rhythmSubdivisions, b.rhythmBassSteps, b.rhythmChordSteps);
             return s.m(i) + ", " + name;
         }},
        {"applyRhythmPattern", 1, [](Session& s) {
             const RhythmPattern pattern = s.dice.pick(s.timeline.allRhythmPatterns());
             const auto i = s.anyMeasure();
             s.timeline.applyRhythmPattern(pattern, i);
             return pattern.name + " to " + s.m(i);
         }},

        // ---- History ----
        {"undo", 4, [](Session& s) {
             // Undo and redo are weighted like edits, so history is exercised between ordinary
             // changes.
             s.timeline.undo();
             return std::string();
         }},
        {"redo", 2, [](Session& s) {
             s.timeline.redo();
             return std::string();
         }},
    };
    // The rhythm guitar grid has 4 rows of roles and the percussion grid 3. Both get the same
    // eight role-grid edits.
    appendGridEdits(table, RoleGrid<RhythmGuitarNote, RhythmGuitarRole>{
        "rhythm guitar", 4, stepgrid::rhythmRoleOfRow, &MeasureBlock::rhythmGuitarNotes,
        &MeasureBlock::rhythmSubdivisions, &TimelineModel::toggleRhythmGuitarNote,
        &TimelineModel::updateRhythmGuitarNoteDuration, &TimelineModel::moveRhythmGuitarNote,
        &TimelineModel::moveRhythmGuitarNotes, &TimelineModel::removeRhythmGuitarNotes,
        &TimelineModel::setRhythmSubdivisions, &TimelineModel::copyRhythmGuitarNotes,
        &TimelineModel::pasteRhythmGuitarNotes});
    appendGridEdits(table, RoleGrid<PercussionNote, PercussionRole>{
        "percussion", 3, stepgrid::percussionRoleOfRow, &MeasureBlock::percussionNotes,
        &MeasureBlock::percussionSubdivisions, &TimelineModel::togglePercussionNote,
        &TimelineModel::updatePercussionNoteDuration, &TimelineModel::movePercussionNote,
        &TimelineModel::movePercussionNotes, &TimelineModel::removePercussionNotes,
        &TimelineModel::setPercussionSubdivisions, &TimelineModel::copyPercussionNotes,
        &TimelineModel::pastePercussionNotes});
    return table;
}

const std::vector<Edit>& edits()
{
    // Built once and shared by every seed. The weighted draw depends on this order staying the
    // same.
    static const std::vector<Edit> table = makeEdits();
    return table;
}

// What opening a project changes on purpose, applied to the document the
// edited models give before it is compared with the reopened models' one.
struct OpeningChange {
    const char* name;
    // Why opening makes this change. Only `name` and `apply` are used by the comparison.
    const char* reason;
    // Edits the expected document, and where needed the reopened one. `edited` gives the model
    // operations needed to rebuild what opening rebuilds.
    std::function<void(ProjectDocument& expected, ProjectDocument& reopened, const TimelineModel& edited)> apply;
};

// A pattern without its own id and its notes' ids.
template <class Pattern>
nlohmann::json contentOf(const Pattern& pattern)
{
    // The ids are removed so two patterns compare by name and contents only.
    nlohmann::json json = pattern.toJson();
    json.erase("id");
    if (json.contains("notes"))
        for (nlohmann::json& note : json["notes"])
            note.erase("id");
    return json;
}

// Each expected pattern that came back with the same name and contents takes
// the ids it came back with.
template <class Pattern>
void takeIdsOfEqualPatterns(std::optional<std::vector<Pattern>>& expected,
                            const std::optional<std::vector<Pattern>>& reopened)
{
    // When either side has no library there is nothing to match.
    if (!expected || !reopened)
        return;
    for (Pattern& pattern : *expected)
        for (const Pattern& back : *reopened)
            if (back.name == pattern.name && contentOf(back) == contentOf(pattern)) {
                // The first reopened pattern with the same name and contents replaces the expected
                // one whole, so its new ids stop counting as differences.
                pattern = back;
                break;
            }
}

const std::vector<OpeningChange>& openingChanges()
{
    static const std::vector<OpeningChange> table{
        {"base fret repaired", "a base fret that does not suit the measure's frets reads as its lowest fretted fret",
         [](ProjectDocument& expected, ProjectDocument&, const TimelineModel&) {
             for (std::size_t i = 0; i < expected.blocks.size(); ++i) {
                 MeasureBlock& b = expected.blocks.edit(i);
                 // The expected side goes through the same repair, so a base fret that opening
                 // changes does not count as a difference.
                 b.baseFret = MeasureBlock::repairedBaseFret(b.guitarFrets, b.baseFret);
             }
         }},
        {"melody display pitch filled in", "a measure without one gets a pitch to show its melody roll at",
         [](ProjectDocument& expected, ProjectDocument& reopened, const TimelineModel&) {
             // Bounded by both lists, and only fills measures the saved document left without a
             // pitch.
             for (std::size_t i = 0; i < expected.blocks.size() && i < reopened.blocks.size(); ++i)
                 if (!expected.blocks[i].guitar2DisplayPitch)
                     expected.blocks.edit(i).guitar2DisplayPitch = reopened.blocks[i].guitar2DisplayPitch;
         }},
        {"per-track chords emptied and events generated again",
         "opening lifts every track's rest and generates each measure's events anew, each with a new id",
         [](ProjectDocument& expected, ProjectDocument& reopened, const TimelineModel& edited) {
             const auto forgetEventIds = [](MeasureBlock& b) {
                 for (auto& [track, events] : b.eventsByTrack)
                     for (NoteEvent& event : events)
                         event.id = Uuid{};
             };
             for (std::size_t i = 0; i < expected.blocks.size(); ++i) {
                 MeasureBlock& b = expected.blocks.edit(i);
                 // Per-track chords are cleared and the arrangements generated anew by the edited
                 // timeline, matching what opening does.
                 b.chordByTrack.clear();
                 edited.generateArrangements(b);
                 // Event ids are cleared on both sides, since each generation gives new ids.
                 forgetEventIds(b);
             }
             for (std::size_t i = 0; i < reopened.blocks.size(); ++i)
                 forgetEventIds(reopened.blocks.edit(i));
         }},
        {"library patterns under new ids",
         "a library the user never stored starts at launch from built-in patterns made anew, and the project's "
         "copy of the same name and contents yields to them",
         [](ProjectDocument& expected, ProjectDocument& reopened, const TimelineModel&) {
             takeIdsOfEqualPatterns(expected.savedRhythmGuitarPatterns, reopened.savedRhythmGuitarPatterns);
             takeIdsOfEqualPatterns(expected.savedPercussionPatterns, reopened.savedPercussionPatterns);
             takeIdsOfEqualPatterns(expected.savedMelodyPatterns, reopened.savedMelodyPatterns);
         }},
        {"loop end clamped", "a loop end past the last measure reads as the last measure",
         [](ProjectDocument& expected, ProjectDocument&, const TimelineModel&) {
             const auto last = std::max<std::int64_t>(static_cast<std::int64_t>(expected.blocks.size()) - 1, 0);
             // Unset values read as 0. For example, with 5 measures the last index is 4: a loop of
             // 2 to 7 becomes 2 to 4. A start past the end pulls the end up to the start.
             expected.loopEndMeasure = std::max(expected.loopStartMeasure.value_or(0),
                                                std::min(expected.loopEndMeasure.value_or(0), last));
         }},
        {"insert location clamped", "an insert location past the last measure reads as the song's end, where it adds",
         [](ProjectDocument& expected, ProjectDocument&, const TimelineModel&) {
             // Kept between −1 and the measure count. With 6 measures, 9 becomes 6.
             expected.selectedInsertLocation = std::clamp<std::int64_t>(
                 expected.selectedInsertLocation, -1, static_cast<std::int64_t>(expected.blocks.size()));
         }},
    };
    return table;
}

std::string shortText(const nlohmann::json& value)
{
    std::string text = value.dump();
    // Values longer than 300 characters are cut so one line of the report stays short.
    return text.size() > 300 ? text.substr(0, 300) + "…" : text;
}

// The fields that differ, one line each with both values, changed ids last;
// empty when none.
std::string differences(const ProjectDocument& expected, const ProjectDocument& reopened)
{
    const nlohmann::json before = expected.toJson();
    const nlohmann::json after = reopened.toJson();
    std::vector<std::string> lines;
    std::vector<std::string> idLines;
    // `json::diff` gives a JSON Patch with an op, a path and, for add and replace, the new value.
    for (const nlohmann::json& change : nlohmann::json::diff(before, after)) {
        const std::string op = change["op"].get<std::string>();
        const std::string path = change["path"].get<std::string>();
        // An "add" has no saved value and a "remove" has no reopened value. Otherwise the saved
        // value is looked up by the pointer path.
        const std::string line = "  " + op + " " + path + ": saved "
                                 + (op == "add" ? "nothing" : shortText(before[nlohmann::json::json_pointer(path)]))
                                 + ", reopened " + (op == "remove" ? "nothing" : shortText(change["value"])) + "\n";
        (path.ends_with("/id") ? idLines : lines).push_back(line);
    }
    // Id changes come after the field changes, so the more telling differences are shown first.
    lines.insert(lines.end(), idLines.begin(), idLines.end());
    std::string out;
    // At most 20 lines are shown, with a count of the rest. For example, 25 differences print 20
    // lines and "… 5 more".
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i)
        out += lines[i];
    if (lines.size() > 20)
        out += "  … " + std::to_string(lines.size() - 20) + " more\n";
    return out;
}

using ProjectRoundTripTest = ProjectTest;

TEST_F(ProjectRoundTripTest, RandomEditsComeBackFromTheProjectFile)
{
    // Eight fixed seeds, so every run makes the same edits and a failure can be repeated.
    constexpr std::uint32_t seeds[] = {1, 2, 3, 5, 8, 13, 21, 34};
    constexpr int editsPerSeed = 300;
    // The sum of all weights is the range of the roll that picks an edit.
    int totalWeight = 0;
    for (const Edit& edit : edits())
        totalWeight += edit.weight;

    for (const std::uint32_t seed : seeds) {
        // A clean home and new models for every seed.
        timeline.reset();
        // The old models go before the home and project manager are reset, and then all are made
        // anew. No seed starts from the state of the one before.
        fretboard.reset();
        resetHome();
        pm().resetForTesting();
        timeline = std::make_unique<TimelineModel>();
        fretboard = std::make_unique<FretboardModel>();
        midi = makeMIDI();
        // The fretboard is bound for history before the new project starts, so fretboard changes
        // are recorded as well.
        timeline->bindFretboardForHistory(*fretboard);
        pm().newProject(*timeline, *fretboard, *midi);
        // Runs the work queued on the main queue, so the new project is settled before the first
        // edit.
        drainMainQueue();

        Session session{*timeline, *fretboard, Dice(seed)};
        std::vector<std::string> log;
        for (int n = 1; n <= editsPerSeed; ++n) {
            // The roll walks down the weights until it is used up. With weights 4, 4 and 2, a roll
            // of 5 becomes 1 after the first and −3 after the second, so the second edit runs.
            std::int64_t roll = session.dice.between(1, totalWeight);
            // Starts at the first edit, although the loop always assigns one before it stops.
            const Edit* edit = &edits().front();
            for (const Edit& candidate : edits()) {
                edit = &candidate;
                if ((roll -= candidate.weight) <= 0)
                    break;
            }
            const std::string arguments = edit->run(session);
            // Every edit is logged with its arguments, so a failure can list the full sequence
            // that led to it.
            log.push_back("#" + std::to_string(n) + " " + edit->name + "(" + arguments + ")");
            drainMainQueue();
            // A pause after each edit: one history entry per edit, whatever the timing.
            timeline->commitPendingSnapshotIfNeeded();
        }

        // Saved, then opened by new models in the same home, as at the next
        // launch: the user's pattern libraries are read again too.
        const QString file = at("RoundTrip" + std::to_string(seed) + ".qlr");
        // Saved, then opened by fresh models sharing the same home and project manager.
        ASSERT_TRUE(pm().saveProject(file, *timeline, *fretboard, *midi)) << "seed " << seed;
        auto reopenedTimeline = std::make_unique<TimelineModel>();
        auto reopenedFretboard = std::make_unique<FretboardModel>();
        const auto reopenedMIDI = makeMIDI();
        ASSERT_TRUE(pm().loadProject(file, *reopenedTimeline, *reopenedFretboard, *reopenedMIDI)) << "seed " << seed;
        drainMainQueue();

        // Both sides are exported under the same name, so the name never differs.
        ProjectDocument expected = pm().exportDocument(*timeline, *fretboard, *midi, "RoundTrip");
        ProjectDocument reopened =
            pm().exportDocument(*reopenedTimeline, *reopenedFretboard, *reopenedMIDI, "RoundTrip");
        // The save time is copied across, since the two exports are made at different moments.
        reopened.savedAt = expected.savedAt;
        // The opening changes are applied in table order to the expected side, using the edited
        // timeline to regenerate events.
        for (const OpeningChange& change : openingChanges())
            change.apply(expected, reopened, *timeline);

        const std::string found = differences(expected, reopened);
        // Any difference fails this seed only. The other seeds still run, each report listing its
        // differences and every edit made.
        if (!found.empty()) {
            std::string listing;
            for (const std::string& line : log)
                listing += "  " + line + "\n";
            ADD_FAILURE() << "seed " << seed << ": the reopened project differs from the saved one\n"
                          << found << "edits of seed " << seed << ":\n"
                          << listing;
        }
    }
}

} // namespace
} // namespace quillaro::testing
