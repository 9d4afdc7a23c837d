#pragma once

// The song as Standard MIDI Files: the events of a track over the measures
// (per-measure mutes and shortened measures respected), the multitrack file
// and the file of one track, and the names those files are given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/MeasureBlock.h"
#include "core/MeasureRef.h"
#include "core/NoteEventGeneration.h"
#include "core/SMFWriter.h"
#include "core/Track.h"
#include "core/Uuid.h"

namespace quillaro {

// The bytes of one track's file and the name it carries.
struct TrackSMFData {
    std::vector<uint8_t> data;
    std::string displayName;
};

// 0-based MIDI channel of a track: its channel held within 1…16, less 1.
uint8_t smfChannel(const Track& track);

// Name of a track in its own file: the fixed part names for tracks 0 to 3,
// else the track's name with "/" as "_".
std::string smfTrackDisplayName(int trackIndex, const Track& track);

// The project name as it goes into file names: "/" as "_", ".qlr" removed.
std::string smfProjectWord(std::string_view projectName);

// File name of a track's file: the project word, "_", the display name and
// ".mid"; "Quillaro_" and the display name for an empty or unnamed project.
std::string trackMIDIFileName(std::string_view projectName, std::string_view displayName);

// File names for the per-track export into one folder: each display name with
// "/" as "_" and ".mid"; a name already given gets " (2)", " (3)", ….
std::vector<std::string> separateTrackMIDIFileNames(const std::vector<std::string>& displayNames);

namespace detail {

// Appends one measure's events of a track starting at `startBeat`. With a
// context, a measure without stored events for the track gets them generated.
void appendMeasureSMFEvents(std::vector<SMFTrackEvent>& out, const MeasureBlock& block, double startBeat,
                            int trackIndex, const Uuid& trackId, uint8_t channel,
                            const ArrangementContext* regenerateMissing);

} // namespace detail

// Note-on and note-off events of the track at `trackIndex` over all measures
// (values or pointers to them), in ticks of 480 per beat. Measures muted for
// the track contribute nothing but their length; shortened measures are cut.
// Events starting past SMFWriter::maxTick are left out; note-offs end there at the latest.
template <class Blocks>
std::vector<SMFTrackEvent> smfTrackEvents(const Blocks& blocks, int trackIndex, const Track& track,
                                          const ArrangementContext* regenerateMissing = nullptr)
{
    std::vector<SMFTrackEvent> events;
    const uint8_t channel = smfChannel(track);
    double cursor = 0;
    for (const auto& block : blocks) {
        const MeasureBlock& measure = measureRef(block);
        detail::appendMeasureSMFEvents(events, measure, cursor, trackIndex, track.id, channel, regenerateMissing);
        cursor += measure.durationBeats();
    }
    return events;
}

// The multitrack file (TimelineModel::generateSMFData): every track in order,
// under its own name, from the events the measures carry.
template <class Blocks>
std::vector<uint8_t> multitrackSMFData(const Blocks& blocks, const std::vector<Track>& tracks, double bpm)
{
    std::vector<SMFTrack> smfTracks;
    smfTracks.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        smfTracks.push_back(
            {tracks[i].name, smfChannel(tracks[i]), smfTrackEvents(blocks, static_cast<int>(i), tracks[i])});
    return SMFWriter::createMIDIFile(bpm, smfTracks);
}

// The file of the first track with `trackId` (TimelineModel::generateTrackSMFData),
// named with its display name; measures without stored events for a part
// track have them generated with `context`. Absent when no track has that id.
template <class Blocks>
std::optional<TrackSMFData> trackSMFData(const Blocks& blocks, const std::vector<Track>& tracks, double bpm,
                                         const Uuid& trackId, const ArrangementContext& context)
{
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id != trackId)
            continue;
        const int index = static_cast<int>(i);
        std::string displayName = smfTrackDisplayName(index, tracks[i]);
        auto data = SMFWriter::createMIDIFile(
            bpm, {{displayName, smfChannel(tracks[i]), smfTrackEvents(blocks, index, tracks[i], &context)}});
        return TrackSMFData{std::move(data), std::move(displayName)};
    }
    return std::nullopt;
}

} // namespace quillaro
