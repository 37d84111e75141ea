#pragma once

// Reading the values commands take as arguments, the same way in every command.

#include <string>

#include "platform/object_store.h"
#include "records/records.h"

namespace brellow::cli {

std::string upperCased(std::string text);

// Amount text as a user types it on the keypad: digits with at most one decimal mark, "." or ","
// alike in every locale. Returns the text; CommandError when it is not one.
const std::string& checkedAmountText(const std::string& text);
// The amount the text names; with `mayBeNegative` a leading "-" is taken too (a balance).
double amountArgument(const std::string& text, bool mayBeNegative = false);

// The stored currency with the ISO code, in either case (the selected one when the code is
// doubled). CommandError when there is none.
Currency* currencyWithCode(Context& ctx, const std::string& code);

}  // namespace brellow::cli
