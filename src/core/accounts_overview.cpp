// Placeholder until the accounts overview lands: the initial state.
#include "core/accounts_overview.h"

namespace brellow {

AccountsState buildAccounts(Context&, const AppPreferences& prefs) {
  AccountsState s;
  s.useAccounts = prefs.useAccounts();
  return s;
}
RowState accountRow(const Account& account, bool isInactive, bool) {
  RowState r;
  r.id = account.id();
  r.icon = account.icon();
  r.label = account.name();
  r.isInactive = isInactive;
  return r;
}

}  // namespace brellow
