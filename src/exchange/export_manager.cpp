#include "exchange/export_manager.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "exchange/csv_format.h"
#include "exchange/file_output.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "records/queries.h"

namespace brellow {

namespace {

// Formats the Date column, reusing the text while entries stay on one day: calendar work per
// row would dominate a large export.
class DayTexts {
 public:
  const std::string& text(Date d) {
    if (!valid_ || d < start_ || d >= end_) {
      start_ = startOfDay(d);
      end_ = addDays(start_, 1);
      // A day that the calendar cannot bound is formatted on its own.
      valid_ = end_ > start_ && d >= start_ && d < end_;
      text_ = formatPattern(d, kCsvDatePattern);
    }
    return text_;
  }

 private:
  bool valid_ = false;
  Date start_{};
  Date end_{};
  std::string text_;
};

// Writes the stored text cells of a line.
class CellWriter {
 public:
  CellWriter(std::string& out, const ExportOptions& options) : out_(out), options_(options) {}

  void text(std::string_view cell) {
    // An export that its own import refuses would be worse than a replaced character.
    if (!isValidUtf8(cell)) {
      written(replacingInvalidUtf8(cell));
      return;
    }
    written(cell);
  }
  void raw(std::string_view cell) { out_ += cell; }

 private:
  void written(std::string_view cell) {
    if (options_.safeFormulas && startsLikeFormula(cell))
      appendCsvField(out_, formulaSafeCell(cell));
    else
      appendCsvField(out_, cell);
  }
  std::string& out_;
  const ExportOptions& options_;
};

// One line's values, however they were read.
struct LineValues {
  Date date;
  const Account* account;
  const Category* category;
  bool isTransfer;  // it has a destination leg
  const Account* destinationAccount;
  std::optional<std::string_view> note;
  double amount;
  const Currency* currency;
  std::optional<std::string_view> recurring;
  std::optional<std::string_view> type;  // the entry's own
};

void appendLine(std::string& out, const LineValues& e, DayTexts& days, const ExportOptions& options) {
  out += '\n';
  CellWriter cell(out, options);
  appendCsvField(out, days.text(e.date));
  out += ',';
  if (e.account) cell.text(e.account->icon());
  out += ',';
  if (e.account) cell.text(e.account->name());
  out += ',';
  if (e.isTransfer) {
    if (e.destinationAccount) cell.text(e.destinationAccount->icon());
    out += ',';
    if (e.destinationAccount) cell.text(e.destinationAccount->name());
  } else {
    if (e.category) cell.text(e.category->icon());
    out += ',';
    if (e.category) cell.text(e.category->name());
  }
  out += ',';
  if (e.note) cell.text(*e.note);
  out += ',';
  cell.raw(csvAmountText(e.amount));
  out += ',';
  if (e.currency) cell.text(e.currency->code());
  out += ',';
  if (e.isTransfer)
    cell.raw("transfer");
  else
    cell.text(csvTypeText(e.category, e.type));
  out += ',';
  if (e.recurring) cell.text(capitalizedWords(*e.recurring));
}

void appendLine(std::string& out, const Entry& e, DayTexts& days, const ExportOptions& options) {
  const Entry* destinationLeg = e.inverseEntry();
  std::optional<std::string_view> note, recurring, type;
  if (e.note()) note = *e.note();
  if (e.recurring()) recurring = *e.recurring();
  if (e.type()) type = *e.type();
  appendLine(out,
             {e.date(), e.account(), e.category(), destinationLeg != nullptr,
              destinationLeg ? destinationLeg->account() : nullptr, note, e.amount(), e.currency(), recurring, type},
             days, options);
}

// Where the file's text goes, a piece at a time.
using CsvSink = std::function<void(std::string_view)>;

// The file straight from the stored rows, without making a record of each transaction: at a
// million transactions the records cost most of the time and memory. Gives the same text as
// csvText over the transactions newest first (ties by store key), handed to `sink` in pieces so
// that the whole text is never held at once.
void writeStoredCsv(Context& ctx, const ExportOptions& options, const CsvSink& sink) {
  struct Row {
    std::int64_t micros, key, account, category, currency, entry, inverseEntry;
    double amount;
    std::size_t note, recurring, type;  // offsets into `texts`, npos for none
    std::uint32_t noteSize, recurringSize, typeSize;
  };
  constexpr std::size_t none = std::string::npos;
  std::vector<Row> rows;
  rows.reserve(ctx.fetchCount<Entry>());
  std::string texts;
  auto keep = [&](const SqlStatement& st, int column, std::size_t& at, std::uint32_t& size) {
    if (st.isNull(column)) {
      at = none;
      size = 0;
      return;
    }
    const std::string_view v = st.getTextView(column);
    at = texts.size();
    size = static_cast<std::uint32_t>(v.size());
    texts.append(v);
  };
  auto link = [](const SqlStatement& st, int column) { return st.getInt(column); };  // NULL reads as 0
  ctx.selectRows<Entry>("date, key, account, category, currency, entry, inverseEntry, amount, note, recurring, type",
                        std::nullopt, "", [&](const SqlStatement& st) {
                          Row r{st.getInt(0),
                                st.getInt(1),
                                link(st, 2),
                                link(st, 3),
                                link(st, 4),
                                link(st, 5),
                                link(st, 6),
                                st.getDouble(7),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0};
                          keep(st, 8, r.note, r.noteSize);
                          keep(st, 9, r.recurring, r.recurringSize);
                          keep(st, 10, r.type, r.typeSize);
                          rows.push_back(r);
                        });
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.micros != b.micros ? a.micros > b.micros : a.key < b.key; });

