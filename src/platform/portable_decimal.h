#pragma once

// decimal_text.h's functions from the C library's strtod and printf, for a standard library that
// lacks std::from_chars and std::to_chars for doubles. Built everywhere, so that the tests hold it
// to the standard library's answers.

#include <charconv>

namespace brellow::portable {

std::from_chars_result decimalFromChars(const char* first, const char* last, double& value,
                                        std::chars_format format = std::chars_format::general);
std::to_chars_result decimalToChars(char* first, char* last, double value);
// fixed or scientific, each at its shortest.
std::to_chars_result decimalToChars(char* first, char* last, double value, std::chars_format format);

}  // namespace brellow::portable
