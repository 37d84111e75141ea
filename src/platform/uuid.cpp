/*
 * Makes, reads and prints UUIDs and derives 63-bit store keys. Random ids and random keys draw
 * from one generator per thread, while named() hashes the namespace bytes followed by the name and
 * needs no random state. parse() and toString() convert between the 16 bytes and the 36-character
 * text.
 */
#include "platform/uuid.h"

#include <array>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/sha1.h"

namespace brellow {
namespace {

std::mt19937_64& generator() {
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  return gen;
}

// A table rather than branches: every stored record's id is read through here.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

Uuid Uuid::random() {
  Uuid u;
  auto& gen = generator();
  std::uint64_t hi = gen(), lo = gen();
  for (int i = 0; i < 8; ++i) {
    u.bytes_[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
    u.bytes_[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
  }
  // The high nibble of byte 6 holds the version and the top two bits of byte 8 the variant, which
  // leaves 122 random bits. 0xAB in byte 6 becomes 0x4B.
  u.bytes_[6] = (u.bytes_[6] & 0x0F) | 0x40;
  u.bytes_[8] = (u.bytes_[8] & 0x3F) | 0x80;
  return u;
}

Uuid Uuid::named(const Uuid& space, std::string_view name) {
  std::string input(space.bytes_.begin(), space.bytes_.end());
  input += name;
  const auto digest = sha1(input);
  Uuid u;
  // The digest has 20 bytes; the last four are dropped.
  for (int i = 0; i < 16; ++i) u.bytes_[i] = digest[i];
  u.bytes_[6] = (u.bytes_[6] & 0x0F) | 0x50;
  u.bytes_[8] = (u.bytes_[8] & 0x3F) | 0x80;
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  int byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // Reading text[i + 1] stays in bounds: the length is 36 and the groups between hyphens have
    // even lengths, so the last pair starts at 34. "7f" gives 7 * 16 + 15 = 127.
    int h = hexValue(text[i]), l = hexValue(text[i + 1]);
    if (h < 0 || l < 0) return std::nullopt;
    u.bytes_[byte++] = static_cast<std::uint8_t>(h * 16 + l);
    i += 2;
  }
  return u;
}

std::string Uuid::toString() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes_[i] >> 4]);
    out.push_back(digits[bytes_[i] & 0xF]);
  }
  return out;
}

bool Uuid::isNil() const {
  for (auto b : bytes_)
    if (b != 0) return false;
  return true;
}

std::int64_t randomKey() {
  std::int64_t k;
  do {
    k = static_cast<std::int64_t>(generator()() >> 1);
  } while (k == 0);
  return k;
}

std::int64_t keyFromUuid(const Uuid& id) {
  std::uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = (k << 8) | id.bytes()[i];
  // Dropping the lowest bit keeps the signed key from being negative, and a 0 becomes 1. Ids that
  // differ only in that bit or in the last eight bytes share a key.
  k >>= 1;
  return k == 0 ? 1 : static_cast<std::int64_t>(k);
}

}  // namespace brellow
