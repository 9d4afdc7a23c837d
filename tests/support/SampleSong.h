#pragma once

// The song a new document starts with, built from the records: the four
// default tracks and the progression C, G, Am, F with the events generated
// for each measure. `repeats` plays the progression that many times.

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

} // namespace quillaro::test
