#pragma once

// The fixed description of one audio export: the range, the tempo, the tracks
// that sound and every note event of the range in seconds, built once from
// the song before rendering starts.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/MeasureBlock.h"
#include "core/MeasureRef.h"
#include "core/SongPositions.h"
#include "core/Track.h"

namespace quillaro {

// One note event of the export, in seconds from the start of the range.
struct ScheduledMIDIEvent {
    double timeSec = 0;
    int trackIndex = 0;
    bool isNoteOn = false;
    uint8_t note = 0;
    uint8_t velocity = 0; // 0 for note-offs

    friend bool operator==(const ScheduledMIDIEvent&, const ScheduledMIDIEvent&) = default;
};

struct ExportPlan {
    struct ActiveTrack {
        int index = 0;
        Track track;
    };

    int startMeasure = 0;
    int endMeasure = 0; // inclusive
    bool isSectionLoop = false;
    double bpm = 120;
    double musicDurationSec = 0.1;
    double tailSec = 0;
    std::vector<ActiveTrack> activeTracks;
    std::vector<ScheduledMIDIEvent> events;
    float masterVolume = 1;
    bool usesLiveAU = false;

    // Events closer in time than this are ordered by the tie rules.
    static constexpr double tieWindowSec = 0.0001;

    // Builds the plan of measures startMeasure…endMeasure (values or pointers
    // to them). `hasLiveInstrument` tells whether the track at an index has a
    // hosted instrument loaded; it is asked for active tracks only.
    template <class Blocks>
    static ExportPlan make(const Blocks& blocks, const std::vector<Track>& tracks, double bpm, float masterVolume,
                           int startMeasure, int endMeasure, bool isSectionLoop,
                           const std::function<bool(int trackIndex)>& hasLiveInstrument);

    // Orders events by time; events at most tieWindowSec apart put note-offs
    // before note-ons, then lower track indices first, else keep their order.
    static void sortEvents(std::vector<ScheduledMIDIEvent>& events);

private:
    struct Range {
        double startBeat;
        double endBeat;
        double secondsPerBeat;
        double musicDurationSec;
    };
    static ExportPlan begin(const SongPositions& positions, const std::vector<Track>& tracks, double bpm,
                            float masterVolume, int startMeasure, int endMeasure, bool isSectionLoop,
                            const std::function<bool(int)>& hasLiveInstrument, Range& range);
    void appendMeasureEvents(const MeasureBlock& block, double blockStartBeat, const Range& range);
};

template <class Blocks>
ExportPlan ExportPlan::make(const Blocks& blocks, const std::vector<Track>& tracks, double bpm, float masterVolume,
                            int startMeasure, int endMeasure, bool isSectionLoop,
                            const std::function<bool(int trackIndex)>& hasLiveInstrument)
{
    const SongPositions positions = SongPositions::of(blocks);
    Range range{};
    ExportPlan plan = begin(positions, tracks, bpm, masterVolume, startMeasure, endMeasure, isSectionLoop,
                            hasLiveInstrument, range);
    const int first = std::max(plan.startMeasure, 0);
    const int last = std::min(plan.endMeasure, positions.count() - 1);
    for (int i = first; i <= last; ++i)
        plan.appendMeasureEvents(measureRef(blocks[static_cast<std::size_t>(i)]), positions.blockStartBeat(i),
                                 range);
    sortEvents(plan.events);
    return plan;
}

} // namespace quillaro
