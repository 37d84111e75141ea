/*
 * Sorts the rows of a parsed table into new transactions, the new accounts and categories they
 * name, and counts of skipped rows. The row reader loads the stored names and duplicate keys once,
 * then takes each row through its checks before noting anything from it. Stored and imported
 * transactions are compared by a byte key, so both ways of building it must add the same parts in
 * the same order. Names and keys taken from earlier rows count as known for later ones, which
 * makes the row order matter.
 */
#include "exchange/import_reading.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "editing/input_rules.h"
#include "exchange/csv_format.h"
#include "exchange/import_fields.h"
#include "exchange/text_matching.h"
#include "platform/calendar.h"
#include "records/queries.h"

namespace brellow {

namespace {

// Indexes into `columns_`, which is filled in the order of `kCsvColumns`; the two orders must stay
// the same.
enum Column : std::size_t {
  kDate,
  kSourceIcon,
  kSourceName,
  kDestinationIcon,
  kDestinationName,
  kNote,
  kAmount,
  kCurrency,
  kType,
  kRecurring
};

// The duplicate key: day, amount and the six texts as they compare.
class KeyBuilder {
 public:
  // Day and amount go in as raw bytes, so amounts match only when they are the same double: 0.1 +
  // 0.2 does not match 0.3.
  KeyBuilder(Date day, double amount) {
    append(microsOf(day));
    if (amount == 0) amount = 0;  // -0 and 0 are the same amount
    append(amount);
  }
  // The length in front keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise
  // both add "abc".
  KeyBuilder& text(std::string_view t) {
    const std::string c = comparableText(t);
    append(static_cast<std::uint32_t>(c.size()));
    key_ += c;
    return *this;
  }
  // An absent text and an empty one give the same key.
  KeyBuilder& text(const std::optional<std::string>& t) { return text(t ? std::string_view(*t) : std::string_view()); }
  // Without this overload a std::string would convert equally well to the other two, and the call
  // would be ambiguous.
  KeyBuilder& text(const std::string& t) { return text(std::string_view(t)); }
  std::string take() { return std::move(key_); }

 private:
  // Only for plain values without padding, whose bytes are the same whenever the values are.
  template <class T>
  void append(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key_.append(bytes, sizeof(T));
  }
  std::string key_;
};

// Expects `date` to be the start of the day already, as readImportDate gives it.
std::string keyOf(const ImportedEntry& e) {
  return KeyBuilder(e.date, e.amount)
      .text(e.note)
      .text(e.currencyCode)
      .text(e.sourceName)
      .text(e.destinationName)
      .text(e.type)
      .text(e.recurring ? word(*e.recurring) : std::string_view())
      .take();
}

// Describes a stored entry as its row in a file would, so that it meets the key of an imported
// one. `day` must be the start of the entry's day.
std::string keyOf(const Entry& e, Date day) {
  const Category* category = e.category();
  const Entry* linked = e.inverseEntry() ? e.inverseEntry() : e.entry();
  const Account* account = e.account();
  const Currency* currency = e.currency();
  std::string_view destination;
  // A category wins over a linked entry; with neither, the destination stays empty.
  if (category) {
    destination = category->name();
  } else if (linked && linked->account()) {
    destination = linked->account()->name();
  }
  const bool transfer = e.inverseEntry() != nullptr;
  std::optional<std::string_view> own;
  if (e.type()) own = *e.type();
  std::string_view type = transfer ? "transfer" : csvTypeText(category, own);
  std::string_view recurring = !transfer && e.recurring() ? std::string_view(*e.recurring()) : std::string_view();
  return KeyBuilder(day, e.amount())
      .text(e.note())
      .text(currency ? std::string_view(currency->code()) : std::string_view())
      .text(account ? std::string_view(account->name()) : std::string_view())
      .text(destination)
      .text(type)
      .text(recurring)
      .take();
}

// The duplicate keys of every transaction in the store. Entries come oldest first so that the
// start of the day is worked out once per day, not once per entry.
void addStoreKeys(Context& ctx, std::unordered_set<std::string>& keys) {
  std::vector<Entry*> entries;
  try {
    entries = ctx.fetch<Entry>({std::nullopt, {EntrySort::dateAscending()}, std::nullopt});
  } catch (const StoreError&) {
    return;  // an unreadable store holds nothing to compare with
  }
  keys.reserve(entries.size() * 2);
  Date dayStart{}, dayEnd{};
  bool haveDay = false;
  for (const Entry* e : entries) {
    const Date d = e->date();
    // The known day covers its start but not its end: entries at 09:00 and 18:00 share one
    // calculation, and one at the next midnight starts another.
    if (!haveDay || d < dayStart || d >= dayEnd) {
      dayStart = startOfDay(d);
      dayEnd = addDays(dayStart, 1);
      // If the worked out day does not hold the entry, its bounds are not reused for the next one.
      haveDay = d >= dayStart && d < dayEnd;
    }
    keys.insert(keyOf(*e, dayStart));
  }
}

// Names are kept exactly as stored, unlike the texts in the keys, because saving also looks them
// up by exact text. An unreadable store gives an empty set.
template <class T>
std::unordered_set<std::string> storedNames(Context& ctx) {
  std::unordered_set<std::string> names;
  try {
    for (const T* r : ctx.fetch<T>()) names.insert(r->name());
  } catch (const StoreError&) {
  }
  return names;
}

// Makes an empty cell none, so that it names no account or category instead of one called "".
std::optional<std::string> presentText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Reads the store only while being built and keeps a reference to the table, which must outlive
// it.
class RowReader {
 public:
  RowReader(const CsvTable& table, Context& ctx)
      : table_(table), storeAccounts_(storedNames<Account>(ctx)), storeCategories_(storedNames<Category>(ctx)) {
    for (std::size_t i = 0; i < kCsvColumns.size(); ++i) columns_[i] = table.column(kCsvColumns[i]);
    addStoreKeys(ctx, seen_);
  }

