#pragma once

// How amounts become totals and text: the main currency, conversion through US-dollar rates,
// the sign of an entry, sums over entries, money text and reading typed amounts.

#include <span>
#include <string>
#include <string_view>

#include "records/records.h"

namespace brellow {

// Where there is no currency to name, amounts are shown as US dollars.
inline constexpr std::string_view kFallbackCurrencyCode = "USD";

// The first currency marked current, or none (also when the store cannot be read).
Currency* mainCurrency(Context& ctx);

// amount / from.rate * to.rate; unchanged when either side is missing or both have the same code.
double convert(double amount, const Currency* from, const Currency* to);

double amountIn(const Entry& entry, const Currency* target);
// Income and the destination leg of a transfer count up, everything else counts as spending;
// the kind is Entry::kind.
double signedAmount(const Entry& entry, const Currency* target);
// The same rule on a transaction's values, for sums that do not load the transactions.
double signedAmount(double amount, const Currency* from, const KindFacts& kind, bool hasSourceLeg,
                    const Currency* target);
double grossTotal(std::span<Entry* const> entries, const Currency* target);
double netTotal(std::span<Entry* const> entries, const Currency* target);
// Spending that is not a transfer: an "expense" category, or no category and shown as an expense.
bool isExpenseLike(const Entry& entry);

// The value as money in the current locale: narrow symbol when `isShortSymbol`, exactly 2
// fraction digits when `displayCoins`, else 0.
std::string moneyText(double value, std::string_view code, bool isShortSymbol, bool displayCoins);
// The same for a currency record, or US dollars with the standard symbol when there is none.
std::string moneyText(double value, const Currency* currency, bool displayCoins);

// The amount while it is typed: the locale's currency layout around the typed text as it is
// ("12.5" shows as "$12.5" in the United States).
std::string amountEntryText(std::string_view typed, const Currency* currency);

// Amount text as a user types it or a file holds it, in the current locale's way; anything
// that is not a digit, a separator of the locale or "-" is ignored. 0 when nothing reads.
double parseAmount(std::string_view text);

}  // namespace brellow
