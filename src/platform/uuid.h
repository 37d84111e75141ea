#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace brellow {

// A random (version 4) UUID; its text form is upper-case hexadecimal with hyphens.
class Uuid {
 public:
  Uuid() = default;  // the nil UUID
  static Uuid random();
  static std::optional<Uuid> parse(std::string_view text);  // either case accepted
  // The name-based (version 5, SHA-1) UUID of `name` in the namespace `space`: the same on every
  // device that derives it from the same two.
  static Uuid named(const Uuid& space, std::string_view name);

  std::string toString() const;
  bool isNil() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  // Byte by byte, written out: the standard library of the WebAssembly build orders no arrays.
  friend std::strong_ordering operator<=>(const Uuid& a, const Uuid& b) {
    return std::memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) <=> 0;
  }

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

// A process-wide source of random 63-bit positive integers, used as store keys.
std::int64_t randomKey();
// A store key taken from a UUID's bits, for records whose identity is derived rather than drawn.
std::int64_t keyFromUuid(const Uuid& id);

}  // namespace brellow
