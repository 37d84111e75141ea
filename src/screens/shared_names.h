#pragma once

// Records of one name (each device made its own "Savings" before they met) are shown apart by
// the start of their id, which the command line takes to pick one.

#include <set>
#include <string>
#include <vector>

#include "platform/uuid.h"

namespace brellow::web {

// The names that occur more than once.
std::set<std::string> namesUsedTwice(const std::vector<std::string>& names);
// "ID 7e57ab1e", with the currency first when there is one: "EUR · ID 7e57ab1e".
std::string telling(const Uuid& id, const std::string& currencyCode = "");

}  // namespace brellow::web
