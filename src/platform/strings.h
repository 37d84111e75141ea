#pragma once

#include <string>
#include <string_view>

namespace brellow {

// The user-visible text for an English key in the current language.
// Only English exists so far; most keys are their own English text.
std::string localized(std::string_view key);

}  // namespace brellow
