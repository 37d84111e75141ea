/*
 * Maps a state's name to the JSON of what the model holds when asked, comparing the names one by
 * one; an unmatched name falls through to none.
 */
#include "assembly/state_api.h"

#include <algorithm>

namespace brellow {

// Kept by hand beside the comparisons in viewStateJson: a new state needs both an entry here and a
// branch there.
const std::vector<std::string>& viewStateNames() {
  static const std::vector<std::string> names{"balance",    "monthly",  "yearly", "entryList", "recurrings",
                                              "currencies", "accounts", "search", "entry"};
  return names;
}

std::optional<Json> viewStateJson(AppViewModel& vm, const std::string& name) {
  if (name == "balance") return toJson(vm.balance());
  if (name == "monthly") return toJson(vm.monthly());
  if (name == "yearly") return toJson(vm.yearly());
  if (name == "entryList") return toJson(vm.entryList());
  if (name == "recurrings") {
    vm.send(action::LoadRecurrings{});
    return toJson(vm.recurrings());
  }
  if (name == "currencies") return toJson(vm.currencies());
  if (name == "accounts") return toJson(vm.accounts());
  if (name == "search") return toJson(vm.search());
  if (name == "entry") return toJson(vm.entry());
  return std::nullopt;
}

}  // namespace brellow
