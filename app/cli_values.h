#pragma once

// Reading the values commands take as arguments, the same way in every command. The rules
// themselves live in the editing layer (editing/input_rules.h); here they become CommandErrors.

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

#include "editing/input_rules.h"
#include "platform/object_store.h"
#include "records/records.h"

namespace brellow::cli {

std::string upperCased(std::string text);

// Throws CommandError with the rule's message when it refuses the input.
void require(const InputError& error);

// The check of a text option or argument that is stored or matched as typed: it must be UTF-8.
// A refusal ends the parse with one line naming the option.
CLI::Validator utf8Text();

// User text quoted for a message, with bytes that are not UTF-8 shown as U+FFFD.
std::string quotedText(std::string_view text);

// Amount text as a user types it on the keypad (the amount rule of the editing layer).
// Returns the text; CommandError when the rule refuses it.
const std::string& checkedAmountText(const std::string& text);
// The amount the text names; with `mayBeNegative` a leading "-" is taken too (a balance).
double amountArgument(const std::string& text, bool mayBeNegative = false);

// The stored currency with the ISO code, in either case (the selected one when the code is
// doubled). CommandError when there is none.
Currency* currencyWithCode(Context& ctx, const std::string& code);

}  // namespace brellow::cli
