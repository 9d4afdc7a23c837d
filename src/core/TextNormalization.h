#pragma once

#include <string>
#include <string_view>

namespace quillaro {

// The text in Unicode normalisation form C (composed). Texts read from outside
// go through this so that canonically equivalent texts compare equal byte for
// byte. Ill-formed UTF-8 sequences become U+FFFD.
std::string normalizedNFC(std::string_view text);

} // namespace quillaro
