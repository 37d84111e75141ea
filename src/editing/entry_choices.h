#pragma once

// What the entry screen's pickers and menus do to the editor state when the user chooses.

#include "core/view_states.h"

namespace brellow {

// The account picker: the new source account; choosing the destination swaps the two.
void chooseAccount(EntryState& state, Account* account);

// The destination of a transfer: choosing the source swaps the two. The transaction becomes a
// transfer, which never repeats.
void chooseTransferAccount(EntryState& state, Account* account);

// A category from the picker's expense or income list; the transaction takes that type.
void chooseCategory(EntryState& state, EntryType type, Category* category);

// The accounts menu: without accounts there is no transfer, so one becomes an expense.
void chooseUseAccounts(EntryState& state, bool useAccounts);

}  // namespace brellow
