#pragma once

// The rules that protect stored data from bad input, shared by every front end (the command
// line, the web forms, the import). Each rule returns why it refuses the input, or nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "platform/uuid.h"

namespace brellow {

// Why input is refused, as one line for the user; none when it is accepted.
using InputError = std::optional<std::string>;

// Dates outside these years are refused: nobody books a transaction there, and a stray one
// would stretch every period list across centuries.
inline constexpr int kEarliestYear = 1900;
inline constexpr int kLatestYear = 2200;

// Lengths count characters (Unicode scalar values), not bytes. A name fits a picker row; a note
// is a remark, and the cap keeps a stray paste out of every list and search.
inline constexpr std::size_t kMaxNameLength = 200;
inline constexpr std::size_t kMaxNoteLength = 1000;

// The keypad's limits on amount text (the sign of a balance not counted).
inline constexpr std::size_t kMaxAmountCharacters = 12;
inline constexpr std::size_t kMaxAmountFractionDigits = 2;

// Any text the app keeps or matches against stored text must be well-formed UTF-8; `what` names
// it in the message ("the note", "--currency").
InputError textError(std::string_view text, std::string_view what);

// The name of an account or a category: UTF-8, not empty, at most kMaxNameLength characters.
InputError nameError(std::string_view name);

// The note of a transaction: UTF-8, at most kMaxNoteLength characters (empty means none).
InputError noteError(std::string_view note);

// An icon: exactly one emoji, as the emoji picker keeps it.
InputError iconError(std::string_view icon);

// The name and icon an account or category editor saves, checked when the record is new or the
// value changed, so that a record stored before these rules can still be edited. Throws
// std::invalid_argument with the reason.
void checkEditedNameAndIcon(bool isNew, std::string_view storedName, std::string_view name, std::string_view storedIcon,
                            std::string_view icon);

// Whether the date's year (in the current calendar and time zone) lies within the years above.
bool isDateInAcceptedRange(Date date);
InputError dateError(Date date);

// Amount text as the keypad produces it: ASCII digits with at most one decimal mark ("." or ","
// in every locale, and the current locale's own separator), at least one digit, at most two digits
// after the mark and at most twelve characters. With `mayBeNegative` (a balance) it may start
// with "-". Zero passes; whether zero makes sense is the caller's rule.
InputError amountTextError(std::string_view text, bool mayBeNegative = false);

// The accounts of a transfer: money leaves one and arrives in another, so both are needed and
// they differ. The problem as a code, for a front end that words it its own way, and in the
// rule's own words.
enum class TransferAccountsProblem { noSource, noDestination, sameAccount };
std::optional<TransferAccountsProblem> transferAccountsProblem(const std::optional<Uuid>& source,
                                                               const std::optional<Uuid>& destination);
InputError transferAccountsError(const std::optional<Uuid>& source, const std::optional<Uuid>& destination);

}  // namespace brellow
