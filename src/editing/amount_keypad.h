#pragma once

// The amount keypad's rules: how a key changes the typed amount text, how that text is shown,
// and how a stored amount and the typed text turn into each other.
//
// The typed text is "0" for no amount, otherwise ASCII digits with at most one decimal
// separator of the current locale, at most two digits after it and at most twelve characters.

#include <array>
#include <string>
#include <string_view>

#include "core/entry_edits.h"
#include "records/records.h"

namespace brellow {

// The system image the delete key shows instead of a text.
inline constexpr std::string_view kDeleteKeySymbol = "chevron.left";

// "0" to "9" for the digit keys, the locale's decimal separator for `separator`, "" for `delete_`.
std::string keyLabel(NumKey key);

// The text after pressing `key` on `typed`.
std::string applyKey(std::string_view typed, NumKey key);

// The amount as shown above the keypad: the locale's currency layout around the typed text
// (US dollars when there is no currency).
std::string amountDisplayText(std::string_view typed, const Currency* currency);

// A stored amount as the keypad edits it: "0" for zero, else at most two fraction digits in the
// current locale, without grouping and with ASCII digits.
std::string amountText(double amount);

// The number a typed text stands for: "," and the locale's decimal separator both read as the
// decimal mark. Anything else than digits and one mark reads as 0.
double amountFromText(std::string_view typed);

}  // namespace brellow
