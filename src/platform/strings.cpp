#include "platform/strings.h"

#include <array>
#include <utility>

namespace brellow {

namespace {

// Keys whose English text is not the key itself.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEnglish{{
    {"%@ left (short)", "%@ left"},
    {"%@ over (short)", "%@ over"},
    {"Expense Single", "Expense"},
    {"Income Single", "Income"},
    {"Transfer Single", "Transfer"},
    {"Import data (button)", "Import data"},
}};

}  // namespace

std::string localized(std::string_view key) {
  for (const auto& [k, v] : kEnglish)
    if (k == key) return std::string(v);
  return std::string(key);
}

}  // namespace brellow
