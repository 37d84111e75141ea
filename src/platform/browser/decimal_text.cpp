/*
 * Forwards the conversions between doubles and text to the portable implementation with their
 * arguments unchanged, so the results, end pointers and error codes are the ones that code
 * returns.
 */
#include "platform/decimal_text.h"

#include "platform/portable_decimal.h"

namespace brellow {

std::from_chars_result decimalFromChars(const char* first, const char* last, double& value, std::chars_format format) {
  return portable::decimalFromChars(first, last, value, format);
}

std::to_chars_result decimalToChars(char* first, char* last, double value) {
  return portable::decimalToChars(first, last, value);
}

std::to_chars_result decimalToChars(char* first, char* last, double value, std::chars_format format) {
  return portable::decimalToChars(first, last, value, format);
}

}  // namespace brellow
