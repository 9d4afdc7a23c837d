// Feeds arbitrary bytes to the measure and track readers. A read either
// fails with DecodeError or gives a record that writes and reads back equal.
// Seeds: fuzz/corpus/records_fuzz.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/JsonRead.h"
#include "core/MeasureBlock.h"
#include "core/Track.h"

namespace {

template <class Record>
void readAndRoundTrip(const nlohmann::json& value)
{
    try {
        Record record = Record::fromJson(value);
        const nlohmann::json written = record.toJson();
        Record again = Record::fromJson(nlohmann::json::parse(written.dump()));
        if (!(again == record))
            std::abort();
    } catch (const quillaro::DecodeError&) {
    }
}

template <class Record>
void readList(const nlohmann::json& value)
{
    try {
        (void)quillaro::jsonread::array(value, Record::fromJson);
    } catch (const quillaro::DecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return 0;
    readAndRoundTrip<quillaro::MeasureBlock>(value);
    readAndRoundTrip<quillaro::Track>(value);
    readList<quillaro::MeasureBlock>(value);
    readList<quillaro::Track>(value);
    return 0;
}
