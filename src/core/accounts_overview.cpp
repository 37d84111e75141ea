/*
 * Builds the state of the accounts screen in one pass over all accounts, which fills the row lists
 * and sums the active balances after converting them to the main currency. The row builder also
 * works alone, and then counts the account's transactions itself.
 */
#include "core/accounts_overview.h"

#include "core/money.h"
#include "records/queries.h"

namespace brellow {

AccountsState buildAccounts(Context& ctx, const AppPreferences& prefs) {
  AccountsState s;
  s.useAccounts = prefs.useAccounts();
  const bool displayCoins = prefs.displayCoinsForBuilders();
  const Currency* main = fetchMainCurrency(ctx);
  const auto accounts = fetchAllAccounts(ctx);
  // One grouped count instead of loading every account's transactions.
  const auto counts = entryCountsByAccount(ctx);

  s.stats.currencyCode = main ? main->code() : std::string(kFallbackCurrencyCode);
  s.stats.isShortSymbol = main && main->isShortSymbol();
  double total = 0;
  for (const Account* a : accounts) {
    // An account missing from the grouped counts has no transactions, and its row is left without
    // a counter.
    const auto found = counts.find(a->storeKey());
    const std::size_t count = found == counts.end() ? 0 : found->second;
    s.rows.push_back(accountRow(*a, false, displayCoins, count));
    if (a->isActive()) {
      total += convert(a->balance(), a->currency(), main);
      s.activeRows.push_back(s.rows.back());
    } else {
      // The same account is also in rows, where it is not marked inactive, so this row is built
      // anew instead of copied.
      s.inactiveRows.push_back(accountRow(*a, true, displayCoins, count));
    }
  }
  s.stats.amount = total;
  return s;
}

RowState accountRow(const Account& account, bool isInactive, bool displayCoins, std::optional<std::size_t> entryCount) {
  const std::size_t count = entryCount ? *entryCount : account.entries().size();
  RowState r;
  r.id = account.id();
  r.icon = account.icon();
  r.label = account.name();
  if (count > 0) r.counter = static_cast<std::int64_t>(count);
  r.rawValue = 0;
  r.value = moneyText(account.balance(), account.currency(), displayCoins);
  r.isInactive = isInactive;
  return r;
}

}  // namespace brellow
