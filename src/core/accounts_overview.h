#pragma once

// The accounts overview: the total of the active accounts and a row per account.

#include <cstddef>
#include <optional>

#include "core/view_states.h"
#include "records/preference_keys.h"

namespace brellow {

// Throws StoreError when the store cannot be read.
AccountsState buildAccounts(Context& ctx, const AppPreferences& prefs);
// `entryCount` is the number of the account's transactions; without it they are fetched and counted.
RowState accountRow(const Account& account, bool isInactive, bool displayCoins,
                    std::optional<std::size_t> entryCount = std::nullopt);

}  // namespace brellow
