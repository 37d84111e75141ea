/*
 * Builds currencies, accounts, categories and transactions in a test store and keeps account
 * balances in step with what is booked. The add helpers insert into the shared context but do not
 * save, so a test that reads through another context or from the file must call ctx.save() first.
 * Currencies and accounts are made before the entries that point to them, since amounts are
 * converted while booking.
 */
#pragma once

// A small store for the exchange tests, with helpers that book transactions the way the entry
// editor stores them (a transfer as two legs).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/money.h"
#include "platform/calendar.h"
#include "records/queries.h"
#include "records/records.h"
#include "support/dates.h"
#include "support/store_fixture.h"

namespace brellow::test {

class ExchangeTest : public ::testing::Test, public StoreSetup {
 protected:
  // Pinned to noon of 15 March 2025 (UTC, as every test starts).
  PinnedClock clock{day(2025, 3, 15, 12)};

  static Date day(int y, int m, int d, int hour = 10) { return at(y, m, d, hour); }

  // The local handle ends with the call, so the returned pointer is good only while ctx holds the
  // inserted record. The other add helpers work the same way.
  Currency* addCurrency(const std::string& code, double rate) {
    auto c = Currency::create();
    c->setCode(code);
    c->setRate(rate);
    ctx.insert(c);
    return c.get();
  }
  Account* addAccount(const std::string& name, Currency* currency = nullptr, double balance = 0,
                      const std::string& icon = "💳") {
    auto a = Account::create();
    a->setName(name);
    a->setIcon(icon);
    a->setCurrency(currency);
    a->setBalance(balance);
    // Counted before the insert, so the first account gets order 0.
    a->setOrder(static_cast<std::int64_t>(ctx.fetchCount<Account>()));
    ctx.insert(a);
    return a.get();
  }
  Category* addCategory(const std::string& name, const std::string& type, const std::string& icon = "🛒") {
    auto c = Category::create();
    c->setName(name);
    c->setType(type);
    c->setIcon(icon);
    // Order runs separately within each type: the first income category gets 0 however many
    // expense categories exist. The new category is not yet inserted and does not count itself.
    std::int64_t order = 0;
    for (const Category* other : ctx.fetch<Category>())
      if (other->type() == type) ++order;
    c->setOrder(order);
    ctx.insert(c);
    return c.get();
  }
  Entry* addEntry(double amount, Date date, Account* account, Category* category, Currency* currency,
                  std::optional<std::string> note = std::nullopt, std::optional<std::string> recurring = std::nullopt) {
    auto e = Entry::create();
    e->setAmount(amount);
    e->setDate(date);
    e->setAccount(account);
    e->setCategory(category);
    e->setCurrency(currency);
    e->setNote(std::move(note));
    e->setRecurring(std::move(recurring));
    ctx.insert(e);
    // Only an entry with both an account and a category moves a balance here. addTransfer passes
    // no category and relies on that, because it adjusts the balances itself; otherwise the source
    // account would be charged twice.
    if (account && category) {
      const double moved = convert(amount, currency, account->currency());
      // Any type other than "expense" adds to the balance.
      account->setBalance(account->balance() + (category->type() == "expense" ? -moved : moved));
    }
    return e.get();
  }
  // The source leg; its destination leg holds the amount in the receiving account's currency.
  Entry* addTransfer(double amount, Date date, Account* from, Account* to, Currency* currency,
                     std::optional<std::string> note = std::nullopt) {
    Entry* source = addEntry(amount, date, from, nullptr, currency, note);
    auto leg = Entry::create();
    leg->setDate(date);
    leg->setNote(note);
    leg->setAccount(to);
    // Has to be set before the amount, which is converted into the leg's own currency.
    leg->setCurrency(to ? to->currency() : nullptr);
    leg->setAmount(convert(amount, currency, leg->currency()));
    ctx.insert(leg);
    // This link makes the two entries one transfer. The source finds the leg again through
    // inverseEntry().
    leg->setEntry(source);
    if (from) from->setBalance(from->balance() - convert(amount, currency, from->currency()));
    if (to) to->setBalance(to->balance() + convert(leg->amount(), leg->currency(), to->currency()));
    return source;
  }

  std::vector<Entry*> entries() { return fetchEntriesNewestFirst(ctx); }
  Account* account(const std::string& name) {
    // Gives the first match, or nullptr if no account has the name.
    auto found = ctx.fetch<Account>({AccountWhere::nameIs(name), {}, {}});
    return found.empty() ? nullptr : found.front();
  }
  Category* category(const std::string& name) {
    auto found = ctx.fetch<Category>({CategoryWhere::nameIs(name), {}, {}});
    return found.empty() ? nullptr : found.front();
  }
};

}  // namespace brellow::test
