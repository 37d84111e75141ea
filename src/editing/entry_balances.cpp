/*
 * Moves stored account balances by the effect of one transaction, in either direction. The changes
 * run through one helper that adds a signed delta and skips a null account. Reversal works from
 * the amount, currency, account and leg links the entry holds at that moment, so it has to run
 * before an edit changes them.
 */
#include "editing/entry_balances.h"

#include "core/money.h"

namespace brellow {
namespace {

void adjust(Account* account, double delta) {
  if (account) account->setBalance(account->balance() + delta);
}

// +1 for an income, -1 for an expense, 0 for a transfer leg or an entry booked as neither.
double bookedSign(const Entry& entry) {
  const auto kind = entry.bookedKind();
  if (kind == EntryType::expense) return -1;
  if (kind == EntryType::income) return 1;
  return 0;
}

}  // namespace

double amountInAccount(const Entry& entry) {
  const Account* account = entry.account();
  return convert(entry.amount(), entry.currency(), account ? account->currency() : nullptr);
}

void reverseBalanceEffect(Entry& entry) {
  // An expense of 20 was booked as -20, so its sign of -1 gives +20 back here.
  if (double sign = bookedSign(entry); sign != 0) adjust(entry.account(), -sign * amountInAccount(entry));
  if (Entry* source = entry.entry()) {
    adjust(entry.account(), -amountInAccount(entry));
    adjust(source->account(), amountInAccount(*source));
  }
  if (Entry* destination = entry.inverseEntry()) {
    adjust(entry.account(), amountInAccount(entry));
    adjust(destination->account(), -amountInAccount(*destination));
  }
}

void applyTransferEffect(Entry& entry) {
  // Each leg moves its account by its own amount, so 100 can leave one currency while 110 arrives
  // in another.
  if (Entry* source = entry.entry()) {
    adjust(entry.account(), amountInAccount(entry));
    adjust(source->account(), -amountInAccount(*source));
  }
  if (Entry* destination = entry.inverseEntry()) {
    adjust(entry.account(), -amountInAccount(entry));
    adjust(destination->account(), amountInAccount(*destination));
  }
}

void applyBookedEffect(Entry& entry) {
  if (double sign = bookedSign(entry); sign != 0) adjust(entry.account(), sign * amountInAccount(entry));
}

}  // namespace brellow
