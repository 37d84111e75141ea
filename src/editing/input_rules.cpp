/*
 * Checks names, notes, icons, dates, amount text and transfer accounts before they reach stored
 * records. The rules return a reason or nothing and change no state, so callers may run them at
 * any time and in any order. Text rules test the encoding before they count or compare characters.
 * Only the check for edited names and icons throws, passing on the reason it got from the rules.
 */
#include "editing/input_rules.h"

#include <stdexcept>

#include "editing/emoji_icon.h"
#include "platform/calendar.h"
#include "platform/number_format.h"
#include "platform/utf8.h"

namespace brellow {
namespace {

// Refused text is quoted back; bytes that are not UTF-8 must not reach the terminal or a log.
std::string quotedText(std::string_view text) { return "\"" + replacingInvalidUtf8(text) + "\""; }

// An empty prefix matches nothing, so an empty separator cannot pass for a decimal mark.
bool startsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

InputError textError(std::string_view text, std::string_view what) {
  if (isValidUtf8(text)) return std::nullopt;
  return std::string(what) + " is not valid UTF-8 text";
}

InputError nameError(std::string_view name) {
  if (auto error = textError(name, "the name")) return error;
  if (name.empty()) return "a name cannot be empty";
  if (characterCount(name) > kMaxNameLength)
    return "a name has at most " + std::to_string(kMaxNameLength) + " characters";
  return std::nullopt;
}

InputError noteError(std::string_view note) {
  if (auto error = textError(note, "the note")) return error;
  if (characterCount(note) > kMaxNoteLength)
    return "a note has at most " + std::to_string(kMaxNoteLength) + " characters";
  return std::nullopt;
}

InputError iconError(std::string_view icon) {
  if (auto error = textError(icon, "the icon")) return error;
  if (!isOneEmoji(icon)) return "an icon is one emoji, not " + quotedText(icon);
  return std::nullopt;
}

bool isDateInAcceptedRange(Date date) {
  const int year = dateParts(date).year;
  // Both bounds are included: 1900 and 2200 pass, 1899 and 2201 do not.
  return year >= kEarliestYear && year <= kLatestYear;
}

InputError dateError(Date date) {
  if (isDateInAcceptedRange(date)) return std::nullopt;
  return "a date lies in the years " + std::to_string(kEarliestYear) + " to " + std::to_string(kLatestYear);
}

InputError amountTextError(std::string_view text, bool mayBeNegative) {
  auto refused = [&](const std::string& why) -> InputError {
    return "not an amount: " + quotedText(text) + " (" + why + ")";
  };
  // The sign is cut off first, so it does not count towards the length: "-123456789.12" leaves
  // exactly 12 characters and passes. A lone "-" leaves nothing and fails for want of a digit.
  std::string_view body = text;
  if (mayBeNegative && !body.empty() && body.front() == '-') body.remove_prefix(1);

  const std::string separator = decimalSeparator();
  const std::string form =
      mayBeNegative ? "digits with at most one decimal mark, may start with -" : "digits with at most one decimal mark";
  bool mark = false, digit = false;
  std::size_t fractionDigits = 0;
  for (std::size_t i = 0; i < body.size();) {
    const std::string_view rest = body.substr(i);
    if (rest.front() >= '0' && rest.front() <= '9') {
      digit = true;
      if (mark) ++fractionDigits;
      ++i;
      continue;
    }
    // The locale's separator may take several bytes, so the index moves on by its whole length.
    std::size_t markLength = 0;
    if (rest.front() == '.' || rest.front() == ',')
      markLength = 1;
    else if (startsWith(rest, separator))
      markLength = separator.size();
    // A second mark is refused whichever one it is, so "1,234.56" with a grouping comma fails at
    // the point.
    if (markLength == 0 || mark) return refused(form);
    mark = true;
    i += markLength;
  }
  // "5." and ".5" both pass, while "." alone does not.
  if (!digit) return refused(form);
  if (fractionDigits > kMaxAmountFractionDigits)
    return refused("at most " + std::to_string(kMaxAmountFractionDigits) + " digits after the decimal mark");
  if (characterCount(body) > kMaxAmountCharacters)
    return refused("at most " + std::to_string(kMaxAmountCharacters) + " characters");
  return std::nullopt;
}

// A missing source is reported before a missing destination, and the ids are compared only once
// both are known to be set.
std::optional<TransferAccountsProblem> transferAccountsProblem(const std::optional<Uuid>& source,
                                                               const std::optional<Uuid>& destination) {
  if (!source) return TransferAccountsProblem::noSource;
  if (!destination) return TransferAccountsProblem::noDestination;
  if (*source == *destination) return TransferAccountsProblem::sameAccount;
  return std::nullopt;
}

InputError transferAccountsError(const std::optional<Uuid>& source, const std::optional<Uuid>& destination) {
  auto problem = transferAccountsProblem(source, destination);
  if (!problem) return std::nullopt;
  switch (*problem) {
    case TransferAccountsProblem::noSource:
      return "a transfer needs a source account";
    case TransferAccountsProblem::noDestination:
      return "a transfer needs a destination account";
    // Leaves the switch for the shared return below, which gives the function a value on each
    // path.
    case TransferAccountsProblem::sameAccount:
      break;
  }
  return "a transfer needs two different accounts";
}

void checkEditedNameAndIcon(bool isNew, std::string_view storedName, std::string_view name, std::string_view storedIcon,
                            std::string_view icon) {
  // An unchanged name is skipped even if it would fail today, so the icon of such a record can
  // still be changed. The name is checked first, so its reason is the one thrown when both are
  // bad.
  if (isNew || name != storedName)
    if (InputError e = nameError(name)) throw std::invalid_argument(*e);
  if (isNew || icon != storedIcon)
    if (InputError e = iconError(icon)) throw std::invalid_argument(*e);
}

}  // namespace brellow
