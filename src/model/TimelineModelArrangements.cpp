// The part tracks, the percussion kit of each measure, the Guitar1 strum
// controls and the whole-song regeneration.

#include "model/TimelineModel.h"

#include "core/NoteEventGeneration.h"

#include <string>

namespace quillaro {

// The four part accessors differ only in the slot passed to partTrackId: 0 for Guitar1, 1 for
// Guitar2, 2 for sync and 3 for percussion. setAllMeasuresPercussionInstrument writes tracks[3]
// directly, so that index and the percussion slot here must stay the same.
std::optional<Uuid> TimelineModel::guitar1TrackId() const { return partTrackId(tracks.get(), 0); }

std::optional<Uuid> TimelineModel::guitar2TrackId() const { return partTrackId(tracks.get(), 1); }

std::optional<Uuid> TimelineModel::syncTrackId() const { return partTrackId(tracks.get(), 2); }

std::optional<Uuid> TimelineModel::percussionTrackId() const { return partTrackId(tracks.get(), 3); }

void TimelineModel::regenerateAllArrangements()
{
    // regenerateArrangements goes in as a member pointer, so a single pass over every measure
    // rebuilds them all. The status message then names the rhythmStyle now in force.
    regeneratePartOfEveryMeasure(&regenerateArrangements);
    statusMessage.set("リズムを「" + std::string(storedText(rhythmStyle.get())) + "」に切り替えました");
}

InternalInstrument TimelineModel::percussionInstrument(std::int64_t measureIndex) const
{
    const MeasureList& list = blocks.get();
    // An index outside the list, such as -1, or 5 when there are 5 measures, returns the
    // track-level instrument instead of failing.
    if (measureIndex < 0 || measureIndex >= static_cast<std::int64_t>(list.size()))
        return percussionTrackInstrument();
    // The track instrument is passed along as the fallback for a measure that shows no instrument
    // of its own.
    return shownPercussionInstrument(list[static_cast<std::size_t>(measureIndex)], percussionTrackInstrument());
}

void TimelineModel::setMeasurePercussionInstrument(std::int64_t measureIndex, InternalInstrument instrument)
{
    // An invalid index is ignored without a status message.
    if (measureIndex < 0 || measureIndex >= static_cast<std::int64_t>(blocks.get().size()))
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    // The instrument is stored in one mutation before generateArrangements runs in the next, so
    // the rebuilt events already use it.
    blocks.mutate([&](MeasureList& list) { list.edit(i).percussionInstrument = instrument; });
    blocks.mutate([&](MeasureList& list) { generateArrangements(list.edit(i)); });
    // measureIndex + 1 gives the 1-based number the user sees, so index 0 is reported as measure
    // 1.
    statusMessage.set("小節 " + std::to_string(measureIndex + 1) + " のパーカッション音源を「" +
                      std::string(storedText(instrument)) + "」に設定しました");
}

void TimelineModel::setAllMeasuresPercussionInstrument(InternalInstrument instrument)
{
    // The fourth track is changed only when at least four tracks exist. The per-measure values
    // below are changed either way.
    if (tracks.get().size() >= 4)
        tracks.mutate([&](std::vector<Track>& list) { list[3].internalInstrument = instrument; });
    // editorPercussionInstrument follows only instruments that isPercussion accepts. Any other
    // instrument still reaches the track and every measure.
    if (isPercussion(instrument))
        editorPercussionInstrument.set(instrument);
    // Each measure takes two mutations, storing the instrument and then regenerating, so N
    // measures cost 2N mutate calls.
    for (std::size_t i = 0; i < blocks.get().size(); ++i) {
        blocks.mutate([&](MeasureList& list) { list.edit(i).percussionInstrument = instrument; });
        blocks.mutate([&](MeasureList& list) { generateArrangements(list.edit(i)); });
    }
    statusMessage.set("全小節のパーカッション音源を「" + std::string(storedText(instrument)) + "」に変更しました");
}

std::string TimelineModel::guitar1ActiveRhythmLabel() const
{
    const auto& pattern = guitar1AuditionPattern.get();
    // With no audition pattern a null pointer is passed, and the label then comes from rhythmStyle
    // alone.
    return quillaro::guitar1ActiveRhythmLabel(rhythmStyle.get(), pattern ? &*pattern : nullptr);
}

void TimelineModel::applyGuitar1RhythmStyle(RhythmStyle style)
{
    // The audition pattern is cleared first, so the regeneration that follows uses the style and
    // not a saved pattern.
    guitar1AuditionPattern.set(std::nullopt);
    // When the style is unchanged, Guitar1 is regenerated explicitly here instead of through the
    // set in the other branch.
    if (rhythmStyle.get() == style)
        regenerateGuitar1Arrangements();
    else
        rhythmStyle.set(style); // its observer regenerates Guitar1
    statusMessage.set("ギター押し位置（試聴用）に「" + std::string(storedText(style)) + "」を一括適用しました");
}

void TimelineModel::applyGuitar1RhythmPattern(const SavedRhythmGuitarPattern& pattern)
{
    // The pattern is stored before regeneration so that Guitar1 generation reads it. rhythmStyle
    // stays as it is.
    guitar1AuditionPattern.set(pattern);
    regenerateGuitar1Arrangements();
    statusMessage.set("ギター押し位置（試聴用）に「" + pattern.name + "」を一括適用しました");
}

} // namespace quillaro
