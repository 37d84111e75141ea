#pragma once

// A bank's file from its bytes to what an import adds: which kind of file it is (a CSV file, an
// OFX or QFX statement, a QIF file), how it is read (by a saved map when one fits its header),
// and each transaction as Brellow books it, with the rows that cannot be read and why.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bank_booking.h"
#include "exchange/bank_csv.h"
#include "exchange/bank_import_book.h"
#include "platform/object_store.h"
#include "records/records.h"

namespace brellow {

enum class BankFileKind { csv, ofx, qif };
std::string_view bankFileKindWord(BankFileKind kind);  // "csv", "ofx", "qif"

// The largest bank file read; a browser's upload has the same limit.
inline constexpr std::size_t kBankFileLimit = 16 * 1024 * 1024;

// Whether the bytes are a file of Brellow's own form: its first line is Brellow's header.
bool isBrellowFile(std::string_view bytes);

struct BankImportChoices {
  BankCsvChoices csv;                      // what the user fixed of a CSV file's reading
  std::optional<std::string> mapName;      // read with this saved map
  bool findMap = true;                     // else with the saved map made for the file's header
  std::optional<std::int64_t> accountKey;  // else the map's account, when a map has one
  std::vector<CategoryRule> rules;
  std::size_t previewRows = 20;
};

struct BankImportRead {
  BankFileKind kind = BankFileKind::csv;
  // How the file was read: every field for a CSV file; the date and decimal fields for QIF.
  BankCsvLayout layout;
  std::optional<std::string> mapName;      // the saved map that read it
  std::optional<std::int64_t> accountKey;  // the account it books on
  std::size_t rows = 0;                    // rows, or records of an OFX or QIF file
  std::vector<UnreadRow> unread;           // in the order of their lines
  std::size_t passedOver = 0;              // QIF records of sections that are not money accounts
  BankBooking booking;
  // Why it cannot be saved as it is read (a column to choose, dates that read two ways); empty
  // when it can.
  std::string problem;

  std::size_t newCount() const { return booking.findings.entries.size(); }
  bool canSave() const { return problem.empty() && newCount() > 0; }
  std::string unreadText(const UnreadRow& row) const;
};

// Reads the store through `ctx` and changes nothing. Throws BankFileError for bytes that are
// no bank file it can read (beyond the limit, not text, a statement libofx refuses, a map that
// is not there), StoreError when the store cannot be read.
BankImportRead readBankImport(std::string_view bytes, const BankImportChoices& choices,
                              const std::vector<BankMap>& maps, Context& ctx);

// The map that reads a CSV file again as it was read, booking on `account` (none: no account).
BankMap mapOfRead(const std::string& name, const BankImportRead& read, const Account* account);

}  // namespace brellow
