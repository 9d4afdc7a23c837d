#pragma once

// What the controls of a track header do and show: mute, port, channel,
// internal volume and the audition rhythm of the chord-position track. Each
// writes element `trackIndex` of TimelineModel::tracks (nothing for an index
// outside the list); mute and volume also act on the sound engine at once.

#include "core/Uuid.h"
#include "ui/MenuItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillaro {

class MIDIManager;
class TimelineModel;
struct Track;

// The id of the track at `trackIndex` now.
std::optional<Uuid> trackIdAt(const TimelineModel& timeline, std::int64_t trackIndex);
// Changes the track at `trackIndex` in place; false when no track has that index.
bool editTrack(TimelineModel& timeline, std::int64_t trackIndex, const std::function<void(Track&)>& change);
// Changes the track with the id (given with its index now); false when it is
// gone. A change that leaves the track as it was is not written, so it neither
// marks the project edited nor makes an undo step.
bool editTrackWithId(TimelineModel& timeline, const Uuid& trackId,
                     const std::function<void(Track&, std::int64_t trackIndex)>& change);

// Flips the mute of a track. Muting sends "all notes off" on the track's
// channel and port and silences its internal instrument; unmuting sends nothing.
void toggleTrackMute(TimelineModel& timeline, std::int64_t trackIndex, MIDIManager& midi);
void setTrackMIDIPort(TimelineModel& timeline, std::int64_t trackIndex, int port);
void setTrackChannel(TimelineModel& timeline, std::int64_t trackIndex, std::uint8_t channel);
// Stores the volume clamped to 0…1 (NaN as 0) and reconfigures the track's sampler.
void setTrackInternalVolume(TimelineModel& timeline, std::int64_t trackIndex, float volume, MIDIManager& midi);

// The volume as a whole percentage (single precision, halves away from zero).
int volumePercent(float volume);
// "speaker.slash" at 0.01 or less, else "speaker.wave.1.fill".
const char* volumeSymbol(float volume);

QString portLabel(std::int64_t port);          // "DAW Out" and the port
QString channelLabel(std::uint8_t channel);    // "Ch." and the channel
// The header's name for a track: fixed for the four part tracks.
QString trackDisplayName(std::int64_t trackIndex, const std::string& storedName);

// Menus of the header, built from the state when they open.
MenuItems portMenuItems(TimelineModel& timeline, std::int64_t trackIndex);
MenuItems channelMenuItems(TimelineModel& timeline, std::int64_t trackIndex);
MenuItems auditionRhythmMenuItems(TimelineModel& timeline);

} // namespace quillaro
