#include "core/Uuid.h"

#include <random>

namespace quillaro {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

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
    if (text.size() != 36)
        return std::nullopt;
    Bytes b{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenPosition(i + 1))
            return std::nullopt;
        b[out++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return Uuid(b);
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.resize(36);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s[pos++] = '-';
        s[pos++] = digits[bytes_[i] >> 4];
        s[pos++] = digits[bytes_[i] & 0x0F];
    }
    return s;
}

bool Uuid::isNil() const
{
    return *this == Uuid();
}

std::size_t Uuid::hash() const
{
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
