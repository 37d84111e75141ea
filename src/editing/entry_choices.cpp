#include "editing/entry_choices.h"

namespace brellow {

void chooseAccount(EntryState& state, Account* account) {
  if (state.transferAccount == account) state.transferAccount = state.account;
  state.account = account;
}

void chooseTransferAccount(EntryState& state, Account* account) {
  if (state.account == account) state.account = state.transferAccount;
  state.type = EntryType::transfer;
  state.recurring.reset();
  state.transferAccount = account;
}

void chooseCategory(EntryState& state, EntryType type, Category* category) {
  state.type = type;
  if (type == EntryType::expense)
    state.expenseCategory = category;
  else
    state.incomeCategory = category;
}

void chooseUseAccounts(EntryState& state, bool useAccounts) {
  state.useAccounts = useAccounts;
  if (!useAccounts && state.type == EntryType::transfer) state.type = EntryType::expense;
}

}  // namespace brellow
