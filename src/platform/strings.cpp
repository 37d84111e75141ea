#include "platform/strings.h"

namespace brellow {

std::string localized(std::string_view key) { return std::string(key); }

}  // namespace brellow
