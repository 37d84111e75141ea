#pragma once

// The entry editor: fills the editor state for a new or a stored transaction, writes it back on
// save (both legs of a transfer, account balances, the remembered choices) and deletes a
// transaction with its transfer leg. Main context. The state names records by id; they are
// looked up here, and one that no longer exists is a clear refusal.

#include <optional>

#include "core/app_view_model.h"
#include "editing/input_rules.h"

namespace brellow {

// The editor state for the transaction of an entry sheet: a stored one as it is, a new one from
// the preset category and type and the remembered choices. None when the stored transaction does
// not exist. Throws StoreError.
std::optional<EntryState> loadEntryState(Context& ctx, AppPreferences& prefs, const ContentSheet::EntryCase& sheet);

// Why the editor state cannot be saved, or none: the date and the note must pass the input
// rules, and a transfer goes between two different accounts and never repeats. A save button
// is enabled only while this finds nothing.
InputError entryStateError(const EntryState& state);
// The same check, with the transfer's problem as a code when that is what refuses the state.
struct EntryStateProblem {
  std::string text;  // the rule's own words
  std::optional<TransferAccountsProblem> transfer;
};
std::optional<EntryStateProblem> entryStateProblem(const EntryState& state);

// Writes the state into the sheet's transaction (made under the sheet's id when new) and its
// transfer leg, keeps the balances in step, remembers the choices and saves. Refused, writing
// nothing: a state entryStateError refuses, and a transaction, account, category or currency
// that no longer exists. A failed save is logged as "Failed saving entry: " and its changes are
// dropped.
ChangeResult saveEntryState(Context& ctx, AppPreferences& prefs, const ContentSheet::EntryCase& sheet,
                            const EntryState& state);

// Deletes the transaction with its transfer leg, taking back its effect on the balances.
ChangeResult deleteTransaction(Context& ctx, const Uuid& id);

}  // namespace brellow
