/*
 * Turns a list of measure length divisors into song time. The constructor clamps each divisor and
 * builds the running starts once; every query then reads those two vectors, mostly by binary
 * search over the measure ends. editContentX and editBeat convert between beats and column x, each
 * 252-point column holding one measure from its left edge. Free functions give the playback wrap
 * and stop rule, the cutting of events in shortened measures, and the straight-line overlay x.
 */
#include "core/SongPositions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillaro {

namespace {

constexpr double kMinSongBeats = 0.4;
constexpr double kMinWrapSpan = 0.4;
// Lets a beat that lands just short of a measure's end through rounding in the running sums map to
// the next measure.
constexpr double kMeasureEndTolerance = 0.000001;

// Largest beat whose measure index still fits an int with 4-beat measures.
constexpr double kMaxFiniteBeat = 4.0 * 1e9;

// Also turns +infinity into the cap.
double finiteNonNegative(double beat)
{
    if (!(beat > 0)) // negative or NaN
        return 0;
    return std::min(beat, kMaxFiniteBeat);
}

// Whole number of spans passed since `from` (position p ≥ from), saturated.
long long spansPassed(double p, double from, double span)
{
    // The test is false for NaN and infinity too; saturating at half the maximum keeps the
    // caller's 1 + result from overflowing.
    const double n = std::floor((p - from) / span);
    if (!(n < 9e18))
        return std::numeric_limits<long long>::max() / 2;
    return static_cast<long long>(n);
}

} // namespace

double measureDurationBeats(std::int64_t lengthDivisor)
{
    // Divisor 3 gives about 1.333 beats; 0 or below gives 4; 7 gives 0.8.
    return 4.0 / static_cast<double>(std::clamp<std::int64_t>(lengthDivisor, 1, 5));
}

PlaybackPosition resolvePlaybackPosition(double e, double r, double ls, double le, double total,
                                         bool isSection, bool isLooping)
{
    return resolvePlaybackPosition(e, r, r, ls, le, total, isSection, isLooping);
}

PlaybackPosition resolvePlaybackPosition(double e, double r, double side, double ls, double le,
                                         double total, bool isSection, bool isLooping)
{
    // Both floors keep the fmod divisor above 0.
    const double songTotal = std::max(total, kMinSongBeats);
    const double span = (le - ls >= kMinWrapSpan) ? le - ls : kMinWrapSpan;
    // A NaN elapsed fails the test, so the run stays at its resume beat.
    const double p = (e >= 0) ? r + e : r;

    PlaybackPosition out;
    double tail;
    double head;
    double wrapSpan;
    if (!isSection) {
        head = 0;
        tail = songTotal;
        wrapSpan = songTotal;
    } else {
        head = ls;
        // A run on the far side of the section's end plays to the song's end, then wraps back to
        // the section start.
        tail = (side < le) ? le : songTotal;
        wrapSpan = span;
    }
    out.wrapHeadStart = head;
    out.wrapTailEnd = tail;
    if (p < tail) {
        out.beat = p;
        return out;
    }
    if (!isLooping) {
        out.beat = tail;
        out.reachedEnd = true;
        return out;
    }
    const double over = isSection ? p - tail : p;
    // With section 4…8, side 5 and p 9.5: tail 8, over 1.5, beat 5.5, wrapCount 1 + floor(1.5 / 4)
    // = 1. Without a section, total 16 and p 35: beat 3, wrapCount 1 + floor(19 / 16) = 2.
    out.beat = head + std::fmod(over, wrapSpan);
    // Without the section the first wrap comes at the song end (the run may
    // have started anywhere before it); every further one a song total later.
    out.wrapCount = 1 + spansPassed(p, tail, wrapSpan);
    return out;
}

// The length a shortened measure is cut to: at least 0.05 beat (NaN too).
static double clipLimit(double maxBeats) { return maxBeats > 0.05 ? maxBeats : 0.05; }

bool clippedEventKept(double startBeat, double maxBeats)
{
    // The 0.0001 margin drops an event that starts just short of the limit, such as 0.99995 in a
    // 1-beat measure.
    return startBeat < clipLimit(maxBeats) - 0.0001;
}

double clippedEventDuration(double startBeat, double durationBeats, double maxBeats)
{
    const double limit = clipLimit(maxBeats);
    // Limit 2, start 1.5, duration 1 gives 0.49; start 1.98 gives the 0.04 floor.
    return std::min(durationBeats, std::max(limit - startBeat - 0.01, 0.04));
}

std::vector<NoteEvent> clippedEvents(const std::vector<NoteEvent>& events, double maxBeats)
{
    std::vector<NoteEvent> out;
    out.reserve(events.size());
    for (const NoteEvent& ev : events) {
        if (!clippedEventKept(ev.startBeat, maxBeats))
            continue;
        NoteEvent kept = ev;
        kept.durationBeats = clippedEventDuration(ev.startBeat, ev.durationBeats, maxBeats);
        out.push_back(std::move(kept));
    }
    return out;
}

