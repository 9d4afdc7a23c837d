#include "core/StepGridEdits.h"

namespace quillaro::stepgrid {

namespace {
// Far beyond any grid (32 steps), far below the integer limits.
constexpr std::int64_t kStepBound = std::int64_t{1} << 40;
} // namespace

std::int64_t clampedSteps(std::int64_t subdivisions)
{
    return std::clamp(subdivisions, kMinSteps, kMaxSteps);
}

std::int64_t boundedStep(std::int64_t step)
{
    return std::clamp(step, -kStepBound, kStepBound);
}

std::int64_t fitLength(std::int64_t length, std::int64_t steps, std::int64_t step)
{
    const std::int64_t room = boundedStep(steps) - boundedStep(step);
    return std::max<std::int64_t>(1, std::min(length, room));
}

bool spanContains(std::int64_t start, std::int64_t length, std::int64_t step)
{
    if (step < start || length <= 0)
        return false;
    // The distance fits in 64 unsigned bits whatever the two steps are.
    const std::uint64_t offset = static_cast<std::uint64_t>(step) - static_cast<std::uint64_t>(start);
    return offset < static_cast<std::uint64_t>(length);
}

std::optional<std::uint8_t> midpointPitch(const std::vector<std::uint8_t>& pitches)
{
    if (pitches.empty())
        return std::nullopt;
    const auto [low, high] = std::minmax_element(pitches.begin(), pitches.end());
    return static_cast<std::uint8_t>((int(*low) + int(*high)) / 2);
}

} // namespace quillaro::stepgrid
