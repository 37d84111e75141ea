#pragma once

// std::from_chars and std::to_chars for doubles, under names of their own: the standard library
// of the WebAssembly build has them for integers only. The same results on every build (the
// machine's build forwards to the standard library; portable_decimal.h is the other one).

#include <charconv>

namespace brellow {

std::from_chars_result decimalFromChars(const char* first, const char* last, double& value,
                                        std::chars_format format = std::chars_format::general);
// The shortest text that reads back as the same double.
std::to_chars_result decimalToChars(char* first, char* last, double value);
std::to_chars_result decimalToChars(char* first, char* last, double value, std::chars_format format);

}  // namespace brellow