double totalTimelineContentWidth(int measureCount)
{
    // Two measures give 4 × 252 + 228 + 60 = 1296.
    return std::max(measureCount, 4) * singleMeasureWidth + trackHeaderWidth + 60;
}

double gpuContentX(double beat)
{
    return trackHeaderWidth + (beat > 0 ? beat : 0.0) * beatWidth; // NaN counts as 0
}

// Divisors {1, 2} give starts {0, 4, 6}: one more entry than measures, the last being the song
// total.
SongPositions::SongPositions(std::span<const int> lengthDivisors)
{
    divisors_.reserve(lengthDivisors.size());
    for (int d : lengthDivisors)
        divisors_.push_back(std::clamp(d, 1, 5));
    starts_.reserve(divisors_.size() + 1);
    double s = 0;
    starts_.push_back(s);
    for (int d : divisors_) {
        s += measureDurationBeats(d);
        starts_.push_back(s);
    }
}

double SongPositions::blockDurationBeats(int index) const
{
    if (index < 0 || index >= count())
        return 4;
    return measureDurationBeats(divisors_[static_cast<size_t>(index)]);
}

double SongPositions::blockStartBeat(int index) const
{
    if (divisors_.empty())
        return std::max(index, 0) * 4.0;
    if (index <= 0)
        return 0;
    return starts_[static_cast<size_t>(std::min(index, count()))];
}

double SongPositions::blockEndBeat(int index) const
{
    // An index past the list ends 4 beats after the song total.
    return blockStartBeat(index) + blockDurationBeats(index);
}

double SongPositions::totalBeats() const
{
    if (divisors_.empty())
        return 4;
    return std::max(starts_.back(), kMinSongBeats);
}

BlockLocation SongPositions::blockLocation(double beat) const
{
    const double b = finiteNonNegative(beat);
    if (divisors_.empty()) {
        const double index = std::floor(b / 4);
        return {static_cast<int>(index), b - 4 * index, 4};
    }
    // First measure i with b < end(i) - tolerance; ends are increasing.
    const auto ends = std::span<const double>(starts_).subspan(1);
    // With ends {4, 6}, beat 3.9999995 is not below 4 − 0.000001, so it falls in measure 1.
    const auto it = std::upper_bound(ends.begin(), ends.end(), b, [](double value, double end) {
        return value < end - kMeasureEndTolerance;
    });
    // A beat past every end lands in the last measure; the min below caps its local beat at that
    // measure's duration.
    const int i = (it == ends.end()) ? count() - 1 : static_cast<int>(it - ends.begin());
    const double start = starts_[static_cast<size_t>(i)];
    const double duration = blockDurationBeats(i);
    return {i, std::max(std::min(b - start, duration), 0.0), duration};
}

int SongPositions::firstBlockEndingAtOrAfter(double beat) const
{
    const auto ends = std::span<const double>(starts_).subspan(1);
    // Unlike blockLocation there is no tolerance: with ends {4, 6}, beat 4 gives measure 0.
    return static_cast<int>(std::lower_bound(ends.begin(), ends.end(), beat) - ends.begin());
}

int SongPositions::clampedMeasureIndex(std::int64_t index) const
{
    if (divisors_.empty())
        return 0;
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, count() - 1));
}

std::optional<SongPositions::SectionRange>
SongPositions::sectionRange(std::int64_t loopStartMeasure, std::int64_t loopEndMeasure) const
{
    if (divisors_.empty())
        return std::nullopt;
    SectionRange range;
    range.startMeasure = clampedMeasureIndex(loopStartMeasure);
    range.endMeasure = static_cast<int>(
        std::max<std::int64_t>(std::min<std::int64_t>(loopEndMeasure, count() - 1), range.startMeasure));
    range.startBeat = blockStartBeat(range.startMeasure);
    range.endBeat = blockEndBeat(range.endMeasure);
    return range;
}

double SongPositions::editContentX(double beat) const
{
    const BlockLocation loc = blockLocation(beat);
    // A shortened measure fills only the left part of its column: beat 5 in a half-length measure
    // 1 gives 228 + 252 + 63 = 543.
    return trackHeaderWidth + loc.blockIndex * singleMeasureWidth + loc.localBeat * beatWidth;
}

double SongPositions::editBeat(double contentX) const
{
    double u = contentX - trackHeaderWidth;
    if (divisors_.empty())
        return (u > 0) ? u / singleMeasureWidth * 4 : 0.0;
    if (!(u > 0)) // negative or NaN
        u = 0;
    const int i = static_cast<int>(
        std::min(std::floor(u / singleMeasureWidth), static_cast<double>(count() - 1)));
    const double f = (u - i * singleMeasureWidth) / singleMeasureWidth;
    const double local = (f < 1) ? std::max(f * 4, 0.0) : 4.0;
    const double duration = blockDurationBeats(i);
    // In a half-length measure 1, u = 452 gives local about 3.17, cut to 1.999, so the beat is
    // 5.999.
    const double result = blockStartBeat(i) + std::min(local, duration - 0.001);
    return std::max(result, 0.0);
}

} // namespace quillaro
