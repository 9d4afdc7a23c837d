#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillaro {

// A 128-bit identifier. The default value is the nil id (all zero).
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) id.
    static Uuid random();

    // Reads the 36-character form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with
    // hexadecimal digits in either case; anything else gives no value.
    static std::optional<Uuid> parse(std::string_view text);

    // The 36-character form in upper case.
    std::string toString() const;

    bool isNil() const;
    const Bytes& bytes() const { return bytes_; }
    std::size_t hash() const;

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

} // namespace quillaro

template <>
struct std::hash<quillaro::Uuid> {
    std::size_t operator()(const quillaro::Uuid& id) const noexcept { return id.hash(); }
};
