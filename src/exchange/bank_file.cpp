/*
 * Turns a row that was left out into one line for the user, with words chosen by its reason and
 * the cell's text added where it helps. The pattern and the decimal mark must be those the file
 * was read with, or the line gives a wrong explanation.
 */
#include "exchange/bank_file.h"

namespace brellow {

std::string unreadRowText(const UnreadRow& row, const std::string& datePattern, char decimalMark) {
  const std::string mark = decimalMark == ',' ? "a decimal comma" : "a decimal point";
  std::string why;
  switch (row.reason) {
    case UnreadReason::noDate:
      why = "no date";
      break;
    case UnreadReason::badDate:
      // An empty pattern means none was found, so there is no format to name.
      why = datePattern.empty() ? "the date " + row.text + " does not read"
                                : "the date " + row.text + " does not read as " + datePattern;
      break;
    case UnreadReason::noAmount:
      why = "no amount";
      break;
    case UnreadReason::badAmount:
      why = "the amount " + row.text + " does not read with " + mark;
      break;
    case UnreadReason::debitAndCredit:
      why = "both a debit and a credit (" + row.text + ")";
      break;
    case UnreadReason::zeroAmount:
      why = "an amount of zero";
      break;
    case UnreadReason::unknownCurrency:
      why = "the currency " + row.text + " is not one of the selected currencies";
      break;
    case UnreadReason::shortRow:
      why = "too few cells";
      break;
  }
  return "line " + std::to_string(row.line) + ": " + why;
}

}  // namespace brellow
