/*
 * Forwards conversions between doubles and text to the standard library, handing its result
 * through unchanged, so callers check the returned ec and ptr as usual.
 */
#include "platform/decimal_text.h"

namespace brellow {

std::from_chars_result decimalFromChars(const char* first, const char* last, double& value, std::chars_format format) {
  return std::from_chars(first, last, value, format);
}

std::to_chars_result decimalToChars(char* first, char* last, double value) { return std::to_chars(first, last, value); }

std::to_chars_result decimalToChars(char* first, char* last, double value, std::chars_format format) {
  return std::to_chars(first, last, value, format);
}

}  // namespace brellow
