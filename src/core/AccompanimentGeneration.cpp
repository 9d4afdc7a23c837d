/*
 * Turns a chord's notes, or a measure's step flags, into note events over one four-beat measure.
 * The piano and bass parts take pitches from the chord's pitch classes and play a fixed hit
 * pattern for each RhythmStyle. The rhythm-track and sync-chord parts walk the common prefix of
 * the bass and chord flag lists on a grid of 4 / subdivisions beats. Every note goes through
 * event, which clamps pitch and velocity to 0…127 and gives the note a new random id.
 */
#include "core/AccompanimentGeneration.h"

#include <algorithm>
#include <set>

namespace quillaro {

namespace {

NoteEvent event(int note, double start, double length, int velocity)
{
    // Clamping comes before the narrowing cast, so an out-of-range value saturates at 0 or 127
    // instead of wrapping around.
    return NoteEvent(Uuid::random(), static_cast<std::uint8_t>(std::clamp(note, 0, 127)),
                     static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)), start, length);
}

struct Hit {
    double start;
    double length;
    int velocity;
};

// Start and length are in beats from the start of the measure; the single whole-style hit lasts
// 3.8 beats and so ends before the next measure.
std::vector<Hit> pianoChordHits(RhythmStyle style)
{
    switch (style) {
    case RhythmStyle::whole:
        return {{0, 3.8, 80}};
    case RhythmStyle::straight4:
        return {{0, 0.8, 80}, {1, 0.8, 70}, {2, 0.8, 80}, {3, 0.8, 70}};
    case RhythmStyle::straight8: {
        std::vector<Hit> hits;
        for (int i = 0; i < 8; ++i)
            hits.push_back({i * 0.5, 0.4, 70});
        return hits;
    }
    case RhythmStyle::syncopated:
        return {{0, 0.8, 80}, {1, 0.8, 70}, {2.5, 0.5, 85}, {3, 0.8, 75}};
    }
    // Reached only for a style value that none of the four cases covers.
    return {};
}

int lowestPitchClass(const std::vector<std::uint8_t>& notes)
{
    // The caller must pass a non-empty list, because min_element of an empty range would be
    // dereferenced. Example: {64, 55, 60} gives 55 % 12 = 7.
    return *std::min_element(notes.begin(), notes.end()) % 12;
}

// How many of the first steps both flag lists and the grid cover.
std::size_t usedSteps(const std::vector<bool>& bassSteps, const std::vector<bool>& chordSteps,
                      std::int64_t subdivisions)
{
    // Returning zero here keeps the callers' loops from indexing an empty flag list.
    if (bassSteps.empty() || chordSteps.empty() || subdivisions < 1)
        return 0;
    return std::min({bassSteps.size(), chordSteps.size(), static_cast<std::size_t>(subdivisions)});
}

} // namespace

std::vector<NoteEvent> generatePianoEvents(const std::vector<std::uint8_t>& chordNotes, RhythmStyle style)
{
    if (chordNotes.empty())
        return {};
    // std::set removes duplicate pitch classes and sorts them in ascending order, so the voicing
    // is built from the smallest classes first.
    std::set<int> classes;
    for (std::uint8_t n : chordNotes)
        classes.insert(n % 12);
    std::vector<int> voicing;
    // Example: chord {67, 64, 60} gives classes {0, 4, 7}. The voicing grows to 60, 72, 64, 67,
    // and the resize below cuts it to 60, 72, 64.
    for (int p : classes) {
        voicing.push_back(60 + p);
        if (voicing.size() == 1)
            voicing.push_back(72 + p);
    }
    voicing.resize(std::min<std::size_t>(voicing.size(), 3));

    const int r = lowestPitchClass(chordNotes);
    // Pitch classes 0…3 land in 48…51 and 4…11 in 40…47. For example r = 0 gives 48, and r = 7
    // gives 43.
    const int bass = 36 + r + (r < 4 ? 12 : 0);

    std::vector<NoteEvent> events;
    // The whole style holds the bass for the whole measure; every other style strikes it again on
    // beats 0 and 2.
    if (style == RhythmStyle::whole) {
        events.push_back(event(bass, 0, 3.8, 85));
    } else {
        events.push_back(event(bass, 0, 1.8, 85));
        events.push_back(event(bass, 2, 1.8, 80));
    }
    // Every voicing note sounds on every hit, so straight8 with a three-note voicing adds 24 chord
    // events after the bass.
    for (const Hit& hit : pianoChordHits(style))
        for (int note : voicing)
            events.push_back(event(note, hit.start, hit.length, hit.velocity));
    return events;
}

