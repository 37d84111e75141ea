#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

namespace brellow {

// The ready-made records of a new user.
struct SampleData {
  // The ISO codes of the default currencies, in list order.
  static const std::vector<std::string>& currencyCodes();
  // New default categories (expense then income) and accounts; each call makes new records.
  static std::vector<std::shared_ptr<Category>> defaultCategories();
  static std::vector<std::shared_ptr<Account>> defaultAccounts(Currency* currency);

  // Seeds an empty store (one without categories) on the container's main context, with
  // `localCurrencyCode` selected and main ("USD" when the locale has none). Reports no failure.
  // The records' ids (and store keys) are derived from their names, the same on every device.
  static void seed(Container& container, const std::optional<std::string>& localCurrencyCode);
};

}  // namespace brellow
