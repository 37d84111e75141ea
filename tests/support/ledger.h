#pragma once

// A store with preferences in a temporary folder, the clock pinned, and short ways to add
// records, for tests of the builders and the editing operations.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "records/records.h"
#include "support/temp_dir.h"

namespace brellow::test {

// Noon of a day in the current time zone.
Date day(int year, int month, int dayOfMonth, int hour = 12);

// Stands the process clock still at a time for its lifetime.
class PinnedClock {
 public:
  explicit PinnedClock(Date at);
  ~PinnedClock();
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
  void set(Date at) { clock_.set(at); }

 private:
  ManualClock clock_;
  Clock* previous_;
};

// Runs SQL on the store file through a connection of its own (triggers that make saves fail).
void execOnFile(const std::filesystem::path& file, const std::string& sql);

class Ledger : public ::testing::Test {
 protected:
  // "Now" is 15 March 2025, noon.
  Ledger() : clock(day(2025, 3, 15)) {}

  PinnedClock clock;
  TempDir dir;
  std::unique_ptr<Container> store = openStore(dir / "store.sqlite");
  Context& ctx = store->mainContext();
  Preferences prefsStore{dir / "preferences.json"};
  AppPreferences prefs{prefsStore};

  Currency* addCurrency(const std::string& code, double rate, bool isCurrent = false, bool isShortSymbol = false);
  Category* addCategory(const std::string& name, const std::string& type = "expense", const std::string& color = "grey",
                        std::optional<double> budget = std::nullopt, std::int64_t order = 0);
  Account* addAccount(const std::string& name, Currency* currency, double balance, bool isActive = true,
                      std::int64_t order = 0);
  Entry* addEntry(double amount, Date date, Category* category = nullptr, Account* account = nullptr,
                  Currency* currency = nullptr);
  // Both legs, the destination's amount converted; balances are left alone.
  std::pair<Entry*, Entry*> addTransfer(double amount, Date date, Account* from, Account* to);
  Budget* addBudget(double amount);
};

}  // namespace brellow::test
