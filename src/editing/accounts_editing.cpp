/*
 * Creates, edits, deletes, merges and reorders accounts while keeping balances in step with the
 * transactions behind them. An edit starts from newAccount or a stored account, passes through a
 * draft and ends in saveAccount. The functions that change stored accounts first read what they
 * need, so a failed read is logged and leaves the context unchanged, then change the records in
 * memory and save once at the end. Active and inactive accounts form two separate groups, each
 * with its own order.
 */
#include "editing/accounts_editing.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "core/money.h"
#include "editing/entry_balances.h"
#include "editing/input_rules.h"
#include "editing/reordering.h"
#include "editing/saving.h"
#include "platform/log.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr std::string_view kNewRecordIcon = "🪧";

}  // namespace

// A failed read throws StoreError out of here; the functions below that change the store catch it
// themselves.
std::vector<Account*> accountGroup(Context& ctx, bool active) {
  auto accounts = fetchAllAccounts(ctx);
  std::erase_if(accounts, [active](const Account* a) { return a->isActive() != active; });
  return accounts;
}

// The account is not inserted into the context. It stays outside until saveAccount, which
// recognizes a new account by its missing context, so an abandoned one leaves nothing behind.
std::shared_ptr<Account> newAccount(Context& ctx) {
  auto a = Account::create();
  a->setIcon(std::string(kNewRecordIcon));
  a->setName("");
  a->setOrder(endOfGroup(accountGroup(ctx, true)));
  a->setCurrency(nullptr);
  a->setBalance(0);
  a->setIsActive(true);
  return a;
}

// The balance goes in twice: once as the value to edit and once as the value shown, which
// saveAccount needs to work out the user's change. The currency code is the account's own, else
// the main currency's, else the fallback.
AccountDraft accountDraft(Context& ctx, const Account& account) {
  AccountDraft d{account.name(),     account.icon(),   account.balance(), std::string(kFallbackCurrencyCode),
                 account.isActive(), account.balance()};
  if (const Currency* c = account.currency())
    d.currencyCode = c->code();
  else if (const Currency* main = fetchMainCurrency(ctx))
    d.currencyCode = main->code();
  return d;
}

bool saveAccount(Context& ctx, AppPreferences& prefs, const std::shared_ptr<Account>& account,
                 const AccountDraft& draft) {
  if (!account) return false;
  // Invalid input throws, while a store failure returns false; callers have to handle both.
  if (draft.name.empty()) throw std::invalid_argument("An account needs a name.");
  const bool isNew = account->modelContext() == nullptr;
  checkEditedNameAndIcon(isNew, account->name(), draft.name, account->icon(), draft.icon);
  // A new account is left out because newAccount has already given it an order.
  const bool activeChanges = !isNew && account->isActive() != draft.isActive;

  // Read everything first, so that a store that cannot be read leaves the account as it was.
  Currency* currency = nullptr;
  std::int64_t endOrder = 0;
  try {
    auto found = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs(draft.currencyCode), {}, 1});
    // A code that the store does not have gives a null currency, and the account is saved without
    // one.
    currency = found.empty() ? nullptr : found.front();
    if (activeChanges) endOrder = endOfGroup(accountGroup(ctx, draft.isActive), account.get());
  } catch (const StoreError& e) {
    logLine(std::string("Failed to save account: ") + e.what());
    return false;
  }

  account->setName(draft.name);
  account->setIcon(draft.icon);
  // For a stored account only the user's difference is applied, so that a change made while the
  // draft was open survives. Shown 100, edited to 120, and meanwhile lowered to 90 by a
  // transaction: 90 + (120 - 100) = 110. An untouched balance adds 0.
  account->setBalance(isNew ? draft.balance : account->balance() + (draft.balance - draft.shownBalance));
  account->setCurrency(currency);
  account->setIsActive(draft.isActive);
  // An account that changes group goes to the end of the new one; otherwise it keeps its place.
  if (activeChanges) account->setOrder(endOrder);

  // An inactive account must not stay selected. Failing to clear the preference is only logged,
  // and the account is saved all the same.
  if (!draft.isActive) {
    const auto selected = prefs.selectedAccountId();
    if (selected && Uuid::parse(*selected) == account->id()) {
      try {
        prefs.setSelectedAccountId(std::nullopt);
      } catch (const std::exception& e) {
        logLine(std::string("Failed to clear the selected account: ") + e.what());
      }
    }
  }
  if (isNew) ctx.insert(account);
  return saveOrLog(ctx, "Failed to save account: ");
}

