#pragma once

#include <cstdint>

#include "core/MeasureBlock.h"

namespace quillaro {

// A copied measure: a deep copy with new measure and note ids.
struct CopiedMeasure {
    std::int64_t sourceMeasureNumber = 0; // 1-based
    MeasureBlock block;
};

} // namespace quillaro
