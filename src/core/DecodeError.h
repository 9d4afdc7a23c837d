#pragma once

#include <stdexcept>
#include <string>

namespace quillaro {

// A value that could not be read from outside input. The description names
// where the read failed ("MeasureBlock.guitar2Notes[3]: Guitar2Note.note: …")
// and why.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

} // namespace quillaro
