#pragma once

// A bank's CSV file: where its header is, which columns hold what, how its dates and amounts
// are written. Everything not fixed by the user is found from the file itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bank_file.h"
#include "exchange/bank_text.h"

namespace brellow {

// Columns by their header names; an empty name maps nothing. A date, and an amount or a debit
// and a credit (one of them at least), make a transaction.
struct BankColumns {
  std::string date, amount, debit, credit, note, category, currency;
  friend bool operator==(const BankColumns&, const BankColumns&) = default;
};

// The column roles, in the words of the command line's --columns.
inline constexpr std::string_view kBankColumnRoles[] = {"date", "amount",   "debit",   "credit",
                                                        "note", "category", "currency"};
std::string* columnOfRole(BankColumns& columns, std::string_view role);
const std::string* columnOfRole(const BankColumns& columns, std::string_view role);

// "date=Buchungstag,amount=Betrag (EUR),note=Verwendungszweck": each role once. A name may hold
// commas: a new pair starts only at a comma followed by a role and "=". Throws BankFileError.
BankColumns parseBankColumns(std::string_view text);
std::string bankColumnsText(const BankColumns& columns);

// What the user fixed; none is found from the file.
struct BankCsvChoices {
  std::optional<TextEncoding> encoding;
  std::optional<char> separator;       // ',', ';' or '\t'
  std::optional<std::size_t> skip;     // lines above the header
  std::optional<BankColumns> columns;  // all of them, when given
  std::optional<std::string> datePattern;
  std::optional<char> decimalMark;  // '.' or ','
};

// How the file was read.
struct BankCsvLayout {
  TextEncoding encoding = TextEncoding::utf8;
  bool byteOrderMark = false;
  char separator = ',';
  std::size_t skip = 0;
  std::vector<std::string> header;
  BankColumns columns;
  std::string datePattern;                // empty when no pattern reads any date
  std::vector<std::string> datePatterns;  // the patterns that read every date (see DatePatternChoice)
  bool dateDetected = false;              // the pattern was found, not given
  char decimalMark = '.';
  bool decimalDetected = false;
  // The date reads more than one way and none was given: ask which.
  bool dateAmbiguous() const { return dateDetected && datePatterns.size() > 1; }
};

struct BankRead {
  std::vector<BankTransaction> transactions;
  std::vector<UnreadRow> unread;
  std::size_t rows = 0;  // rows below the header (or records of an OFX or QIF file)
  // Why the file cannot be imported as it is read (no date column, say); empty when it can.
  std::string problem;
};

// The separator and the header's line: the separator that splits most lines into the same
// number of fields (more fields win a tie), and the first line of that many fields with
// another like it below. Lines above it are a preamble (account number, period).
struct CsvShape {
  char separator = ',';
  std::size_t skip = 0;
};
CsvShape detectCsvShape(std::string_view text, std::optional<char> separator, std::optional<std::size_t> skip);

// The header's columns for each role, from the words banks use (English, German, French,
// Spanish, Dutch, Italian): "Buchungstag" is a date, "Betrag" an amount, "Soll" a debit. An
// amount column wins over debit and credit.
BankColumns guessBankColumns(const std::vector<std::string>& header);

// Reads the text with the choices; what they leave open is found from the file. Throws
// BankFileError when the text is not CSV at all (its quotes break off).
BankRead readBankCsv(const DecodedText& text, const BankCsvChoices& choices, BankCsvLayout& layout);

// The header line only, with a known separator and lines to skip (to match a saved map).
std::vector<std::string> bankCsvHeader(std::string_view text, char separator, std::size_t skip);

}  // namespace brellow
