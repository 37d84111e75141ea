#pragma once

// What a bank's file says, whatever its form (CSV, OFX, QIF): its transactions as signed
// amounts on days, and the rows that could not be read, with why.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"

namespace brellow {

struct BankTransaction {
  std::size_t line = 0;               // where it starts in the file, from 1
  Date day{};                         // start of its day
  double amount = 0;                  // negative: money out
  std::string note;                   // payee or description; may be empty
  std::string category;               // the file's category, as written; may be empty
  std::string currency;               // the file's currency code, as written; may be empty
  std::optional<std::string> bankId;  // the bank's own id of the transaction (OFX FITID)
  bool hadSplits = false;             // QIF: split lines that were left out
};

// Why a row was left out.
enum class UnreadReason {
  noDate,           // the date cell is empty
  badDate,          // the date does not read with the pattern
  noAmount,         // no amount (every amount cell empty)
  badAmount,        // an amount cell does not read with the decimal mark
  debitAndCredit,   // both a debit and a credit on one row
  zeroAmount,       // an amount of nothing
  unknownCurrency,  // a currency that is not among the selected ones
  shortRow,         // fewer cells than the mapped columns need
};

struct UnreadRow {
  std::size_t line = 0;
  UnreadReason reason = UnreadReason::noDate;
  std::string text;  // the cell that did not read
};

// One line for the user: "line 7: the date 31.02.2024 does not read as dd.MM.yyyy".
std::string unreadRowText(const UnreadRow& row, const std::string& datePattern, char decimalMark);

}  // namespace brellow
