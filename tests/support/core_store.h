#pragma once

// A small store in a temporary folder with a pinned clock and preferences, for the builders
// of the app model, with helpers that make records in one line.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "records/records.h"
#include "support/temp_dir.h"

namespace brellow::test {

// Local time in the current zone; the test fails on a date that does not exist.
inline Date at(int year, int month, int day, int hour = 0, int minute = 0) {
  auto d = localDate(year, month, day, hour, minute);
  EXPECT_TRUE(d.has_value()) << year << "-" << month << "-" << day;
  return d.value_or(Date{});
}

// The optional fields of a new transaction, named where they are given:
// `addEntry(10, day, Fields().category(rent).account(wallet))`.
struct Fields {
  Category* category_ = nullptr;
  Account* account_ = nullptr;
  Currency* currency_ = nullptr;
  std::optional<std::string> note_;
  std::optional<std::string> recurring_;

  Fields& category(Category* c) { return category_ = c, *this; }
  Fields& account(Account* a) { return account_ = a, *this; }
  Fields& currency(Currency* c) { return currency_ = c, *this; }
  Fields& note(std::string n) { return note_ = std::move(n), *this; }
  Fields& recurring(std::string r) { return recurring_ = std::move(r), *this; }
};

class CoreStore : public ::testing::Test {
 protected:
  // Sunday 15 March 2026, 12:00 in the test zone.
  CoreStore() : clock_(at(2026, 3, 15, 12)), previous_(setProcessClock(&clock_)) {}
  ~CoreStore() override { setProcessClock(previous_); }

  void setNow(Date d) { clock_.set(d); }
  Date today() const { return startOfDay(clock_.now()); }

  Currency* addCurrency(const std::string& code, double rate, bool isMain = false, bool isShortSymbol = false) {
    auto c = Currency::create();
    c->setCode(code);
    c->setRate(rate);
    c->setIsSelected(true);
    c->setIsCurrent(isMain);
    c->setIsShortSymbol(isShortSymbol);
    ctx.insert(c);
    return c.get();
  }
  Account* addAccount(const std::string& name, const std::string& icon, Currency* currency = nullptr,
                      double balance = 0, bool active = true, std::int64_t order = 0) {
    auto a = Account::create();
    a->setName(name);
    a->setIcon(icon);
    a->setCurrency(currency);
    a->setBalance(balance);
    a->setIsActive(active);
    a->setOrder(order);
    ctx.insert(a);
    return a.get();
  }
  Category* addCategory(const std::string& name, const std::string& type, const std::string& icon = "🛒",
                        std::optional<double> budget = std::nullopt) {
    auto c = Category::create();
    c->setName(name);
    c->setType(type);
    c->setIcon(icon);
    c->setBudget(budget);
    ctx.insert(c);
    return c.get();
  }
  Entry* addEntry(double amount, Date date, const Fields& fields = Fields()) {
    auto e = Entry::create();
    e->setAmount(amount);
    e->setDate(date);
    e->setCategory(fields.category_);
    e->setAccount(fields.account_);
    e->setCurrency(fields.currency_);
    e->setNote(fields.note_);
    e->setRecurring(fields.recurring_);
    ctx.insert(e);
    return e.get();
  }
  // Both legs of a transfer; returns the source leg.
  Entry* addTransfer(double amount, Date date, Account* from, Account* to) {
    Entry* source = addEntry(amount, date, Fields().account(from).currency(from->currency()));
    Entry* destination = addEntry(amount, date, Fields().account(to).currency(to->currency()));
    destination->setEntry(source);
    return source;
  }

  TempDir dir;
  std::unique_ptr<Container> store = openStore(dir / "store.sqlite");
  Context& ctx = store->mainContext();
  Preferences preferenceFile{dir / "preferences.json"};
  AppPreferences prefs{preferenceFile};

 private:
  ManualClock clock_;
  Clock* previous_;
};

}  // namespace brellow::test
