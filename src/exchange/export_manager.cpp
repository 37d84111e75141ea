#include "exchange/export_manager.h"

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

void appendLine(std::string& out, const Entry& e, DayTexts& days, const ExportOptions& options) {
  out += '\n';
  CellWriter cell(out, options);
  const Account* account = e.account();
  const Category* category = e.category();
  const Entry* destinationLeg = e.inverseEntry();
  const Account* destinationAccount = destinationLeg ? destinationLeg->account() : nullptr;

  appendCsvField(out, days.text(e.date()));
  out += ',';
  if (account) cell.text(account->icon());
  out += ',';
  if (account) cell.text(account->name());
  out += ',';
  if (destinationLeg) {
    if (destinationAccount) cell.text(destinationAccount->icon());
    out += ',';
    if (destinationAccount) cell.text(destinationAccount->name());
  } else {
    if (category) cell.text(category->icon());
    out += ',';
    if (category) cell.text(category->name());
  }
  out += ',';
  if (e.note()) cell.text(*e.note());
  out += ',';
  cell.raw(csvAmountText(e.amount()));
  out += ',';
  if (const Currency* currency = e.currency()) cell.text(currency->code());
  out += ',';
  if (destinationLeg)
    cell.raw("transfer");
  else if (category)
    cell.text(category->type());
  else
    cell.raw("expense");
  out += ',';
  if (e.recurring()) cell.text(capitalizedWords(*e.recurring()));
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
  const std::vector<Entry*> entries = fetchEntriesNewestFirst(ctx);
  writeFileAtomically(file, csvText(entries, options));
  return file;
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
