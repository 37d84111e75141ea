#pragma once

// QIF files (Quicken Interchange Format): a line-based text where each line's first letter says
// what it holds and "^" ends a record. The sections of money accounts (bank, cash, credit card,
// other asset or liability) are read; investment, category, class and memorised sections are
// passed over. Split lines are left out: the transaction keeps its total and says it had them.

#include <optional>
#include <string>
#include <string_view>

#include "exchange/bank_csv.h"
#include "exchange/bank_text.h"

namespace brellow {

// Whether the text is a QIF file: its first line that is not blank starts with "!Type:",
// "!Account" or "!Option:".
bool looksLikeQif(std::string_view text);

struct QifLayout {
  std::string datePattern;                // empty when no pattern reads any date
  std::vector<std::string> datePatterns;  // the patterns that read every date
  bool dateDetected = false;
  char decimalMark = '.';
  std::size_t passedOver = 0;  // records of sections that are not money accounts
  bool dateAmbiguous() const { return dateDetected && datePatterns.size() > 1; }
};

// The transactions in file order, each with the line it starts on. `datePattern` and
// `decimalMark` are found from the file when not given. Throws BankFileError when the text
// holds no section of a money account.
BankRead readQif(const DecodedText& text, const std::optional<std::string>& datePattern,
                 std::optional<char> decimalMark, QifLayout& layout);

}  // namespace brellow
