#pragma once

// SHA-1, for name-based UUIDs: the same bytes give the same id on every device.

#include <array>
#include <cstdint>
#include <string_view>

namespace brellow {

// The digest of the bytes; throws std::runtime_error when no SHA-1 is available.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);

}  // namespace brellow
