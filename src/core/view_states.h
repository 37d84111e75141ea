#pragma once

// The plain view states of every screen, and the sheet and navigation values of the root screen.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/date.h"
#include "platform/uuid.h"
#include "records/kinds.h"
#include "records/records.h"

namespace brellow {

struct StatsState {
  std::int64_t id = 0;
  std::optional<std::string> title;
  double amount = 0;
  std::string currencyCode = "USD";
  bool isShortSymbol = false;
  std::optional<double> subtitle;
  double subtitleOpacity = 1.0;
  bool isLink = false;

  friend bool operator==(const StatsState&, const StatsState&) = default;
};

struct RowState {
  std::optional<Uuid> id;
  std::optional<std::string> color;
  std::optional<double> budget;
  std::string icon;
  std::string label;
  std::optional<std::int64_t> counter;
  double rawValue = 0;
  std::optional<std::string> value;
  bool isInactive = false;

  friend bool operator==(const RowState&, const RowState&) = default;
};

struct EntryRow {
  Uuid id;
  std::string icon;
  bool isRecurring = false;
  bool isTransfer = false;
  bool isPositive = false;
  std::string label;
  std::optional<std::string> sublabel;
  double number = 0;
  std::string currencyCode = "USD";
  bool isShortSymbol = false;

  friend bool operator==(const EntryRow&, const EntryRow&) = default;
};

struct EntrySection {
  std::string id;
  Date date{};
  std::string label;
  std::optional<double> amount;
  std::optional<std::string> currencyCode;
  bool isShortSymbol = false;
  bool isPositive = false;
  std::vector<EntryRow> rows;

  friend bool operator==(const EntrySection&, const EntrySection&) = default;
};

struct ChartPoint {
  std::int64_t index = 0;
  double value = 0;
  std::optional<std::string> color;

  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct BalanceChart {
  Period period = Period::weekly;
  StatsState stats;
  std::vector<ChartPoint> points;

  friend bool operator==(const BalanceChart&, const BalanceChart&) = default;
};

struct BalanceState {
  std::vector<BalanceChart> charts;
  std::vector<EntrySection> sections;
  std::optional<std::int64_t> rowLimit;

  friend bool operator==(const BalanceState&, const BalanceState&) = default;
};

struct InsightsState {
  std::int64_t index = 0;
  bool hasEntries = false;
  std::vector<StatsState> slides;
  std::vector<ChartPoint> chart;
  std::vector<RowState> rows;

  friend bool operator==(const InsightsState&, const InsightsState&) = default;
};

struct EntryListState {
  std::optional<Uuid> id;
  std::string title;
  std::optional<std::string> subtitle;
  std::vector<EntrySection> sections;
  std::optional<Period> period;

  friend bool operator==(const EntryListState&, const EntryListState&) = default;
};

struct RecurringsState {
  std::string period = "annual";
  StatsState stats;
  std::vector<EntrySection> sections;

  friend bool operator==(const RecurringsState&, const RecurringsState&) = default;
};

// One currency as the currency screens show it.
struct CurrencyItem {
  std::string code = "USD";
  double rate = 1;
  bool isSelected = false;
  bool isCurrent = false;
  bool isShortSymbol = false;
  bool isAutomaticUpdates = true;

  friend bool operator==(const CurrencyItem&, const CurrencyItem&) = default;
};

struct CurrenciesState {
  std::optional<CurrencyItem> currency;  // the main one
  std::string ratesTimestamp;
  std::vector<CurrencyItem> selected;
  std::vector<CurrencyItem> others;

  friend bool operator==(const CurrenciesState&, const CurrenciesState&) = default;
};

struct AccountsState {
  bool useAccounts = true;
  StatsState stats;
  std::vector<RowState> rows;
  std::vector<RowState> activeRows;
  std::vector<RowState> inactiveRows;

  friend bool operator==(const AccountsState&, const AccountsState&) = default;
};

struct SearchState {
  std::string query;
  std::vector<EntrySection> sections;