// Transfers are undone on their other side before the account goes: both legs are removed and the
// other account gets its balance corrected. A transfer has two linked entries, and the one whose
// entry() is set is the receiving leg, pointing at its source.
bool deleteAccount(Context& ctx, Account& account) {
  struct Undo {
    Entry* leg;
    Entry* other;
    Account* otherAccount;
    double balanceChange;
  };
  // Everything is read before anything changes, so that a failed read leaves the context as it was.
  std::vector<Undo> undos;
  try {
    std::unordered_set<const Entry*> handled;
    const auto legs =
        ctx.fetch(FetchDescriptor<Entry>{EntryWhere::accountIs(&account) && EntryWhere::isTransferLeg(), {}, {}});
    for (Entry* leg : legs) {
      // A transfer within this account brings both of its legs into the list; the set keeps it
      // from being undone twice.
      if (handled.contains(leg)) continue;
      const bool otherIsSource = leg->entry() != nullptr;
      Entry* other = otherIsSource ? leg->entry() : leg->inverseEntry();
      if (!other) continue;  // a link to nothing: a regular transaction after all
      handled.insert(leg);
      handled.insert(other);
      Account* otherAccount = other->account();
      double change = 0;
      if (otherAccount) {
        // The leg may be in another currency than its account, so the amount is converted to the
        // account's currency before it touches the balance.
        const double amount = convert(other->amount(), other->currency(), otherAccount->currency());
        // If the other account sent 50 here, it gets +50; if it received 50 from here, it gets
        // -50.
        change = otherIsSource ? amount : -amount;  // money that left it comes back, money that came goes
      }
      undos.push_back({leg, other, otherAccount, change});
    }
  } catch (const StoreError& e) {
    logLine(std::string("Failed to delete account: ") + e.what());
    return false;
  }
  for (const Undo& u : undos) {
    // The balance is read anew for each undo, so several transfers with the same account add up.
    if (u.otherAccount) u.otherAccount->setBalance(u.otherAccount->balance() + u.balanceChange);
    ctx.remove(u.leg);
    ctx.remove(u.other);
  }
  ctx.remove(&account);
  return saveOrLog(ctx, "Failed to delete account: ");
}

// Moves the entries of `from` one by one: each effect is taken off the balances, the entry is
// given to `into`, and the effect is applied again there. What the entries do not account for
// stays behind: if `from` stood at 130 and its entries explain 100, balanceLeft is 30, which is
// reported and not added to `into`.
AccountMerge mergeAccounts(Context& ctx, AppPreferences& prefs, Account& from, Account& into) {
  if (&from == &into) throw std::invalid_argument("An account cannot be merged into itself.");
  AccountMerge result;
  std::vector<Entry*> entries;
  try {
    entries = ctx.fetch(FetchDescriptor<Entry>{EntryWhere::accountIs(&from), {}, {}});
  } catch (const StoreError& e) {
    logLine(std::string("Failed to merge accounts: ") + e.what());
    return result;
  }
  for (Entry* e : entries) {
    if (e->isDeleted()) continue;  // the other leg of a transfer removed below
    Entry* other = e->entry() ? e->entry() : e->inverseEntry();
    // This must come first, while the entry still has its old account, currency and amount, since
    // those are what its effect was made from.
    reverseBalanceEffect(*e);
    // After the merge both legs would sit on the same account, so such a transfer is removed and
    // counted once, not moved.
    if (other && (other->account() == &into || other->account() == &from)) {
      ctx.remove(other);
      ctx.remove(e);
      ++result.transfersRemoved;
      continue;
    }
    e->setAccount(&into);
    // Only a receiving leg is recalculated, from its source's amount into the new account's
    // currency: 100 dollars arriving in a euro account at 0.9 euros per dollar becomes 90. Other
    // entries keep their own amount and currency.
    if (const Entry* source = e->entry()) {
      e->setCurrency(into.currency());
      e->setAmount(convert(source->amount(), source->currency(), into.currency()));
    }
    if (e->isTransferLeg())
      applyTransferEffect(*e);
    else
      applyBookedEffect(*e);
    ++result.moved;
  }
  // Read after the loop has taken off the effects and before the account is removed.
  result.balanceLeft = from.balance();
  // The selection follows the entries to the remaining account, and a failure to store it does not
  // stop the merge.
  if (const auto selected = prefs.selectedAccountId(); selected && Uuid::parse(*selected) == from.id()) {
    try {
      prefs.setSelectedAccountId(into.id().toString());
    } catch (const std::exception& e) {
      logLine(std::string("Failed to move the selected account: ") + e.what());
    }
  }
  ctx.remove(&from);
  result.saved = saveOrLog(ctx, "Failed to merge accounts: ");
  return result;
}

// The offsets count within the one group, in the order accountGroup returns it, so the caller must
// take them from a list of that same group.
bool moveAccounts(Context& ctx, bool active, const std::vector<std::size_t>& fromOffsets, std::size_t toOffset) {
  std::vector<Account*> accounts;
  try {
    accounts = accountGroup(ctx, active);
  } catch (const StoreError& e) {
    logLine(std::string("Failed to move accounts: ") + e.what());
    return false;
  }
  renumberMoved(accounts, fromOffsets, toOffset);
  return saveOrLog(ctx, "Failed to move accounts: ");
}

}  // namespace brellow
