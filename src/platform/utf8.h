#pragma once

// Text that enters the app must be UTF-8; text that leaves it (JSON, CSV) must be too, even when
// a stored value somehow is not.

#include <cstddef>
#include <string>
#include <string_view>

namespace brellow {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool isValidUtf8(std::string_view text);

// Characters (scalar values) of well-formed UTF-8, not bytes: every byte that does not continue a
// sequence starts one.
std::size_t characterCount(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view text);

}  // namespace brellow
