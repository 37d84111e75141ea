/*
 * Builds records for tests: a method creates one, sets its fields, inserts it into the context and
 * returns a plain pointer. The local handle ends with the method, so that pointer relies on the
 * context still holding the record. Saving is left to the test. addTransfer builds its two legs
 * through addEntry.
 */
#include "support/record_maker.h"

#include "core/money.h"

namespace brellow::test {

Currency* RecordMaker::addCurrency(const std::string& code, double rate, bool isCurrent, bool isShortSymbol) {
  auto c = Currency::create();
  c->setCode(code);
  c->setRate(rate);
  c->setIsCurrent(isCurrent);
  c->setIsSelected(true);
  c->setIsShortSymbol(isShortSymbol);
  ctx_.insert(c);
  return c.get();
}

Account* RecordMaker::addAccount(const std::string& name, Currency* currency, double balance,
                                 const AccountFields& more) {
  auto a = Account::create();
  a->setName(name);
  // The setter is skipped when no icon is given, so whatever Account::create set up stays.
  if (more.icon) a->setIcon(*more.icon);
  a->setCurrency(currency);
  a->setBalance(balance);
  a->setIsActive(more.isActive);
  a->setOrder(more.order);
  ctx_.insert(a);
  return a.get();
}

Category* RecordMaker::addCategory(const std::string& name, const std::string& type, const CategoryFields& more) {
  auto c = Category::create();
  c->setName(name);
  c->setType(type);
  if (more.icon) c->setIcon(*more.icon);
  if (more.color) c->setColor(*more.color);
  c->setBudget(more.budget);
  c->setOrder(more.order);
  ctx_.insert(c);
  return c.get();
}

Entry* RecordMaker::addEntry(double amount, Date date, const EntryFields& more) {
  auto e = Entry::create();
  e->setAmount(amount);
  e->setDate(date);
  e->setCategory(more.category);
  e->setAccount(more.account);
  e->setCurrency(more.currency);
  e->setNote(more.note);
  e->setRecurring(more.recurring);
  e->setType(more.type);
  ctx_.insert(e);
  return e.get();
}

// A null account gives its leg a null currency as well. Neither leg gets a category.
std::pair<Entry*, Entry*> RecordMaker::addTransfer(double amount, Date date, Account* from, Account* to) {
  Currency* fromCurrency = from ? from->currency() : nullptr;
  Currency* toCurrency = to ? to->currency() : nullptr;
  Entry* source = addEntry(amount, date, {.account = from, .currency = fromCurrency});
  Entry* destination =
      addEntry(convert(amount, fromCurrency, toCurrency), date, {.account = to, .currency = toCurrency});
  // The link is set on the receiving leg. A leg with a link and no category is one that
  // expectBalancesImplied counts as money coming in.
  destination->setEntry(source);
  return {source, destination};
}

Budget* RecordMaker::addBudget(double amount) {
  auto b = Budget::create();
  b->setAmount(amount);
  ctx_.insert(b);
  return b.get();
}

}  // namespace brellow::test
