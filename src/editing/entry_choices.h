#pragma once

// What the entry screen's controls do to the editor state: the pickers' swap rules, the keypad,
// and the checks that keep the state to what can be saved.

#include <string>
#include <variant>

#include "core/entry_edits.h"
#include "core/view_states.h"

namespace brellow {

// The account picker: the new source account; choosing the destination swaps the two.
void chooseAccount(EntryState& state, const Uuid& account);

// The destination of a transfer: choosing the source swaps the two. The transaction becomes a
// transfer, which never repeats.
void chooseTransferAccount(EntryState& state, const Uuid& account);

// A category from the picker's expense or income list; the transaction takes that type.
void chooseCategory(EntryState& state, EntryType type, const Uuid& category);

// The accounts menu: without accounts there is no transfer, so one becomes an expense.
void chooseUseAccounts(EntryState& state, bool useAccounts);

// The state after one change, or why the change is refused (an account or category the editor
// does not offer, text or a date the input rules refuse, a repeating transfer).
std::variant<EntryState, std::string> applyEntryEdit(const EntryState& state, const EntryEdit& edit);

}  // namespace brellow
