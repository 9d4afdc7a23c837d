/*
 * Free functions that edit tracks through TimelineModel::tracks and build header labels and menus.
 * Index-based writes go through editTrack, which checks the index against the current list and
 * then mutates just that element. editTrackWithId finds the track by id, edits a copy and writes
 * only on a difference. The mute and volume helpers read values from the track inside the mutation
 * and call MIDIManager after the write. Menu actions capture the model by reference and the index
 * by value, so an action acts on whatever track holds that index when it runs.
 */
#include "ui/timeline/TrackHeaderControls.h"

#include "audio/MIDIManager.h"
#include "core/RhythmStyle.h"
#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillaro {

std::optional<Uuid> trackIdAt(const TimelineModel& timeline, std::int64_t trackIndex)
{
    const auto& tracks = timeline.tracks.get();
    // A negative or past-the-end index gives nullopt.
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(tracks.size()))
        return std::nullopt;
    return tracks[static_cast<std::size_t>(trackIndex)].id;
}

bool editTrack(TimelineModel& timeline, std::int64_t trackIndex, const std::function<void(Track&)>& change)
{
    // The index is checked before mutate, so an out-of-range call writes nothing.
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(timeline.tracks.get().size()))
        return false;
    timeline.tracks.mutate([&](std::vector<Track>& list) { change(list[static_cast<std::size_t>(trackIndex)]); });
    return true;
}

bool editTrackWithId(TimelineModel& timeline, const Uuid& trackId,
                     const std::function<void(Track&, std::int64_t trackIndex)>& change)
{
    const auto& tracks = timeline.tracks.get();
    // A linear search by id over the current list.
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackId; });
    if (found == tracks.end())
        return false;
    const auto index = static_cast<std::int64_t>(found - tracks.begin());
    Track changed = *found;
    change(changed, index);
    // An unchanged copy still counts as success, but nothing is written.
    if (changed == *found)
        return true;
    // The copy replaces the track at the index found above.
    return editTrack(timeline, index, [&](Track& track) { track = std::move(changed); });
}

void toggleTrackMute(TimelineModel& timeline, std::int64_t trackIndex, MIDIManager& midi)
{
    // Set only when the flip turned mute on. It carries the track's channel and port as they are
    // after the write.
    std::optional<Track> muted;
    editTrack(timeline, trackIndex, [&](Track& track) {
        track.isMuted = !track.isMuted;
        if (track.isMuted)
            muted = track;
    });
    // Unmuting, or an index with no track, stops here.
    if (!muted)
        return;
    midi.stopTrackMIDINotes(muted->channel, static_cast<int>(muted->midiPort));
    midi.stopTrackInternalNotes(static_cast<int>(trackIndex));
}

void setTrackMIDIPort(TimelineModel& timeline, std::int64_t trackIndex, int port)
{
    editTrack(timeline, trackIndex, [&](Track& track) { track.midiPort = port; });
}

void setTrackChannel(TimelineModel& timeline, std::int64_t trackIndex, std::uint8_t channel)
{
    editTrack(timeline, trackIndex, [&](Track& track) { track.channel = channel; });
}

void setTrackInternalVolume(TimelineModel& timeline, std::int64_t trackIndex, float volume, MIDIManager& midi)
{
    // NaN is tested first because std::clamp passes NaN through unchanged. For example, 1.4
    // becomes 1 and −0.2 becomes 0.
    const float clamped = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    InternalInstrument instrument{};
    if (!editTrack(timeline, trackIndex, [&](Track& track) {
            track.internalVolume = clamped;
            instrument = track.internalInstrument;
        }))
        return;
    // The sampler is reconfigured only when the edit found the track, using the instrument read
    // inside it.
    midi.configureTrackSampler(static_cast<int>(trackIndex), instrument, clamped);
}

int volumePercent(float volume)
{
    const float percent = volume * 100.0f;
    // For example, 0.125 gives 12.5, which rounds to 13. Infinite or NaN products give 0.
    return std::isfinite(percent) ? static_cast<int>(std::lround(percent)) : 0;
}

const char* volumeSymbol(float volume) { return volume <= 0.01f ? "speaker.slash" : "speaker.wave.1.fill"; }

QString portLabel(std::int64_t port) { return QStringLiteral("DAW Out") + QString::number(port); }

QString channelLabel(std::uint8_t channel) { return QStringLiteral("Ch.") + QString::number(channel); }

QString trackDisplayName(std::int64_t trackIndex, const std::string& storedName)
{
    // Indices 0 to 3 always show their fixed names and ignore storedName; other indices show the
    // stored name.
    switch (trackIndex) {
    case 0: return QStringLiteral("ギター押し位置");
    case 1: return QStringLiteral("主旋律/アドリブ");
    case 2: return QStringLiteral("リズム和音");
    case 3: return QStringLiteral("パーカッション");
    default: return QString::fromStdString(storedName);
    }
}

MenuItems portMenuItems(TimelineModel& timeline, std::int64_t trackIndex)
{
    MenuItems items;
    for (int port = 1; port <= 3; ++port) {
        // Both %1 markers take the same port number.
        const QString title = QStringLiteral("QuillaroOut%1 (Port %1)").arg(port);
        items.push_back(MenuItem::makeAction(
            title, [&timeline, trackIndex, port] { setTrackMIDIPort(timeline, trackIndex, port); }));
    }
    return items;
}

MenuItems channelMenuItems(TimelineModel& timeline, std::int64_t trackIndex)
{
    const auto& tracks = timeline.tracks.get();
    const bool exists = trackIndex >= 0 && trackIndex < static_cast<std::int64_t>(tracks.size());
    // −1 when the track is missing, so no channel is checked. Channels are offered and stored as 1
    // to 16.
    const int current = exists ? tracks[static_cast<std::size_t>(trackIndex)].channel : -1;
    MenuItems items;
    for (int channel = 1; channel <= 16; ++channel) {
        items.push_back(MenuItem::makeAction(channelLabel(static_cast<std::uint8_t>(channel)),
                                             [&timeline, trackIndex, channel] {
                                                 setTrackChannel(timeline, trackIndex,
                                                                 static_cast<std::uint8_t>(channel));
                                             })
                            .withChecked(channel == current));
    }
    return items;
}

MenuItems auditionRhythmMenuItems(TimelineModel& timeline)
{
    // While a saved pattern is set, no style is checked. A style is checked only when it equals
    // the current rhythmStyle.
    const auto& pattern = timeline.guitar1AuditionPattern.get();
    MenuItems items;
    items.push_back(MenuItem::makeSection(QStringLiteral("試聴用ストローク（全小節に適用）")));
    for (RhythmStyle style : kAllRhythmStyles) {
        const std::string_view name = storedText(style);
        items.push_back(MenuItem::makeAction(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                             [&timeline, style] { timeline.applyGuitar1RhythmStyle(style); })
                            .withChecked(!pattern && timeline.rhythmStyle.get() == style));
    }
    const auto& saved = timeline.savedRhythmGuitarPatterns.get();
    // With no saved patterns, the separator and the second section are left out.
    if (saved.empty())
        return items;
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("保存済みリズムパターンを試聴適用（リズム和音は変更しません）")));
    for (const SavedRhythmGuitarPattern& entry : saved) {
        items.push_back(MenuItem::makeAction(QString::fromStdString(entry.name),
                                             [&timeline, entry] { timeline.applyGuitar1RhythmPattern(entry); })
                            .withChecked(pattern && pattern->name == entry.name));
    }
    return items;
}

} // namespace quillaro
