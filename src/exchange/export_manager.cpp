#include "exchange/export_manager.h"

#include "exchange/csv_format.h"
#include "exchange/file_output.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/log.h"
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

void appendLine(std::string& out, const Entry& e, DayTexts& days) {
  out += '\n';
  const Account* account = e.account();
  const Category* category = e.category();
  const Entry* destinationLeg = e.inverseEntry();
  const Account* destinationAccount = destinationLeg ? destinationLeg->account() : nullptr;

  appendCsvField(out, days.text(e.date()));
  out += ',';
  if (account) appendCsvField(out, account->icon());
  out += ',';
  if (account) appendCsvField(out, account->name());
  out += ',';
  if (destinationLeg) {
    if (destinationAccount) appendCsvField(out, destinationAccount->icon());
    out += ',';
    if (destinationAccount) appendCsvField(out, destinationAccount->name());
  } else {
    if (category) appendCsvField(out, category->icon());
    out += ',';
    if (category) appendCsvField(out, category->name());
  }
  out += ',';
  if (e.note()) appendCsvField(out, *e.note());
  out += ',';
  out += csvAmountText(e.amount());
  out += ',';
  if (const Currency* currency = e.currency()) appendCsvField(out, currency->code());
  out += ',';
  if (destinationLeg)
    out += "transfer";
  else if (category)
    appendCsvField(out, category->type());
  else
    out += "expense";
  out += ',';
  if (e.recurring()) appendCsvField(out, capitalizedWords(*e.recurring()));
}

}  // namespace

std::string ExportManager::csvText(std::span<Entry* const> entries) {
  std::string out(kCsvHeader);
  out.reserve(entries.size() * 80 + out.size());
  DayTexts days;
  for (const Entry* e : entries) {
    if (e->entry()) continue;  // the incoming leg: its transfer is written by the outgoing one
    appendLine(out, *e, days);
  }
  return out;
}

std::string ExportManager::fileName(Date day) { return "brellow_" + formatPattern(day, "dd-MM-yyyy") + ".csv"; }

std::filesystem::path ExportManager::writeCSV(Context& ctx, const std::filesystem::path& destination) {
  const std::filesystem::path file = outputFile(destination, fileName(now()));
  const std::vector<Entry*> entries = fetchEntriesNewestFirst(ctx);
  writeFileAtomically(file, csvText(entries));
  return file;
}

std::optional<std::filesystem::path> ExportManager::exportCSV(Context& ctx, const std::filesystem::path& destination) {
  try {
    return writeCSV(ctx, destination);
  } catch (const std::exception& e) {
    logLine(std::string("Error exporting: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace brellow
