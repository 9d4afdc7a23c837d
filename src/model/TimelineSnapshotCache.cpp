/*
 * Builds the immutable picture the playback overlay paints from. It copies the model's measure
 * blocks and tracks, and derives the layout from each measure's clamped length divisor and the
 * track count. It then gathers each measure's texts, the hosted instrument names, the loop columns
 * and, for a folded layout only, a pitch window. The finished snapshot replaces the previous one
 * in a single assignment, and a fresh random version marks the change. shared() hands out one
 * process-wide instance through a function-local static.
 */
#include "model/TimelineSnapshotCache.h"

#include "core/InternalInstrument.h"

namespace quillaro {

TimelineSnapshotCache& TimelineSnapshotCache::shared()
{
    static TimelineSnapshotCache instance;
    return instance;
}

void TimelineSnapshotCache::prepareSnapshot(TimelineModel& model)
{
    // The count rises before anything is built, so it counts every call.
    ++preparedCount_;
    auto picture = std::make_shared<TimelineSnapshot>();
    picture->blocks = model.blocks.get();
    picture->tracks = model.tracks.get();
    const MeasureList& blocks = picture->blocks;

    std::vector<int> divisors;
    divisors.reserve(blocks.size());
    for (const MeasureBlock& block : blocks)
        divisors.push_back(block.clampedLengthDivisor());
    picture->layout = snapshot::layoutFor(divisors, picture->tracks.size());

    // Read once and used for every measure whose own instrument is missing or is not percussion.
    const std::string trackKit(storedText(model.percussionTrackInstrument()));
    picture->measureTexts.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const MeasureBlock& block = blocks[i];
        TimelineSnapshot::MeasureTexts texts;
        texts.rhythmPatternName = model.patternNameForMeasure(index);
        texts.percussionPatternName = model.percussionPatternNameForMeasure(index);
        texts.kitName = block.percussionInstrument && isPercussion(*block.percussionInstrument)
                            ? std::string(storedText(*block.percussionInstrument))
                            : trackKit;
        texts.melodyTargetPitch = model.guitar2TargetPitch(index);
        // Only measures with an entry in the live-scroll map get a scroll position; the rest keep
        // an empty optional.
        if (const auto found = model.guitar2LiveScrollY.find(index); found != model.guitar2LiveScrollY.end())
            texts.melodyScrollY = found->second;
        picture->measureTexts.push_back(std::move(texts));
    }
    if (instrumentNames_)
        picture->instrumentNames = instrumentNames_();
    // Keeps exactly one entry per track: missing entries are padded with empty optionals and extra
    // ones are dropped, whether or not a provider was set.
    picture->instrumentNames.resize(picture->tracks.size());
    picture->guitar1RhythmLabel = model.guitar1ActiveRhythmLabel();
    picture->loop = snapshot::loopColumnsFor(model.isSectionLoopEnabled.get(), model.loopStartMeasure.get(),
                                             model.loopEndMeasure.get(), blocks.size());
    if (picture->layout.folded) {
        std::vector<const MeasureBlock*> measures;
        measures.reserve(blocks.size());
        for (const MeasureBlock& block : blocks)
            measures.push_back(&block);
        // Uses the second row's height as the melody height, or 252 when there are fewer than two
        // rows.
        const double melodyHeight = picture->layout.rows.heights.size() > 1 ? picture->layout.rows.heights[1] : 252;
        picture->pitchWindow = snapshot::foldedPitchWindow(measures, melodyHeight, model.guitar2DisplayPitch.get());
    }
    // Readers that already hold the old shared pointer keep the old picture, because it is
    // replaced rather than changed in place.
    snapshot_ = std::move(picture);
    version_ = Uuid::random();
}

} // namespace quillaro
