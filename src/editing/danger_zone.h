#pragma once

// The settings screen's two destructive actions on the store. Budgets and preferences are never
// touched; a store that fails is logged and the context is left as stored.

#include "platform/object_store.h"

namespace brellow {

// Deletes every transaction. Accounts keep the balances they had.
void eraseAllTransactions(Context& ctx);

// Deletes every transaction, category and account, then adds the default categories and
// accounts of a new user, the accounts in the main currency (none when there is none).
void resetAllSettings(Context& ctx);

}  // namespace brellow
