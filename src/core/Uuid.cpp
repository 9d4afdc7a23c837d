/*
 * Makes, parses, prints and hashes 16-byte ids. random fills the bytes from a per-thread 64-bit
 * engine and then sets the version and variant bits. parse accepts only the 36-character
 * hyphenated form, with hex digits of either case, and toString prints that same form in upper
 * case, so parse(toString()) gives back the same bytes.
 */
#include "core/Uuid.h"

#include <random>

namespace quillaro {

namespace {

// Hex digit values by byte; -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    // The table is built at compile time. Both cases map to the same values, so 'a' and 'A' both
    // give 10.
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 10; ++c)
        table['0' + c] = static_cast<std::int8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table['a' + c] = static_cast<std::int8_t>(10 + c);
        table['A' + c] = static_cast<std::int8_t>(10 + c);
    }
    return table;
}();

// Offsets of the 16 hex pairs in the 36-character form.
constexpr std::array<std::uint8_t, 16> kPairOffsets{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

std::uint64_t loadWord(const Uuid::Bytes& b, std::size_t offset)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = (v << 8) | b[offset + i];
    return v;
}

} // namespace

Uuid Uuid::random()
{
    // thread_local gives each thread its own engine, seeded once on that thread's first call, so
    // no lock is needed.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    Bytes b;
    std::uint64_t hi = engine();
    std::uint64_t lo = engine();
    for (std::size_t i = 0; i < 8; ++i) {
        b[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
        b[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // Braces, misplaced hyphens and any other length are rejected before a single digit is read.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    Bytes b{};
    int invalid = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = kHexValues[static_cast<unsigned char>(text[kPairOffsets[i]])];
        const int low = kHexValues[static_cast<unsigned char>(text[kPairOffsets[i] + 1])];
        // Valid digits are 0…15, so the OR turns negative only if some lookup gave −1; in that
        // case the bytes built from the bad digits are thrown away.
        invalid |= high | low; // negative when either is not a hex digit
        b[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    if (invalid < 0)
        return std::nullopt;
    return Uuid(b);
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.resize(36);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping that parse expects.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s[pos++] = '-';
        s[pos++] = digits[bytes_[i] >> 4];
        s[pos++] = digits[bytes_[i] & 0x0F];
    }
    return s;
}

bool Uuid::isNil() const
{
    // The id is compared with a default-constructed Uuid.
    return *this == Uuid();
}

std::size_t Uuid::hash() const
{
    // Both halves are read big-endian and then mixed, so ids that differ in either half give
    // different inputs to the final steps.
    std::uint64_t hi = loadWord(bytes_, 0);
    std::uint64_t lo = loadWord(bytes_, 8);
    // Mix the halves so that ids differing in either half spread well.
    std::uint64_t h = hi ^ (lo + 0x9E3779B97F4A7C15ULL + (hi << 6) + (hi >> 2));
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

} // namespace quillaro
