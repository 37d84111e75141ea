#pragma once

// The reading rules of an import: each row of a file becomes a transaction unless it is
// unreadable or already known, and the accounts and categories it names are looked up.

#include <cstddef>
#include <string>
#include <unordered_set>

#include "exchange/csv_reader.h"
#include "exchange/imported_records.h"
#include "platform/object_store.h"
#include "records/records.h"

namespace brellow {

// Tells which transactions an import holds already: those in the store, read once, and those
// taken from the file before. The rule of the Brellow file: the same day, amount, note,
// currency, account, destination, type and repetition. A bank's file adds two: the same bank
// id on the same account, or the same account, day, amount and note, is the same transaction;
// but two that both carry a bank id are the same only by it, so that a statement with two
// coffees of one price on one day keeps both.
class ImportDuplicates {
 public:
  enum class Rules { brellowFile, bankFile };
  // A store that cannot be read counts as empty. `expected`: rows to come, for room.
  ImportDuplicates(Context& ctx, Rules rules, std::size_t expected = 0);
  // Whether the transaction is new; a new one is taken in, so that it is not new again.
  bool take(const ImportedEntry& entry);

 private:
  void addStored(const Entry& entry, Date day);
  Rules rules_;
  std::unordered_set<std::string> keys_;        // the Brellow file's keys of every transaction
  std::unordered_set<std::string> plainKeys_;   // those of transactions without a bank id
  std::unordered_set<std::string> loose_;       // account, day, amount and note, of every one
  std::unordered_set<std::string> plainLoose_;  // of those without a bank id
  std::unordered_set<std::string> bankIds_;     // account and bank id
};

// Walks the rows in file order against what the context's store holds. Touches nothing in the
// store; safe on a context of its own on a worker thread. A store that cannot be read counts
// as empty.
ImportFindings findImports(const CsvTable& table, Context& ctx);

// "2 rows skipped: 1 dated outside 1900-2200, 1 with an unknown Type", naming only the reasons
// that occurred; empty when nothing was skipped.
std::string skippedRowsText(const SkippedRows& skipped);

}  // namespace brellow