  friend bool operator==(const SearchState&, const SearchState&) = default;
};

enum class PickerType { account, accountAndCategory };

// The sheets of the entry screen.
struct EntrySheet {
  enum class Kind { picker, date, currencyPicker };
  Kind kind = Kind::date;
  PickerType pickerType = PickerType::account;  // for `picker`

  friend bool operator==(const EntrySheet&, const EntrySheet&) = default;
};

// An account the entry editor offers.
struct AccountChoice {
  Uuid id;
  std::string name;
  std::string icon;
  std::optional<std::string> currencyCode;

  friend bool operator==(const AccountChoice&, const AccountChoice&) = default;
};

// A category the entry editor offers, with its budget in the main currency.
struct CategoryChoice {
  Uuid id;
  std::string name;
  std::string icon;
  std::string color;
  std::optional<double> budget;

  friend bool operator==(const CategoryChoice&, const CategoryChoice&) = default;
};

// The entry editor. It names records by id (currencies by code); they are looked up on the main
// context when the editor saves, so the state can live as long as a screen needs it.
struct EntryState {
  bool isLoaded = false;
  Date date{};
  std::optional<Recurring> recurring;
  std::optional<std::string> currency;
  std::string amount = "0";
  std::string note;
  std::optional<Uuid> account;
  std::optional<Uuid> transferAccount;
  std::optional<Uuid> expenseCategory;
  std::optional<Uuid> incomeCategory;
  EntryType type = EntryType::expense;
  bool useAccounts = true;
  std::vector<AccountChoice> accounts;
  std::vector<CategoryChoice> exCategories;
  std::vector<CategoryChoice> inCategories;
  std::optional<EntrySheet> sheet;

  const AccountChoice* accountChoice(const std::optional<Uuid>& id) const;
  const CategoryChoice* categoryChoice(EntryType type, const std::optional<Uuid>& id) const;

  friend bool operator==(const EntryState&, const EntryState&) = default;
};

// What the budget editor edits.
struct MonthlyBudgetMode {
  std::optional<std::int64_t> budgetKey;  // none: "Create Budget", stored once saved non-zero

  friend bool operator==(const MonthlyBudgetMode&, const MonthlyBudgetMode&) = default;
};
struct CategoryBudgetMode {
  Uuid category;
  double budgetRemaining = 0;

  friend bool operator==(const CategoryBudgetMode&, const CategoryBudgetMode&) = default;
};
using BudgetEditMode = std::variant<MonthlyBudgetMode, CategoryBudgetMode>;

// The sheets of the root screen.
struct ContentSheet {
  // A new transaction has its id from the start; the record is made when it is saved.
  struct EntryCase {
    Uuid id;
    bool isNew = false;
    std::optional<Uuid> categoryID;
    std::optional<EntryType> selectedType;

    friend bool operator==(const EntryCase&, const EntryCase&) = default;
  };
  struct BudgetCase {
    BudgetEditMode mode;

    friend bool operator==(const BudgetCase&, const BudgetCase&) = default;
  };
  struct CurrencyCase {
    std::string code;

    friend bool operator==(const CurrencyCase&, const CurrencyCase&) = default;
  };
  struct CurrencyPickerCase {
    friend bool operator==(const CurrencyPickerCase&, const CurrencyPickerCase&) = default;
  };
  struct ImportDataCase {
    friend bool operator==(const ImportDataCase&, const ImportDataCase&) = default;
  };
  struct EmailCase {
    friend bool operator==(const EmailCase&, const EmailCase&) = default;
  };
  using Value = std::variant<EntryCase, BudgetCase, CurrencyCase, CurrencyPickerCase, ImportDataCase, EmailCase>;
  Value value;

  // The text that tells one presented sheet from another.
  std::string identity() const;

  friend bool operator==(const ContentSheet&, const ContentSheet&) = default;
};

// The navigation values of the settings screen, with a keyed text encoding.
enum class SettingsPath { currency, categories, accounts };
std::string encodeSettingsPath(SettingsPath path);  // {"currency":{}}
// Throws std::invalid_argument("Invalid number of keys found, expected one.") for zero or several keys.
SettingsPath decodeSettingsPath(const std::string& json);

}  // namespace brellow
