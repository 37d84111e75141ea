#pragma once

// The accounts overview: the total of the active accounts and a row per account.

#include "core/view_states.h"
#include "records/preference_keys.h"

namespace brellow {

// Throws StoreError when the store cannot be read.
AccountsState buildAccounts(Context& ctx, const AppPreferences& prefs);
RowState accountRow(const Account& account, bool isInactive, bool displayCoins);

}  // namespace brellow
