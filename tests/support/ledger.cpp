/*
 * Makes dates, pins the process clock, runs SQL straight on a database file and fills a store with
 * records. The makers share one pattern: create a record, set its fields, insert it into ctx and
 * return a plain pointer to it. They do not save, so a test that needs the records on disk has to
 * do that itself. addTransfer builds on addEntry and then links the two results.
 */
#include "support/ledger.h"

#include <sqlite3.h>

#include <stdexcept>

#include "core/money.h"

namespace brellow::test {

// Throws on a day that does not exist, so a test cannot go on with a wrong date.
Date day(int year, int month, int dayOfMonth, int hour) {
  auto d = localDate(year, month, dayOfMonth, hour);
  if (!d) throw std::invalid_argument("no such day");
  return *d;
}

// Keeps the clock that was in place and puts it back at the end, so nested pins must end in
// reverse order.
PinnedClock::PinnedClock(Date at) : clock_(at), previous_(setProcessClock(&clock_)) {}
PinnedClock::~PinnedClock() { setProcessClock(previous_); }

void execOnFile(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The text belongs to SQLite and must be copied before sqlite3_free. The handle is closed before
  // the throw, so failing SQL does not leave the file open.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
}

Currency* Ledger::addCurrency(const std::string& code, double rate, bool isCurrent, bool isShortSymbol) {
  auto c = Currency::create();
  c->setCode(code);
  c->setRate(rate);
  c->setIsCurrent(isCurrent);
  c->setIsSelected(true);
  c->setIsShortSymbol(isShortSymbol);
  ctx.insert(c);
  return c.get();
}

Category* Ledger::addCategory(const std::string& name, const std::string& type, const std::string& color,
                              std::optional<double> budget, std::int64_t order) {
  auto c = Category::create();
  c->setName(name);
  c->setType(type);
  c->setColor(color);
  c->setBudget(budget);
  c->setOrder(order);
  ctx.insert(c);
  return c.get();
}

Account* Ledger::addAccount(const std::string& name, Currency* currency, double balance, bool isActive,
                            std::int64_t order) {
  auto a = Account::create();
  a->setName(name);
  a->setCurrency(currency);
  a->setBalance(balance);
  a->setIsActive(isActive);
  a->setOrder(order);
  ctx.insert(a);
  return a.get();
}

Entry* Ledger::addEntry(double amount, Date date, Category* category, Account* account, Currency* currency) {
  auto e = Entry::create();
  e->setAmount(amount);
  e->setDate(date);
  e->setCategory(category);
  e->setAccount(account);
  e->setCurrency(currency);
  ctx.insert(e);
  return e.get();
}

// The amount is in the currency of `from`, and the destination leg gets it converted into that of
// `to`. Either account may be null; its leg then has no account and no currency. Account balances
// are not changed here.
std::pair<Entry*, Entry*> Ledger::addTransfer(double amount, Date date, Account* from, Account* to) {
  Entry* source = addEntry(amount, date, nullptr, from, from ? from->currency() : nullptr);
  Currency* toCurrency = to ? to->currency() : nullptr;
  Entry* destination =
      addEntry(convert(amount, from ? from->currency() : nullptr, toCurrency), date, nullptr, to, toCurrency);
  // The link goes from the destination to the source, which is how the two entries are known as
  // one transfer.
  destination->setEntry(source);
  return {source, destination};
}

Budget* Ledger::addBudget(double amount) {
  auto b = Budget::create();
  b->setAmount(amount);
  ctx.insert(b);
  return b.get();
}

}  // namespace brellow::test