  // A skipped row is counted once, under the first check it fails: one with an unreadable date and
  // an unknown type counts only as unreadable date.
  void read(const std::vector<std::string>& row) {
    auto field = [&](Column c) { return table_.field(row, columns_[c]); };
    SkippedRows& skipped = found_.skipped;

    ImportedEntry entry;
    const std::optional<std::string> type = readImportType(field(kType));

    const DayRead& day = cachedDay(field(kDate));
    if (!day.date) {
      ++skipped.unreadableDate;
      return;
    }
    if (!day.inRange) {
      ++skipped.dateOutOfRange;
      return;
    }
    entry.date = *day.date;
    entry.amount = readImportAmount(field(kAmount));
    // Catches "inf" and "nan" as well as numbers such as 1e999 that became infinity.
    if (!std::isfinite(entry.amount)) {
      ++skipped.nonFiniteAmount;
      return;
    }
    if (!type) {
      ++skipped.unknownType;
      return;
    }
    entry.type = *type;

    entry.currencyCode = presentText(field(kCurrency));
    entry.sourceName = presentText(field(kSourceName));
    entry.destinationName = presentText(field(kDestinationName));
    entry.note = presentText(field(kNote));

    // Checked before anything is noted, so that a skipped row adds no account or category.
    const bool newSource = entry.sourceName && isNewAccount(*entry.sourceName);
    // The destination of a transfer is an account, that of any other row a category.
    const bool newDestination = entry.destinationName && (entry.isTransfer() ? isNewAccount(*entry.destinationName)
                                                                             : isNewCategory(*entry.destinationName));
    // The limit holds for new names only; a longer name that is already known still passes.
    if ((newSource && !isImportableName(*entry.sourceName)) ||
        (newDestination && !isImportableName(*entry.destinationName))) {
      ++skipped.longName;
      return;
    }

    if (newSource) addAccount(field(kSourceIcon), *entry.sourceName, entry.currencyCode);
    if (newDestination) {
      if (entry.isTransfer())
        addAccount(field(kDestinationIcon), *entry.destinationName, entry.currencyCode);
      else
        addCategory(field(kDestinationIcon), *entry.destinationName, entry.type);
    }

    // Must be set before the key is built, since the repetition is part of it.
    entry.recurring = recurringFromWord(rootLowerCased(field(kRecurring)));

    // A duplicate is dropped without being counted as skipped, so two equal rows in one file give
    // one entry. The key is built before the entry is moved away.
    if (seen_.insert(keyOf(entry)).second) found_.entries.push_back(std::move(entry));
  }

