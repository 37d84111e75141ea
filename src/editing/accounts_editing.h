#pragma once

// Creating, editing, reordering and deleting money accounts, as the accounts screens do.
//
// Operations that write save the given context and return whether the save succeeded; a failure
// is logged as one line and the changes stay pending. The screens send `updateData` after saving
// or deleting an account whatever the outcome; reordering sends nothing.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "records/preference_keys.h"
#include "records/records.h"

namespace brellow {

// The fields of the account editor.
struct AccountDraft {
  std::string name;
  std::string icon;
  double balance = 0;
  std::string currencyCode;
  bool isActive = true;
  // The balance the editor showed: what the user typed is a change from it, so that it composes
  // with transactions booked meanwhile elsewhere.
  double shownBalance = 0;
};

// "New Account": icon "🪧", no name, no currency, balance 0, active, placed after the active
// accounts. Not in the store until saved. Throws StoreError.
std::shared_ptr<Account> newAccount(Context& ctx);

// The editor's fields for the account; the code is the account's currency's, else the main
// currency's, else "USD". Throws StoreError.
AccountDraft accountDraft(Context& ctx, const Account& account);

// "Done": writes the draft into the account (a stored account's balance moves by the typed
// balance minus the shown one) (the currency is the first with the draft's code,
// none when there is no such currency), moves the account to the end of the group it joins when
// it becomes active or inactive, forgets the balance screen's selection of an account made
// inactive, inserts a new account, and saves. Throws std::invalid_argument for an empty name,
// writing nothing.
bool saveAccount(Context& ctx, AppPreferences& prefs, const std::shared_ptr<Account>& account,
                 const AccountDraft& draft);

// Deletes the account and every transfer that touches it, taking the other leg's effect off the
// other account's balance; its other transactions stay, without account.
bool deleteAccount(Context& ctx, Account& account);

// What mergeAccounts did.
struct AccountMerge {
  bool saved = false;
  std::size_t moved = 0;             // transactions and transfer legs now booked on the kept account
  std::size_t transfersRemoved = 0;  // transfers between the two, which would stay within one account
  double balanceLeft = 0;            // the merged account's balance beyond its transactions, gone with it
};

// Makes two accounts one (two devices may each have made the same "Savings"): every transaction
// of `from` (transfer legs and repeating transactions included) moves onto `into` as the entry
// editor moves a transaction to another account, so its effect leaves `from`'s balance and joins
// `into`'s in `into`'s currency (an incoming leg is restated in that currency, as the editor does).
// Transfers between the two are deleted, as deleteAccount deletes them. `into` keeps its own
// opening balance; `from` is deleted with what its balance held beyond its transactions (its
// opening balance, reported as balanceLeft). The balance screen's selection follows to `into`.
// Throws std::invalid_argument when both are one account.
AccountMerge mergeAccounts(Context& ctx, AppPreferences& prefs, Account& from, Account& into);

// The active (or the inactive) accounts by order, as the accounts screen lists them. Throws
// StoreError.
std::vector<Account*> accountGroup(Context& ctx, bool active);

// Reorders the active (or the inactive) accounts by a drag (see movedOrder) and numbers that group
// from 0; the other group keeps its order.
bool moveAccounts(Context& ctx, bool active, const std::vector<std::size_t>& fromOffsets, std::size_t toOffset);

}  // namespace brellow
