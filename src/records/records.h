#pragma once

// The five stored records. Handles are plain pointers owned by their context;
// a new record is made with create() and lives on its own until inserted.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/object_store.h"
#include "platform/uuid.h"
#include "records/kinds.h"

namespace brellow {

class Account;
class Category;
class Currency;
class Entry;
class Budget;

class Currency final : public Record {
 public:
  static constexpr RecordType kType = RecordType::currency;
  static std::shared_ptr<Currency> create();
  static const RecordSchema& schema();

  const std::string& code() const { return code_; }
  void setCode(std::string v) {
    willChange();
    code_ = std::move(v);
  }
  double rate() const { return rate_; }
  void setRate(double v) {
    willChange();
    rate_ = v;
  }
  bool isSelected() const { return isSelected_; }
  void setIsSelected(bool v) {
    willChange();
    isSelected_ = v;
  }
  bool isCurrent() const { return isCurrent_; }
  void setIsCurrent(bool v) {
    willChange();
    isCurrent_ = v;
  }
  bool isShortSymbol() const { return isShortSymbol_; }
  void setIsShortSymbol(bool v) {
    willChange();
    isShortSymbol_ = v;
  }
  bool isAutomaticUpdates() const { return isAutomaticUpdates_; }
  void setIsAutomaticUpdates(bool v) {
    willChange();
    isAutomaticUpdates_ = v;
  }

  std::vector<Entry*> entries() const;
  std::vector<Account*> accounts() const;

  void bindColumns(SqlStatement& st, int first) const override;
  void copyStoredFields(const Record& from) override;
  explicit Currency(std::int64_t key) : Record(kType, key) {}

 private:
  friend struct CurrencyRows;
  std::string code_ = "USD";
  double rate_ = 1;
  bool isSelected_ = false;
  bool isCurrent_ = false;
  bool isShortSymbol_ = false;
  bool isAutomaticUpdates_ = true;
};

class Category final : public Record {
 public:
  static constexpr RecordType kType = RecordType::category;
  static std::shared_ptr<Category> create();
  static const RecordSchema& schema();

  const Uuid& id() const { return id_; }
  void setId(const Uuid& v) {
    willChange();
    id_ = v;
  }
  const std::string& color() const { return color_; }
  void setColor(std::string v) {
    willChange();
    color_ = std::move(v);
  }
  const std::string& icon() const { return icon_; }
  void setIcon(std::string v) {
    willChange();
    icon_ = std::move(v);
  }
  const std::string& name() const { return name_; }
  void setName(std::string v) {
    willChange();
    name_ = std::move(v);
  }
  const std::string& type() const { return type_; }
  void setType(std::string v) {
    willChange();
    type_ = std::move(v);
  }
  std::int64_t order() const { return order_; }
  void setOrder(std::int64_t v) {
    willChange();
    order_ = v;
  }
  const std::optional<double>& budget() const { return budget_; }
  void setBudget(std::optional<double> v) {
    willChange();
    budget_ = v;
  }

  std::vector<Entry*> entries() const;

  void bindColumns(SqlStatement& st, int first) const override;
  void copyStoredFields(const Record& from) override;
  explicit Category(std::int64_t key) : Record(kType, key) {}

 private:
  friend struct CategoryRows;
  Uuid id_;
  std::string color_ = "grey";
  std::string icon_ = "🥑";
  std::string name_ = "Groceries";
  std::string type_ = "expense";
  std::int64_t order_ = 0;
  std::optional<double> budget_;
};

class Account final : public Record {
 public:
  static constexpr RecordType kType = RecordType::account;
  static std::shared_ptr<Account> create();
  static const RecordSchema& schema();

  const Uuid& id() const { return id_; }
  void setId(const Uuid& v) {
    willChange();
    id_ = v;
  }
  const std::string& icon() const { return icon_; }
  void setIcon(std::string v) {
    willChange();
    icon_ = std::move(v);
  }
  const std::string& name() const { return name_; }
  void setName(std::string v) {
    willChange();
    name_ = std::move(v);
  }
  std::int64_t order() const { return order_; }
  void setOrder(std::int64_t v) {
    willChange();
    order_ = v;
  }
  inline Currency* currency() const;
  void setCurrency(Currency* v) { setLink(currency_, v); }
  double balance() const { return balance_; }
  void setBalance(double v) {
    willChange();
    balance_ = v;
  }
  bool isActive() const { return isActive_; }
  void setIsActive(bool v) {
    willChange();
    isActive_ = v;
  }

