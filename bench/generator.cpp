/*
 * Fills a store with pseudo-random transactions on top of the sample data. Currencies and accounts
 * are prepared first, then entries are built in memory while account balances are kept in step,
 * and at the end they are inserted in one save or in date-ordered batches. The random draws repeat
 * for the same seed, but dates count back from the current time.
 */
#include "generator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "platform/clock.h"
#include "records/queries.h"
#include "records/records.h"
#include "records/sample_data.h"

namespace brellow::bench {
namespace {

const char* const kNotes[] = {"Coffee beans",     "Lunch with Anna",  "Monthly rent", "Train ticket",
                              "Birthday present", "Weekly groceries", "Gym",          "Phone bill",
                              "Dinner, 2 people", "Book \"Dune\""};

// Rates are units per one common base, so the amount goes through that base: 92 EUR at 0.92 is
// 100, which at 0.79 is 79 GBP. A missing currency or equal codes leave the amount as it is.
double convert(double amount, const Currency* from, const Currency* to) {
  if (!from || !to || from->code() == to->code()) return amount;
  return amount / from->rate() * to->rate();
}

}  // namespace

void generateStore(Container& container, const GeneratorOptions& options) {
  SampleData::seed(container, "USD");
  Context& ctx = container.mainContext();
  std::mt19937_64 rng(options.seed);

  // Gives null for an unknown code. The results are used unchecked below, so the sample data must
  // contain EUR and GBP.
  auto currencyCalled = [&](const std::string& code) {
    auto list = ctx.fetch<Currency>({CurrencyWhere::codeIs(code), {}, 1});
    return list.empty() ? nullptr : list.front();
  };
  Currency* usd = currencyCalled("USD");
  Currency* eur = currencyCalled("EUR");
  Currency* gbp = currencyCalled("GBP");
  eur->setRate(0.92);
  eur->setIsSelected(true);
  gbp->setRate(0.79);
  gbp->setIsSelected(true);

  auto accounts = fetchAllAccounts(ctx);
  const char* extra[][2] = {{"Savings", "\U0001F3E6"}, {"Euro Card", "\U0001F4B6"}, {"Old Wallet", "\U0001F45B"}};
  Currency* extraCurrency[] = {usd, eur, gbp};
  for (int i = 0; i < 3; ++i) {
    auto a = Account::create();
    a->setName(extra[i][0]);
    a->setIcon(extra[i][1]);
    // The list grows with each round, so the new accounts are numbered on from the existing ones:
    // after two, they get 2, 3 and 4.
    a->setOrder(static_cast<std::int64_t>(accounts.size()));
    a->setCurrency(extraCurrency[i]);
    a->setBalance(1000);
    // The third account is inactive, yet it stays in the list and receives transactions like the
    // others.
    a->setIsActive(i != 2);
    ctx.insert(a);
    accounts.push_back(a.get());
  }
  std::vector<Category*> expenses, incomes;
  // Both lists must end up non-empty, since the picks below take a remainder by their size.
  for (auto* c : fetchCategories(ctx)) (c->type() == "income" ? incomes : expenses).push_back(c);

  const Date today = now();
  // About 30 entries a day, held between 60 days and ten years: 1,000 entries give 33 and so 60
  // days, 100,000 give 3333, and 1,000,000 are capped at 3650.
  const long spanDays = std::clamp<long>(static_cast<long>(options.entries / 30), 60, 3650);
  std::uniform_int_distribution<long> secondsBack(0, spanDays * 86400L);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<std::size_t> pickAccount(0, accounts.size() - 1);
  // USD is listed three times so that it is drawn three times in five.
  Currency* currencies[] = {usd, usd, usd, eur, gbp};

  // Made first and inserted in key order: the rows then go to the end of the table instead of
  // all over it, which keeps a save of a million rows in seconds.
  std::vector<std::shared_ptr<Entry>> made;
  made.reserve(options.entries);
  while (made.size() < options.entries) {
    Date date = today - std::chrono::seconds(secondsBack(rng));
    double roll = unit(rng);
    Account* account = accounts[pickAccount(rng)];
    // A transfer needs two free places, so the total never passes the requested count; with one
    // place left, such a roll becomes an ordinary expense.
    if (roll < 0.08 && options.entries - made.size() >= 2) {  // a transfer: two legs
      Account* to = accounts[(pickAccount(rng) + 1) % accounts.size()];
      if (to == account) to = accounts[(pickAccount(rng) + 2) % accounts.size()];
      auto source = Entry::create();
      source->setAmount(std::round(unit(rng) * 50000) / 100);
      source->setDate(date);
      source->setAccount(account);
      source->setCurrency(account->currency());
      auto dest = Entry::create();
      dest->setDate(date);
      dest->setAccount(to);
      dest->setCurrency(to->currency());
      // Each leg is in its own account's currency, so the two amounts differ when the currencies
      // do.
      dest->setAmount(convert(source->amount(), account->currency(), to->currency()));
      dest->setEntry(source.get());
      account->setBalance(account->balance() - source->amount());
      to->setBalance(to->balance() + dest->amount());
      // The source goes in directly before its destination; the batching below looks for the
      // second leg at the next index.
      made.push_back(std::move(source));
      made.push_back(std::move(dest));
      continue;
    }
    auto e = Entry::create();
    bool income = roll > 0.9;
    Category* category = income ? incomes[rng() % incomes.size()] : expenses[rng() % expenses.size()];
    // Incomes fall between 500 and 3500 and expenses between 1 and 121, rounded to cents.
    e->setAmount(std::round((income ? 500 + unit(rng) * 3000 : 1 + unit(rng) * 120) * 100) / 100);
    e->setDate(date);
    e->setCategory(category);
    e->setCurrency(currencies[rng() % 5]);
    // About one entry in twenty has no account, and the balance step below passes over it.
    if (unit(rng) < 0.95) e->setAccount(account);
    if (unit(rng) < 0.3) e->setNote(kNotes[rng() % std::size(kNotes)]);
    if (unit(rng) < 0.01) {
      static const char* words[] = {"weekly", "biweekly", "monthly", "quarterly", "yearly"};
      e->setRecurring(words[rng() % 5]);
      // Replaces the date drawn earlier, so recurring entries lie zero to five days back.
      e->setDate(today - std::chrono::hours(24 * static_cast<long>(rng() % 6)));
    }
    if (Account* a = e->account()) {
      // The entry's currency is drawn independently of the account's, so the amount is converted
      // before it changes the balance.
      double signedAmount = convert(e->amount(), e->currency(), a->currency());
      a->setBalance(a->balance() + (income ? signedAmount : -signedAmount));
    }
    made.push_back(std::move(e));
  }
  if (options.savesOf == 0) {
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a->storeKey() < b->storeKey(); });
    for (const auto& e : made) ctx.insert(e);
    ctx.save();
    return;
  }
  // A transfer's legs share their date and stay next to each other, and in one save.
  std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a->date() < b->date(); });
  std::size_t inSave = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    ctx.insert(made[i]);
    const bool legFollows = i + 1 < made.size() && made[i + 1]->entry() == made[i].get();
    // A full batch waits for a second leg. With savesOf = 3 and the order A, B, source,
    // destination, the count reaches 3 at the source but the save comes after the destination,
    // with 4 entries.
    if (++inSave >= options.savesOf && !legFollows) {
      ctx.save();
      inSave = 0;
    }
  }
  // Writes the last batch, which may not have reached the size that triggers a save in the loop.
  ctx.save();
}

}  // namespace brellow::bench
