#pragma once

// The entry editor: fills the app model's editor state for a new or a stored transaction,
// writes it back on save (both legs of a transfer, account balances, the remembered choices)
// and deletes a transaction with its transfer leg. Main thread, main context.

#include <memory>
#include <optional>

#include "core/app_view_model.h"
#include "editing/input_rules.h"

namespace brellow {

// An unsaved transaction (new id, amount 0, dated now), opened in the entry sheet with the
// preset category and type.
std::shared_ptr<Entry> newEntry(AppViewModel& vm, std::optional<Uuid> categoryID = std::nullopt,
                                std::optional<EntryType> selectedType = std::nullopt);

// Fills `vm.entry()` from the record: a stored one as it is, a new one from the preset
// category and type and the remembered choices. A store that cannot be read logs
// "Failed loading entry: " and leaves the state as it was; false then.
bool loadEntry(AppViewModel& vm, Entry& entry, const std::optional<Uuid>& categoryID,
               std::optional<EntryType> selectedType);
bool loadEntry(AppViewModel& vm, const ContentSheet::EntryCase& sheet);

// Why the editor state cannot be saved, or none: the date and the note must pass the input
// rules, and a transfer goes between two different accounts and never repeats. A save button
// is enabled only while this finds nothing.
InputError entryStateError(const EntryState& state);

// Writes `vm.entry()` into the record and its transfer leg, keeps the balances in step,
// remembers the choices, inserts a new record and saves the main context. True when the
// transaction is stored. A state that entryStateError refuses writes nothing and logs
// "Failed saving entry: " with the reason; a failed store save is logged and its changes stay
// in the context; a record deleted meanwhile is left alone. All three return false.
bool saveEntry(AppViewModel& vm, Entry& entry);

// Deletes the transaction of `vm.entryToDelete()` with its transfer leg, taking back its
// effect on the balances, then disarms the confirmation. Nothing happens when it is gone.
void deleteEntry(AppViewModel& vm);

}  // namespace brellow
