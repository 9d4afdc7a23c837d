#pragma once

// The song a new document starts with, built from the records: the four
// default tracks and the progression C, G, Am, F with the events generated
// for each measure. `repeats` plays the progression that many times. Its
// melody and percussion lanes are empty; fillEveryLane fills them.

#include "core/FretboardTheory.h"
#include "core/MeasureBlock.h"
#include "core/NoteEventGeneration.h"
#include "core/Track.h"

#include <vector>

namespace quillaro::test {

inline std::vector<Track> sampleSongTracks()
{
    const float volume = Track::kDefaultInternalVolume;
    return {
        Track(Uuid::random(), "ギター押し位置", 1, 1, false, InternalInstrument::gutGuitar, volume, std::nullopt,
              "#FF9F0A", "guitars"),
        Track(Uuid::random(), "主旋律/アドリブ", 2, 2, false, InternalInstrument::piano, volume, std::nullopt,
              "#30D158", "music.note"),
        Track(Uuid::random(), "リズム和音", 1, 1, false, InternalInstrument::gutGuitar, volume, std::nullopt,
              "#64D2FF", "waveform.path.badge.plus"),
        Track(Uuid::random(), "パーカッション", 10, 3, false, InternalInstrument::pandeiro, volume, std::nullopt,
              "#BF5AF2", "circle.grid.3x3.fill"),
    };
}

inline std::vector<MeasureBlock> sampleSongBlocks(const std::vector<Track>& tracks, int repeats = 1)
{
    struct Chord {
        const char* name;
        std::vector<int> frets;
    };
    const Chord progression[] = {
        {"C", {-1, 3, 2, 0, 1, 0}},
        {"G", {3, 2, 0, 0, 0, 3}},
        {"Am", {-1, 0, 2, 2, 1, 0}},
        {"F", {1, 3, 3, 2, 1, 1}},
    };
    const auto context = ArrangementContext::make(tracks, RhythmStyle::straight4, nullptr);
    std::vector<MeasureBlock> blocks;
    for (int r = 0; r < repeats; ++r) {
        for (const Chord& chord : progression) {
            MeasureBlockInit init;
            init.id = Uuid::random();
            init.chordName = chord.name;
            init.guitarFrets = chord.frets;
            init.guitarNotes = FretboardTheory::notesFor(chord.frets);
            init.baseFret = MeasureBlock::baseFretFromFrets(chord.frets);
            MeasureBlock block(init);
            regenerateArrangements(block, context);
            blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

// Fills the other lanes of a measure: a melody line, rhythm-guitar strokes
// and percussion hits, varied by `index`.
inline void fillEveryLane(MeasureBlock& m, std::size_t index)
{
    m.guitar2Notes.clear();
    m.rhythmGuitarNotes.clear();
    m.percussionNotes.clear();
    for (std::int64_t step = 0; step < 8; ++step) {
        const auto pitch = static_cast<std::uint8_t>(64 + (step * 3 + static_cast<std::int64_t>(index)) % 14);
        m.guitar2Notes.emplace_back(Uuid::random(), step, pitch, 1 + step % 2, Guitar2Note::kDefaultVelocity);
        m.rhythmGuitarNotes.emplace_back(Uuid::random(), kAllRhythmGuitarRoles[std::size_t(step) % 4], step, 1);
    }
    for (std::int64_t step = 0; step < 12; ++step)
        m.percussionNotes.emplace_back(Uuid::random(), kAllPercussionRoles[std::size_t(step) % 3], step, 1);
}

} // namespace quillaro::test
