#pragma once

// Template values together with a fingerprint of them: every value set goes into both, so that
// two equal fingerprints stand for the same values (a page's marks rest on this).

#include <cstdint>
#include <string>
#include <string_view>

#include "screens/templates.h"

namespace brellow::web {

std::uint64_t textPrint(std::string_view text);
// Adds `value`'s fingerprint to `before`; the order counts.
std::uint64_t addPrint(std::uint64_t before, std::uint64_t value);

class PrintedData {
 public:
  void set(std::string_view key, std::string value);
  void set(std::string_view key, bool value);
  TemplateData& data() { return data_; }
  std::uint64_t print() const { return print_; }

 private:
  TemplateData data_;
  std::uint64_t print_ = 0x243f6a8885a308d3ULL;
};

}  // namespace brellow::web
