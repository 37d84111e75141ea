/*
 * Takes a bank file's bytes to transactions ready to book. readBankImport tells the format first:
 * OFX from the raw bytes, then QIF, and otherwise CSV, from the decoded text. Each reader returns
 * a BankRead, and from there the path is shared: settle the account, book the transactions, merge
 * the unread rows. What the user can still settle travels in `problem`, while unusable input
 * throws. mapOfRead turns the layout of a finished read into a map for the next file.
 */
#include "exchange/bank_import.h"

#include <algorithm>

#include "exchange/bank_amounts.h"
#include "exchange/csv_format.h"
#include "exchange/csv_reader.h"
#include "exchange/ofx_reader.h"
#include "exchange/qif_reader.h"
#include "exchange/text_matching.h"
#include "records/queries.h"
#include "records/records.h"

namespace brellow {

namespace {

// Two patterns give "a or b", three give "a, b or c". The test for i == 0 comes first, so a single
// pattern gets no word before it.
std::string patternList(const std::vector<std::string>& patterns) {
  std::string out;
  for (std::size_t i = 0; i < patterns.size(); ++i)
    out += (i == 0 ? "" : i + 1 == patterns.size() ? " or " : ", ") + patterns[i];
  return out;
}

// Dates that no pattern reads, or that read more than one way, are the user's to settle.
std::string dateProblem(const BankCsvLayout& layout, std::size_t rows) {
  // Without rows there are no dates to judge, so no format is asked for.
  if (rows == 0) return {};
  if (layout.datePattern.empty()) return "no date format reads the dates: choose the date format";
  if (layout.dateAmbiguous())
    return "the dates read as " + patternList(layout.datePatterns) + ": choose the date format";
  return {};
}

}  // namespace

std::string_view bankFileKindWord(BankFileKind kind) {
  switch (kind) {
    case BankFileKind::csv:
      return "csv";
    case BankFileKind::ofx:
      return "ofx";
    case BankFileKind::qif:
      return "qif";
  }
  return "csv";
}

// Parses the first line alone, without its line end. The columns must match in number, order and
// spelling, and a line that is not CSV is a plain no rather than an error.
bool isBrellowFile(std::string_view bytes) {
  const std::string_view text = withoutByteOrderMark(bytes);
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  try {
    const CsvTable table = readCsv(line);
    if (table.header.size() != kCsvColumns.size()) return false;
    for (std::size_t i = 0; i < kCsvColumns.size(); ++i)
      if (table.header[i] != kCsvColumns[i]) return false;
    return true;
  } catch (const CsvError&) {
    return false;
  }
}

std::string BankImportRead::unreadText(const UnreadRow& row) const {
  return unreadRowText(row, layout.datePattern, layout.decimalMark);
}

BankImportRead readBankImport(std::string_view bytes, const BankImportChoices& choices,
                              const std::vector<BankMap>& maps, Context& ctx) {
  if (bytes.size() > kBankFileLimit)
    throw BankFileError("the file is larger than " + std::to_string(kBankFileLimit / (1024 * 1024)) + " MiB");
  // A file that holds nothing but a byte order mark counts as empty too.
  if (withoutByteOrderMark(bytes).empty()) throw BankFileError("the file is empty");
  BankImportRead out;
  BankRead read;
  const BankMap* map = nullptr;
  // Tested before any decoding: an OFX file is read from its raw bytes, and the choices for CSV,
  // the encoding among them, play no part.
  if (looksLikeOfx(bytes)) {
    out.kind = BankFileKind::ofx;
    read = readOfx(bytes);
  } else {
    const DecodedText decoded = decodeBankText(bytes, choices.csv.encoding);
    out.layout.encoding = decoded.encoding;
    out.layout.byteOrderMark = decoded.byteOrderMark;
    if (looksLikeQif(decoded.text)) {
      out.kind = BankFileKind::qif;
      QifLayout qif;
      read = readQif(decoded, choices.csv.datePattern, choices.csv.decimalMark, qif);
      out.layout.datePattern = qif.datePattern;
      out.layout.datePatterns = qif.datePatterns;
      out.layout.dateDetected = qif.dateDetected;
      out.layout.decimalMark = qif.decimalMark;
      out.layout.decimalDetected = !choices.csv.decimalMark;
      out.passedOver = qif.passedOver;
      // The reader's own problem goes first; the dates are asked about only when it has none.
      if (read.problem.empty()) read.problem = dateProblem(out.layout, read.rows);
    } else {
      // A map given by name must exist, and is used even when the user also fixed the columns. The
      // search by header runs only without a name and without fixed columns.
      if (choices.mapName) {
        auto it = std::find_if(maps.begin(), maps.end(), [&](const BankMap& m) {
          return comparableText(m.name) == comparableText(*choices.mapName);
        });
        if (it == maps.end()) throw BankFileError("there is no saved map " + *choices.mapName);
        map = &*it;
      } else if (choices.findMap && !choices.csv.columns) {
        map = mapForFile(maps, bytes);
      }
      // What the user fixed wins over the map, which fills the rest.
      BankCsvChoices csv = map ? choicesOfMap(*map, choices.csv) : choices.csv;
      // A map names its encoding; the bytes were read with the one given or found.
      const DecodedText text = map && csv.encoding != decoded.encoding ? decodeBankText(bytes, csv.encoding) : decoded;
      read = readBankCsv(text, csv, out.layout);
      if (read.problem.empty()) read.problem = dateProblem(out.layout, read.rows);
    }
  }
  out.rows = read.rows;
  out.problem = read.problem;
  if (map) {
    out.mapName = map->name;
    // A given account key goes before the map's. When the map's account is not found, the key
    // stays empty and booking goes on without it.
    if (!choices.accountKey && map->accountId)
      if (const Account* a = fetchAccount(ctx, *map->accountId)) out.accountKey = a->storeKey();
  }
  if (choices.accountKey) out.accountKey = choices.accountKey;

  BankBookingChoices booking;
  booking.accountKey = out.accountKey;
  booking.rules = choices.rules;
  booking.previewRows = choices.previewRows;
  out.booking = bookBankTransactions(read.transactions, booking, ctx);
  // Booking finds unread rows of its own, which are appended here. The stable sort keeps the
  // reader's row ahead of booking's when both name the same line.
  out.unread = std::move(read.unread);
  out.unread.insert(out.unread.end(), out.booking.unread.begin(), out.booking.unread.end());
  std::stable_sort(out.unread.begin(), out.unread.end(),
                   [](const UnreadRow& a, const UnreadRow& b) { return a.line < b.line; });
  return out;
}

// Copies the values the read settled on, found ones included, so a later read with the map need
// not find them again. An empty date pattern is the exception: choicesOfMap leaves it open, and it
// is looked for anew. Without an account the map names none.
BankMap mapOfRead(const std::string& name, const BankImportRead& read, const Account* account) {
  BankMap m;
  m.name = name;
  m.header = read.layout.header;
  m.encoding = read.layout.encoding;
  m.separator = read.layout.separator;
  m.skip = read.layout.skip;
  m.columns = read.layout.columns;
  m.datePattern = read.layout.datePattern;
  m.decimalMark = read.layout.decimalMark;
  if (account) {
    m.accountId = account->id();
    m.accountName = account->name();
  }
  return m;
}

}  // namespace brellow