  // Room for `rows` more, so that a large file is not copied over as it grows.
  void expect(std::size_t rows) {
    found_.entries.reserve(rows);
    // Added to what the store already put in: 1000 keys and 200 rows make room for 1200.
    seen_.reserve(seen_.size() + rows);
  }

  // Moves the findings out, so it must be the last call.
  ImportFindings take() { return std::move(found_); }

 private:
  // No date means the text did not read; a date with `inRange` false means it read but is not
  // accepted.
  struct DayRead {
    std::optional<Date> date;
    bool inRange = false;
  };

  bool isNewAccount(const std::string& name) const {
    return !storeAccounts_.contains(name) && !newAccounts_.contains(name);
  }
  bool isNewCategory(const std::string& name) const {
    return !storeCategories_.contains(name) && !newCategories_.contains(name);
  }
  // `read` judges both names before adding either, so both can be new and equal; the set then
  // refuses the second. Icon and currency come from the first row that names the account.
  void addAccount(std::string_view icon, const std::string& name, const std::optional<std::string>& currencyCode) {
    if (!newAccounts_.insert(name).second) return;  // a transfer from an account to itself
    found_.accounts.push_back({readImportIcon(icon), name, currencyCode});
  }
  // The category gets the type of the first row that names it, even if later rows use it with
  // another.
  void addCategory(std::string_view icon, const std::string& name, const std::string& type) {
    newCategories_.insert(name);
    found_.categories.push_back({readImportIcon(icon), name, type});
  }

  // Files repeat the same few days many times over; the calendar reads each text once.
  const DayRead& cachedDay(std::string_view text) {
    // Looked up by the untrimmed text; failed readings are remembered too.
    auto it = days_.find(std::string(text));
    if (it == days_.end()) {
      DayRead read{readImportDate(text)};
      read.inRange = read.date && isDateInAcceptedRange(*read.date);
      it = days_.emplace(std::string(text), read).first;
    }
    // The reference stays good while the map grows, since rehashing does not move its elements.
    return it->second;
  }

  const CsvTable& table_;
  std::optional<std::size_t> columns_[kCsvColumns.size()];
  std::unordered_set<std::string> storeAccounts_;
  std::unordered_set<std::string> storeCategories_;
  std::unordered_set<std::string> newAccounts_;
  std::unordered_set<std::string> newCategories_;
  std::unordered_set<std::string> seen_;  // keys of stored transactions and of rows already taken
  std::unordered_map<std::string, DayRead> days_;
  ImportFindings found_;
};

}  // namespace

// Room is made after the reader has loaded the store's keys and before the first row is read.
ImportFindings findImports(const CsvTable& table, Context& ctx) {
  RowReader reader(table, ctx);
  reader.expect(table.rows.size());
  for (const auto& row : table.rows) reader.read(row);
  return reader.take();
}

std::string skippedRowsText(const SkippedRows& skipped) {
  const std::size_t total = skipped.total();
  if (total == 0) return {};
  std::string text = std::to_string(total) + (total == 1 ? " row" : " rows") + " skipped:";
  // A space follows the colon, then commas part the reasons: "3 rows skipped: 2 without a readable
  // date, 1 dated outside ...".
  const char* separator = " ";
  auto reason = [&](std::size_t count, std::string_view why) {
    if (count == 0) return;
    text += separator + std::to_string(count) + " " + std::string(why);
    separator = ", ";
  };
  reason(skipped.unreadableDate, "without a readable date");
  reason(skipped.dateOutOfRange, "dated outside " + std::to_string(kEarliestYear) + "-" + std::to_string(kLatestYear));
  reason(skipped.nonFiniteAmount, "with an amount that is not a finite number");
  reason(skipped.unknownType, "with a Type other than expense, income or transfer");
  reason(skipped.longName,
         "naming a new account or category with more than " + std::to_string(kImportNameLimit) + " characters");
  return text;
}

}  // namespace brellow
