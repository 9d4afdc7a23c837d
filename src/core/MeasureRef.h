#pragma once

#include <type_traits>

#include "core/MeasureBlock.h"

namespace quillaro {

// The measure of a list entry that holds it by value or by pointer, so that
// song-wide helpers take either form of the measure list.
template <class B>
const MeasureBlock& measureRef(const B& block)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<B>, MeasureBlock>)
        return block;
    else
        return *block;
}

} // namespace quillaro