  // The account of each leg that a link points to; a link to a transaction that is gone reads
  // as none.
  constexpr std::int64_t gone = -1;
  std::unordered_map<std::int64_t, std::int64_t> accountOfLeg;
  for (const Row& r : rows) {
    if (r.entry) accountOfLeg.emplace(r.entry, gone);
    if (r.inverseEntry) accountOfLeg.emplace(r.inverseEntry, gone);
  }
  for (const Row& r : rows)
    if (auto it = accountOfLeg.find(r.key); it != accountOfLeg.end()) it->second = r.account;
  auto linked = [&](std::int64_t key) { return key && accountOfLeg[key] != gone; };

  KeyCache<Account> accountOf(ctx);
  KeyCache<Category> categoryOf(ctx);
  KeyCache<Currency> currencyOf(ctx);
  auto text = [&](std::size_t at, std::uint32_t size) -> std::optional<std::string_view> {
    if (at == none) return std::nullopt;
    return std::string_view(texts).substr(at, size);
  };
  constexpr std::size_t kPiece = 1 << 20;
  std::string out(kCsvHeader);
  out.reserve(kPiece + 4096);
  DayTexts days;
  for (const Row& r : rows) {
    if (linked(r.entry)) continue;  // the incoming leg
    const bool isTransfer = linked(r.inverseEntry);
    appendLine(out,
               {dateFromMicros(r.micros), accountOf(r.account), categoryOf(r.category), isTransfer,
                isTransfer ? accountOf(accountOfLeg[r.inverseEntry]) : nullptr, text(r.note, r.noteSize), r.amount,
                currencyOf(r.currency), text(r.recurring, r.recurringSize), text(r.type, r.typeSize)},
               days, options);
    if (out.size() >= kPiece) {
      sink(out);
      out.clear();
    }
  }
  sink(out);
}

}  // namespace

std::string ExportManager::csvText(std::span<Entry* const> entries, const ExportOptions& options) {
  std::string out(kCsvHeader);
  out.reserve(entries.size() * 80 + out.size());
  DayTexts days;
  for (const Entry* e : entries) {
    if (e->entry()) continue;  // the incoming leg: its transfer is written by the outgoing one
    appendLine(out, *e, days, options);
  }
  return out;
}

std::string ExportManager::fileName(Date day) { return "brellow_" + formatPattern(day, "dd-MM-yyyy") + ".csv"; }

std::filesystem::path ExportManager::writeCSV(Context& ctx, const std::filesystem::path& destination,
                                              const ExportOptions& options) {
  const std::filesystem::path file = outputFile(destination, fileName(now()));
  if (ctx.hasChanges()) {
    writeFileAtomically(file, contextCsvText(ctx, options));
    return file;
  }
  AtomicFile out(file);
  writeStoredCsv(ctx, options, [&](std::string_view piece) { out.write(piece); });
  out.commit();
  return file;
}

std::string ExportManager::contextCsvText(Context& ctx, const ExportOptions& options) {
  if (ctx.hasChanges()) {
    // The store cannot see them: write the context's records.
    const std::vector<Entry*> entries = fetchEntriesNewestFirst(ctx);
    return csvText(entries, options);
  }
  std::string text;
  writeStoredCsv(ctx, options, [&](std::string_view piece) { text += piece; });
  return text;
}

std::optional<std::filesystem::path> ExportManager::exportCSV(Context& ctx, const std::filesystem::path& destination,
                                                              const ExportOptions& options) {
  try {
    return writeCSV(ctx, destination, options);
  } catch (const std::exception& e) {
    logLine(std::string("Error exporting: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace brellow
