/*
 * Turns QIF text into bank transactions in two passes. The first walks the lines and gathers
 * records as raw text; the section in force when a record ends decides whether it is kept, counted
 * as passed over or dropped. The second needs all records at once, because the date pattern and
 * the decimal mark are settled for the whole file before a single amount is converted. Each kept
 * record then ends up either as a transaction or in the unread list with a reason.
 */
#include "exchange/qif_reader.h"

#include <algorithm>
#include <unordered_map>

#include "exchange/bank_amounts.h"
#include "exchange/bank_dates.h"
#include "exchange/text_matching.h"

namespace brellow {

namespace {

// One record as its lines give it.
struct QifRecord {
  std::size_t line = 0;
  std::string date, amount, payee, memo, category;
  bool splits = false;
};

enum class Section { none, money, other };

// Transactions of a money account; or records of another kind (investments, categories,
// classes, memorised transactions); or the file's own bookkeeping ("!Account" blocks that name
// the account the next section belongs to, "!Option:" and "!Clear:" switches).
Section sectionOf(std::string_view header) {
  const std::string h = comparableText(header);
  // The match is exact on trimmed, lower-cased text: "!Type:Oth A" is a money account, while
  // "!Type:Invst" falls through to the line below as another kind.
  for (std::string_view type : {"!type:bank", "!type:cash", "!type:ccard", "!type:oth a", "!type:oth l"})
    if (h == type) return Section::money;
  return h.starts_with("!type:") ? Section::other : Section::none;
}

// Quicken writes " 1/ 5'24" for 5 January 2024: the apostrophe stands before years from 2000.
std::string plainDate(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : trimmedText(text)) {
    // Inner spaces go as well, so " 1/ 5'24" becomes "1/5/24", the same shape as a date written
    // with slashes only.
    if (c == ' ') continue;
    out += c == '\'' ? '/' : c;
  }
  return out;
}

}  // namespace

bool looksLikeQif(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmedText(text.substr(at, end - at));
    if (!line.empty()) {
      // Eight characters are enough for the longest prefixes tested, "!account" and "!option:".
      // The first line with text decides alone.
      const std::string start = comparableText(line.substr(0, 8));
      return start.starts_with("!type:") || start.starts_with("!account") || start.starts_with("!option:");
    }
    at = end + 1;
  }
  return false;
}

BankRead readQif(const DecodedText& decoded, const std::optional<std::string>& datePattern,
                 std::optional<char> decimalMark, QifLayout& layout) {
  const std::string_view text = decoded.text;
  std::vector<QifRecord> records;
  Section section = Section::none;
  bool sawMoney = false, inRecord = false;
  QifRecord current;
  std::size_t lineNumber = 0;
  // Closes the record being gathered. It must run before `section` changes, since a record belongs
  // to the section it was read in. Under Section::none, as after "!Account", the record is neither
  // kept nor counted. With no record open it adds nothing, so a second "^" in a row is harmless.
  auto finish = [&] {
    if (inRecord && section == Section::money) records.push_back(std::move(current));
    if (inRecord && section == Section::other) ++layout.passedOver;
    current = {};
    inRecord = false;
  };
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trimmedText(line).empty()) {
      if (end == text.size()) break;
      continue;
    }
    const char code = line.front();
    const std::string_view value = trimmedText(line.substr(1));
    if (code == '!') {
      finish();
      section = sectionOf(trimmedText(line));
      sawMoney = sawMoney || section == Section::money;
    } else if (code == '^') {
      finish();
    } else {
      if (!inRecord) {
        inRecord = true;
        current.line = lineNumber;
      }
      switch (code) {
        case 'D':
          current.date = plainDate(value);
          break;
        case 'T':
          current.amount = std::string(value);
          break;
        case 'U':  // the same amount, written again by newer versions
          // T wins in either order of the two lines: it assigns without a check, while U only
          // fills a gap.
          if (current.amount.empty()) current.amount = std::string(value);
          break;
        case 'P':
          current.payee = std::string(value);
          break;
        case 'M':
          current.memo = std::string(value);
          break;
        case 'L':
          current.category = std::string(value);
          break;
        case 'S':
        case 'E':
        case '$':
        case '%':
          current.splits = true;
          break;
        default:  // cleared status, number, address, flags: not kept
          break;
      }
    }
    if (end == text.size()) break;
  }
  // Takes a last record that the file ends without closing by "^".
  finish();
  if (!sawMoney) throw BankFileError("the QIF file holds no bank, cash or card account (only other sections)");

  BankRead read;
  read.rows = records.size();
  DaysByText days;
  // Each distinct date text is entered once, with no day yet. The lookup further down dereferences
  // its result unchecked, so every non-empty date must be a key here.
  for (const QifRecord& r : records)
    if (!r.date.empty()) days.try_emplace(r.date, std::nullopt);
  FileDates dates = readFileDates(days, datePattern);
  // The caller then gets the row count and the problem but no transactions, and the layout's date
  // and decimal fields stay as they were passed in.
  if (!dates.problem.empty()) {
    read.problem = std::move(dates.problem);
    return read;
  }
  layout.datePattern = std::move(dates.pattern);
  layout.datePatterns = std::move(dates.patterns);
  layout.dateDetected = dates.detected;

  if (decimalMark) {
    layout.decimalMark = *decimalMark;
  } else {
    std::vector<std::string_view> cells;
    cells.reserve(records.size());
    for (const QifRecord& r : records) cells.push_back(r.amount);
    // Quicken writes a decimal point unless the computer's settings said otherwise.
    layout.decimalMark = detectDecimalMark(cells, '.');
  }

  read.transactions.reserve(records.size());
  for (const QifRecord& r : records) {
    // The first check that fails gives the reason: a record lacking both date and amount is
    // reported as noDate.
    if (r.date.empty()) {
      read.unread.push_back({r.line, UnreadReason::noDate, {}});
      continue;
    }
    const std::optional<Date>& day = days.find(r.date)->second;
    if (!day) {
      read.unread.push_back({r.line, UnreadReason::badDate, r.date});
      continue;
    }
    if (r.amount.empty()) {
      read.unread.push_back({r.line, UnreadReason::noAmount, {}});
      continue;
    }
    const std::optional<double> amount = readBankAmount(r.amount, layout.decimalMark);
    if (!amount) {
      read.unread.push_back({r.line, UnreadReason::badAmount, r.amount});
      continue;
    }
    if (*amount == 0) {
      read.unread.push_back({r.line, UnreadReason::zeroAmount, r.amount});
      continue;
    }
    BankTransaction t;
    t.line = r.line;
    t.day = *day;
    t.amount = *amount;
    // Payee "Shop" with memo "SHOP" gives the note "Shop"; "Rent" with "May" gives "Rent · May".
    // With one of them empty the other stands alone.
    if (r.payee.empty() || r.memo.empty() || comparableText(r.payee) == comparableText(r.memo))
      t.note = r.payee.empty() ? r.memo : r.payee;
    else
      t.note = r.payee + " · " + r.memo;
    // "[Savings]" names the other account of a transfer, which is no category.
    if (!r.category.starts_with('[')) t.category = r.category;
    t.hadSplits = r.splits;
    read.transactions.push_back(std::move(t));
  }
  return read;
}

}  // namespace brellow