  std::vector<Entry*> entries() const;

  void bindColumns(SqlStatement& st, int first) const override;
  void copyStoredFields(const Record& from) override;
  explicit Account(std::int64_t key) : Record(kType, key) {}

 private:
  friend struct AccountRows;
  Uuid id_;
  std::string icon_ = "🥑";
  std::string name_ = "Credit Card";
  std::int64_t order_ = 0;
  Link currency_;
  double balance_ = 0;
  bool isActive_ = true;
};

class Entry final : public Record {
 public:
  static constexpr RecordType kType = RecordType::entry;
  // A new transaction: fresh id, amount 0, dated now, no relationships.
  static std::shared_ptr<Entry> create();
  static const RecordSchema& schema();

  const Uuid& id() const { return id_; }
  void setId(const Uuid& v) {
    willChange();
    id_ = v;
  }
  double amount() const { return amount_; }
  void setAmount(double v) {
    willChange();
    amount_ = v;
  }
  Date date() const { return date_; }
  void setDate(Date v) {
    willChange();
    date_ = v;
  }
  const std::optional<std::string>& note() const { return note_; }
  void setNote(std::optional<std::string> v) {
    willChange();
    note_ = std::move(v);
  }
  const std::optional<std::string>& recurring() const { return recurring_; }
  void setRecurring(std::optional<std::string> v) {
    willChange();
    recurring_ = std::move(v);
  }
  inline Currency* currency() const;
  void setCurrency(Currency* v) { setLink(currency_, v); }
  inline Account* account() const;
  void setAccount(Account* v) { setLink(account_, v); }
  inline Category* category() const;
  void setCategory(Category* v) { setLink(category_, v); }
  // On a destination leg: the source leg of the same transfer.
  inline Entry* entry() const;
  void setEntry(Entry* source);
  // On a source leg: the destination leg of the same transfer.
  inline Entry* inverseEntry() const;
  void setInverseEntry(Entry* destination);

  // The kind by the one rule every reader uses: category type, else a transfer link, else expense.
  EntryType kind() const;
  bool isTransferLeg() const { return entry() != nullptr || inverseEntry() != nullptr; }

  void bindColumns(SqlStatement& st, int first) const override;
  void copyStoredFields(const Record& from) override;
  explicit Entry(std::int64_t key) : Record(kType, key) {}

 private:
  friend struct EntryRows;
  Uuid id_;
  double amount_ = 0;
  Date date_{};
  std::optional<std::string> note_;
  std::optional<std::string> recurring_;
  Link currency_;
  Link account_;
  Link category_;
  Link entry_;
  Link inverseEntry_;
};

class Budget final : public Record {
 public:
  static constexpr RecordType kType = RecordType::budget;
  static std::shared_ptr<Budget> create();
  static const RecordSchema& schema();

  double amount() const { return amount_; }
  void setAmount(double v) {
    willChange();
    amount_ = v;
  }

  void bindColumns(SqlStatement& st, int first) const override;
  void copyStoredFields(const Record& from) override;
  explicit Budget(std::int64_t key) : Record(kType, key) {}

 private:
  friend struct BudgetRows;
  double amount_ = 0;
};

inline Currency* Account::currency() const { return static_cast<Currency*>(linked(currency_, RecordType::currency)); }
inline Currency* Entry::currency() const { return static_cast<Currency*>(linked(currency_, RecordType::currency)); }
inline Account* Entry::account() const { return static_cast<Account*>(linked(account_, RecordType::account)); }
inline Category* Entry::category() const { return static_cast<Category*>(linked(category_, RecordType::category)); }
inline Entry* Entry::entry() const { return static_cast<Entry*>(linked(entry_, RecordType::entry)); }
inline Entry* Entry::inverseEntry() const { return static_cast<Entry*>(linked(inverseEntry_, RecordType::entry)); }

// The schemas of the five record types, in the order the container registers them.
std::vector<const RecordSchema*> allRecordSchemas();

}  // namespace brellow
