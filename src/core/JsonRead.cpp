/*
 * Implements the strict readers: each checks the exact nlohmann::json type, converts the value,
 * checks its range and throws DecodeError through fail with a short description. As an error
 * leaves nested readers, rethrowIn and rethrowAtIndex prefix it with a key or an index, building a
 * path to the failing value. ObjectReader keeps a reference to one object and a record name. Its
 * find treats null as missing, and its context joins the record and the key for those prefixes.
 */
#include "core/JsonRead.h"

#include <cmath>

#include "core/TextNormalization.h"

namespace quillaro::jsonread {

void fail(const std::string& why)
{
    throw DecodeError(why);
}

void rethrowIn(std::string_view context, const DecodeError& error)
{
    std::string text(context);
    const std::string inner = error.what();
    // An empty description gets no separator, and one that starts with an index joins without one.
    // A text element failing at index 3 under required("guitar2Notes") gives
    // "MeasureBlock.guitar2Notes[3]: expected a text, found number".
    if (!inner.empty() && inner.front() != '[')
        text += ": ";
    text += inner;
    throw DecodeError(text);
}

void rethrowAtIndex(std::size_t index, const DecodeError& error)
{
    rethrowIn("[" + std::to_string(index) + "]", error);
}

const char* typeName(const Json& value)
{
    return value.type_name();
}

const std::string& rawText(const Json& value)
{
    // get_ptr yields null for any other type, so numbers and other values are never converted to
    // text.
    const auto* s = value.get_ptr<const Json::string_t*>();
    if (s == nullptr)
        fail(std::string("expected a text, found ") + typeName(value));
    return *s;
}

std::string text(const Json& value)
{
    return normalizedNFC(rawText(value));
}

bool boolean(const Json& value)
{
    const auto* b = value.get_ptr<const Json::boolean_t*>();
    if (b == nullptr)
        fail(std::string("expected true or false, found ") + typeName(value));
    return *b;
}

// The integer accessors of nlohmann::json also answer for unsigned values
// (reinterpreting their bits), so the exact type is checked first.
double number(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_float:
        return value.get_ref<const Json::number_float_t&>();
    case Json::value_t::number_unsigned:
        // Integers beyond 2^53 round to the nearest double.
        return static_cast<double>(value.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_integer:
        return static_cast<double>(value.get_ref<const Json::number_integer_t&>());
    default:
        // fail never returns, so nothing follows the switch.
        fail(std::string("expected a number, found ") + typeName(value));
    }
}

float float32(const Json& value)
{
    double d = number(value);
    // Only finite values are range-checked. For example, 1e39 fails, while 3.0e38 passes and is
    // rounded to float.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        fail("number " + std::to_string(d) + " does not fit a 32-bit float");
    return static_cast<float>(d);
}

std::int64_t integer(const Json& value, std::int64_t min, std::int64_t max)
{
    std::int64_t result = 0;
    switch (value.type()) {
    case Json::value_t::number_integer:
        result = value.get_ref<const Json::number_integer_t&>();
        break;
    case Json::value_t::number_unsigned: {
        const std::uint64_t u = value.get_ref<const Json::number_unsigned_t&>();
        // The check comes before the cast, so no value above the int64 maximum wraps to a negative
        // one.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail("integer " + std::to_string(u) + " is out of range");
        result = static_cast<std::int64_t>(u);
        break;
    }
    case Json::value_t::number_float: {
        const double d = value.get_ref<const Json::number_float_t&>();
        // 2^63 is exactly representable; every integral double below it fits.
        if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            fail("expected an integer, found the number " + value.dump());
        // Integral floats convert exactly: 3.0 gives 3, while 3.5 and 1e19 already failed above.
        result = static_cast<std::int64_t>(d);
        break;
    }
    default:
        fail(std::string("expected an integer, found ") + typeName(value));
    }
    // The range check applies to every source type after conversion.
    if (result < min || result > max)
        fail("integer " + std::to_string(result) + " outside " + std::to_string(min) + "…" + std::to_string(max));
    return result;
}

std::uint8_t uint8(const Json& value)
{
    // The 0…255 check makes the narrowing cast lossless.
    return static_cast<std::uint8_t>(integer(value, 0, 255));
}

std::uint32_t uint32(const Json& value)
{
    return static_cast<std::uint32_t>(integer(value, 0, 4294967295LL));
}

Uuid uuid(const Json& value)
{
    const auto* s = value.get_ptr<const Json::string_t*>();
    if (s == nullptr)
        fail(std::string("expected a UUID text, found ") + typeName(value));
    std::optional<Uuid> id = Uuid::parse(*s);
    if (!id)
        fail("text of " + std::to_string(s->size()) + " bytes is not a UUID");
    return *id;
}

ObjectReader::ObjectReader(const Json& value, std::string_view recordName)
    : object_(value), recordName_(recordName)
{
    // The reader keeps a reference to value and a view of recordName, so both must outlive it.
    if (!value.is_object())
        fail(std::string(recordName) + ": expected an object, found " + typeName(value));
}

const Json* ObjectReader::find(std::string_view key) const
{
    auto it = object_.find(key);
    // A null value is reported as missing, which lets optional and value fall back to their
    // defaults.
    if (it == object_.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string ObjectReader::context(std::string_view key) const
{
    // For example, "MeasureBlock" and "id" give "MeasureBlock.id".
    std::string out(recordName_);
    out += '.';
    out += key;
    return out;
}

} // namespace quillaro::jsonread