std::vector<NoteEvent> generateBassEvents(const std::vector<std::uint8_t>& chordNotes, RhythmStyle style)
{
    if (chordNotes.empty())
        return {};
    // 24 plus the pitch class is 24…35, and values below 28 are raised an octave, which keeps the
    // root in 28…39. Example: pitch class 2 gives 26, which becomes 38.
    int root = 24 + lowestPitchClass(chordNotes);
    if (root < 28)
        root += 12;
    // The fifth lies in 35…46.
    const int fifth = root + 7;
    switch (style) {
    case RhythmStyle::whole:
        return {event(root, 0, 3.8, 95)};
    case RhythmStyle::straight4:
        return {event(root, 0, 0.8, 95), event(root, 1, 0.8, 80), event(fifth, 2, 0.8, 90),
                event(root, 3, 0.8, 85)};
    case RhythmStyle::straight8: {
        std::vector<NoteEvent> events;
        for (int i = 0; i < 8; ++i)
            events.push_back(event(i == 4 || i == 5 ? fifth : root, i * 0.5, 0.4, 80));
        return events;
    }
    case RhythmStyle::syncopated:
        return {event(root, 0, 0.8, 100), event(root, 1.5, 0.4, 75), event(root, 2, 0.8, 95),
                event(fifth, 3, 0.8, 85)};
    }
    return {};
}

std::vector<NoteEvent> generateRhythmTrackEvents(const MeasureBlock& block)
{
    // A rhythmSubdivisions value below 1 counts as 1, so the step width below never divides by
    // zero.
    const std::int64_t n = std::max<std::int64_t>(1, block.rhythmSubdivisions);
    const std::size_t used = usedSteps(block.rhythmBassSteps, block.rhythmChordSteps, n);
    // Example: n = 8 gives steps of 0.5 beats and notes 0.425 beats long, so each note ends before
    // the next step.
    const double step = 4.0 / static_cast<double>(n);
    std::vector<NoteEvent> events;
    for (std::size_t i = 0; i < used; ++i) {
        const double start = static_cast<double>(i) * step;
        if (block.rhythmBassSteps[i])
            events.push_back(event(36, start, 0.85 * step, 100));
        if (block.rhythmChordSteps[i])
            events.push_back(event(38, start, 0.85 * step, 90));
    }
    return events;
}

std::vector<NoteEvent> generateSyncChordEvents(const std::vector<std::uint8_t>& chordNotes,
                                               std::int64_t subdivisions, const std::vector<bool>& bassSteps,
                                               const std::vector<bool>& chordSteps)
{
    if (chordNotes.empty() || subdivisions < 1)
        return {};
    // After sorting, s[0] is the lowest note; duplicate notes are kept and count toward n.
    std::vector<int> s(chordNotes.begin(), chordNotes.end());
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();

    // bassA is always the lowest note; bassB is a different note only for chords of four or more
    // notes.
    int bassA = s[0];
    int bassB = s[0];
    std::vector<int> setX;
    std::vector<int> setY;
    // Example with five or more notes: s = {48, 52, 55, 60, 64} gives setX = {55, 60, 64} and setY
    // = {52, 55, 60}, with the bass alternating between 48 and 52.
    if (n == 1) {
        setX = setY = {s[0]};
    } else if (n == 2) {
        setX = setY = {s[1]};
    } else if (n == 3) {
        setX = setY = {s[1], s[2]};
    } else if (n == 4) {
        bassB = s[1];
        setX = setY = {s[1], s[2], s[3]};
    } else {
        bassB = s[1];
        setX = {s[n - 3], s[n - 2], s[n - 1]};
        setY = {s[n - 4], s[n - 3], s[n - 2]};
    }

    const std::size_t used = usedSteps(bassSteps, chordSteps, subdivisions);
    const double step = 4.0 / static_cast<double>(subdivisions);
    std::vector<NoteEvent> events;
    // run counts consecutive bass steps and resets on a step without the bass flag.
    int run = 0;
    bool bassOnA = true;
    bool chordOnX = true;
    for (std::size_t i = 0; i < used; ++i) {
        const double start = static_cast<double>(i) * step;
        if (bassSteps[i]) {
            // With exactly three notes, every second step of a bass run is silent. bassOnA flips
            // only on steps that play, so the flags 1, 1, 1 play bassA, rest, then bassA again.
            const bool silent = n == 3 && run % 2 == 1;
            ++run;
            if (!silent) {
                events.push_back(event(bassOnA ? bassA : bassB, start, 0.85 * step, 95));
                bassOnA = !bassOnA;
            }
        } else {
            run = 0;
        }
        if (chordSteps[i]) {
            for (int note : chordOnX ? setX : setY)
                events.push_back(event(note, start, 0.85 * step, 85));
            // The chord set flips on each chord hit, whatever the bass does.
            chordOnX = !chordOnX;
        }
    }
    return events;
}

} // namespace quillaro
