/*
 * Finds the names that several records share and builds the short label that tells such records
 * apart.
 */
#include "screens/shared_names.h"

#include "platform/strings.h"

namespace brellow::web {

std::set<std::string> namesUsedTwice(const std::vector<std::string>& names) {
  std::set<std::string> seen, twice;
  // A failed insert means the name came before; three equal names still give one entry.
  for (const std::string& name : names)
    if (!seen.insert(name).second) twice.insert(name);
  return twice;
}

std::string telling(const Uuid& id, const std::string& currencyCode) {
  const std::string start = id.toString().substr(0, 8);
  const std::string told = localized("ID") + " " + start;
  return currencyCode.empty() ? told : currencyCode + " · " + told;
}

}  // namespace brellow::web
