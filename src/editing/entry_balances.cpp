/*
 * Moves stored account balances by the effect of one entry, by adding or subtracting converted
 * amounts rather than recounting. The reversal reads the entry as it stands, so it has to run
 * before the entry's fields or links change, and the two apply functions after.
 */
#include "editing/entry_balances.h"

#include "core/money.h"

namespace brellow {
namespace {

void adjust(Account* account, double delta) {
  if (account) account->setBalance(account->balance() + delta);
}

// +1 for what adds to the account, -1 for what takes from it, 0 for no category effect.
double categorySign(const Entry& entry) {
  const Category* category = entry.category();
  if (!category) return 0;
  if (category->kind() == CategoryType::expense) return -1;
  if (category->kind() == CategoryType::income) return 1;
  return 0;
}

}  // namespace

double amountInAccount(const Entry& entry) {
  const Account* account = entry.account();
  return convert(entry.amount(), entry.currency(), account ? account->currency() : nullptr);
}

void reverseBalanceEffect(Entry& entry) {
  // An expense of 20 has sign -1, so the reversal adds 20 and an account at 80 returns to 100.
  if (double sign = categorySign(entry); sign != 0) adjust(entry.account(), -sign * amountInAccount(entry));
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
  // A leg with entry() set is the destination and entry() is its source; inverseEntry() leads the
  // other way. Each leg moves its account by its own amount, as the two currencies may differ.
  if (Entry* source = entry.entry()) {
    adjust(entry.account(), amountInAccount(entry));
    adjust(source->account(), -amountInAccount(*source));
  }
  if (Entry* destination = entry.inverseEntry()) {
    adjust(entry.account(), -amountInAccount(entry));
    adjust(destination->account(), amountInAccount(*destination));
  }
}

void applyCategoryEffect(Entry& entry) {
  if (double sign = categorySign(entry); sign != 0) adjust(entry.account(), sign * amountInAccount(entry));
}

}  // namespace brellow
