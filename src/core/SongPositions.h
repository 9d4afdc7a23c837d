#pragma once

// Song time: where each measure starts and ends in beats, which measure a beat
// falls in, how a shortened measure's events are cut, how a running position
// wraps or stops, and where a beat lies on the timeline's columns.
//
// A beat is a quarter note; song positions count from the start of the first
// measure. A measure lasts 4 / clamp(lengthDivisor, 1, 5) beats.

#include <memory>
#include <optional>
#include <span>
#include <cstdint>
#include <vector>

#include "core/MeasureBlock.h"

namespace quillaro {

/// Duration in beats of a measure with the given length divisor (clamped to 1...5).
double measureDurationBeats(std::int64_t lengthDivisor);

struct BlockLocation {
    int blockIndex = 0;
    double localBeat = 0;
    double blockDuration = 4;
    bool operator==(const BlockLocation&) const = default;
};

struct PlaybackPosition {
    double beat = 0;
    bool reachedEnd = false;
    double wrapTailEnd = 0;
    double wrapHeadStart = 0;
    /// How many times the position has wrapped since the run started (0 before
    /// the first wrap). Lets a clock notice a wrap even when a late tick lands
    /// past the point where it last played.
    long long wrapCount = 0;
};

/// Wrap and stop rule of a running position. `rawElapsedBeats` counts from the
/// run's `resumeBeat`; a negative or NaN elapsed counts as 0.
PlaybackPosition resolvePlaybackPosition(double rawElapsedBeats, double resumeBeat,
                                         double loopStartBeat, double loopEndBeat,
                                         double songTotalBeats, bool isSection,
                                         bool isLooping);
/// The same rule for a run whose side of the section's end is decided by
/// `sideBeat` rather than by where it stands: before the end, the run wraps at
/// the section's end (at once when it already stands past it); at or after it,
/// at the song's end.
PlaybackPosition resolvePlaybackPosition(double rawElapsedBeats, double resumeBeat, double sideBeat,
                                         double loopStartBeat, double loopEndBeat,
                                         double songTotalBeats, bool isSection,
                                         bool isLooping);

/// Whether an event starting at `startBeat` sounds in a measure cut to `maxBeats`.
bool clippedEventKept(double startBeat, double maxBeats);
/// Duration of an event kept by `clippedEventKept`, cut to end before `maxBeats`.
double clippedEventDuration(double startBeat, double durationBeats, double maxBeats);

/// The events of a shortened measure: those that start before its length, each
/// cut to end 0.01 beat before it (at least 0.04 beat unless it already was shorter).
std::vector<NoteEvent> clippedEvents(const std::vector<NoteEvent>& events, double maxBeats);

/// Timeline geometry in points.
inline constexpr double trackHeaderWidth = 228;
inline constexpr double singleMeasureWidth = 252;
inline constexpr double beatWidth = singleMeasureWidth / 4;
/// max(measureCount, 4) columns, the header and 60 points after the last column.
double totalTimelineContentWidth(int measureCount);
/// Straight-line x of a beat used by the playback overlay (ignores shortened columns).
double gpuContentX(double beat);

namespace detail {
inline int lengthDivisorOf(const MeasureBlock& block) { return block.clampedLengthDivisor(); }
template <class P>
    requires requires(const P& p) { (*p).clampedLengthDivisor(); }
int lengthDivisorOf(const P& block)
{
    return (*block).clampedLengthDivisor();
}
} // namespace detail

/// Prefix sums of the measure durations of one song, built once per change of
/// the measure list. Every query is O(1) or O(log n).
class SongPositions {
public:
    SongPositions() = default;
    /// From the length divisors of the measures, in order (each clamped to 1...5).
    explicit SongPositions(std::span<const int> lengthDivisors);

    /// From any list of measures (values or pointers to them).
    template <class Blocks>
    static SongPositions of(const Blocks& blocks)
    {
        std::vector<int> divisors;
        divisors.reserve(std::size(blocks));
        for (const auto& b : blocks)
            divisors.push_back(detail::lengthDivisorOf(b));
        return SongPositions(divisors);
    }

    int count() const { return static_cast<int>(divisors_.size()); }
    /// Length divisor of measure i (within the list), clamped to 1...5.
    int lengthDivisor(int index) const { return divisors_[static_cast<size_t>(index)]; }

    /// Duration of measure i; 4 when i is outside the list.
    double blockDurationBeats(int index) const;
    /// Start beat of measure i: 0 for i <= 0, the song total past the end;
    /// with no measures every measure counts as 4 beats.
    double blockStartBeat(int index) const;
    /// Start plus the duration of the same index (4 outside the list).
    double blockEndBeat(int index) const;
    /// Sum of the durations, at least 0.4; 4 with no measures.
    double totalBeats() const;
    /// The measure a beat falls in; a beat a millionth or less before a
    /// measure's end belongs to the next one; past the end, the last measure.
    BlockLocation blockLocation(double beat) const;
    /// First measure whose end is at or after `beat` (count() when none): the
    /// first measure a window starting at `beat` can touch.
    int firstBlockEndingAtOrAfter(double beat) const;

    /// Section range of the loop settings: the start and end measure clamped as
    /// every reader does (start within the list, end at most the last and at
    /// least start). Absent with no measures.
    struct SectionRange {
        int startMeasure = 0;
        int endMeasure = 0;
        double startBeat = 0;
        double endBeat = 0;
    };
    std::optional<SectionRange> sectionRange(std::int64_t loopStartMeasure,
                                            std::int64_t loopEndMeasure) const;
    /// A measure index clamped to the list (0 with no measures).
    int clampedMeasureIndex(std::int64_t index) const;

    /// Content x of a beat on the measure columns.
    double editContentX(double beat) const;
    /// Beat under a content x (0.001 before the end of a measure for a point in
    /// the empty part of a shortened column or after the last column).
    double editBeat(double contentX) const;

private:
    std::vector<int> divisors_;
    std::vector<double> starts_; // starts_[i] = start of measure i; starts_[count] = sum
};

// Static forms on a list of measures, for callers that hold a copy of the song.
template <class Blocks>
double blockStartBeat(const Blocks& blocks, int index)
{
    return SongPositions::of(blocks).blockStartBeat(index);
}
template <class Blocks>
double blockEndBeat(const Blocks& blocks, int index)
{
    return SongPositions::of(blocks).blockEndBeat(index);
}

} // namespace quillaro
