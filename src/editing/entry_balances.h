#pragma once

// How one transaction moves the stored balances of its accounts. Balances are kept
// incrementally: a save takes back the stored version's effect and applies the new one, a
// delete takes it back. Each amount is converted into the account's currency when applied.

#include "records/records.h"

namespace brellow {

// The entry's amount in the currency of its account (unchanged without account or currency).
double amountInAccount(const Entry& entry);

// Takes back the entry's effect: by the kind it was booked as (Entry::bookedKind), and for a
// transfer leg the effect of both legs. Accounts that are missing are skipped.
void reverseBalanceEffect(Entry& entry);

// A transfer's effect, from whichever leg: money leaves the source leg's account and arrives
// in the destination leg's account.
void applyTransferEffect(Entry& entry);

// An expense's or income's effect by the kind it is booked as; nothing when that is none.
void applyBookedEffect(Entry& entry);

}  // namespace brellow
