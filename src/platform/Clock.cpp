/*
 * Gives every caller the same steady clock, built on first use.
 */
#include "platform/Clock.h"

namespace quillaro {

const SteadyClock& SteadyClock::shared()
{
    static const SteadyClock clock;
    return clock;
}

} // namespace quillaro
