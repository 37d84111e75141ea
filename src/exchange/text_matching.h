#pragma once

// How the import compares texts: white space and line breaks at either end do not count, nor
// does letter case (lower-cased the same way in every locale).

#include <string>
#include <string_view>

namespace brellow {

// Without Unicode white space (line breaks included) at either end.
std::string_view trimmedText(std::string_view text);

// Lower-cased with the locale-independent Unicode rules.
std::string rootLowerCased(std::string_view text);

// Trimmed, then lower-cased: two texts that compare equal give the same result.
std::string comparableText(std::string_view text);

}  // namespace brellow
