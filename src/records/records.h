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

// Has no Uuid: the code is its identity in JSON. The code need not be unique, which is why
// fetchCurrency prefers the selected one of two.
class Currency final : public Record {
 public:
  static constexpr RecordType kType = RecordType::currency;
  static std::shared_ptr<Currency> create();
  static const RecordSchema& schema();
  // The stored fields, in the order of the schema's columns.
  struct F {
    // The numbers count from 0 by position, so rate is 1 here. Inserting a field here but not at
    // the same place in the schema would shift all later ones.
    enum : int { code, rate, isSelected, isCurrent, isShortSymbol, isAutomaticUpdates };
  };

  const std::string& code() const { return code_; }
  void setCode(std::string v) { assign(code_, std::move(v), F::code); }
  double rate() const { return rate_; }
  void setRate(double v) { assign(rate_, v, F::rate); }
  bool isSelected() const { return isSelected_; }
  void setIsSelected(bool v) { assign(isSelected_, v, F::isSelected); }
  bool isCurrent() const { return isCurrent_; }
  void setIsCurrent(bool v) { assign(isCurrent_, v, F::isCurrent); }
  bool isShortSymbol() const { return isShortSymbol_; }
  void setIsShortSymbol(bool v) { assign(isShortSymbol_, v, F::isShortSymbol); }
  bool isAutomaticUpdates() const { return isAutomaticUpdates_; }
  void setIsAutomaticUpdates(bool v) { assign(isAutomaticUpdates_, v, F::isAutomaticUpdates); }

  // Fetched on each call, not cached, and empty while the currency is in no context. The pointers
  // belong to the context.
  std::vector<Entry*> entries() const;
  std::vector<Account*> accounts() const;

  void identityJson(nlohmann::ordered_json& out) const override;
  // Public because std::make_shared calls it from outside the class. New records should come from
  // create(), which picks the key.
  explicit Currency(std::int64_t key) : Record(kType, key) {}

 private:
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
  // The stored fields, in the order of the schema's columns.
  struct F {
    enum : int { id, color, icon, name, type, order, budget };
  };

  const Uuid& id() const { return id_; }
  void setId(const Uuid& v) { assign(id_, v, F::id); }
  const std::string& color() const { return color_; }
  void setColor(std::string v) { assign(color_, std::move(v), F::color); }
  const std::string& icon() const { return icon_; }
  void setIcon(std::string v) { assign(icon_, std::move(v), F::icon); }
  const std::string& name() const { return name_; }
  void setName(std::string v) { assign(name_, std::move(v), F::name); }
  // The stored word, as read; `kind` is what the rules go by.
  const std::string& type() const { return type_; }
  // Parsed from the stored word at each call, so it cannot drift from type_.
  CategoryType kind() const { return categoryTypeFromWord(type_); }
  void setType(std::string v) { assign(type_, std::move(v), F::type); }
  // Converts to the stored word and goes through the string overload, so both ways in record the
  // change under F::type.
  void setType(CategoryType t) { setType(std::string(word(t))); }
  std::int64_t order() const { return order_; }
  void setOrder(std::int64_t v) { assign(order_, v, F::order); }
  // An empty optional means no budget is set, which differs from a budget of 0.
  const std::optional<double>& budget() const { return budget_; }
  void setBudget(std::optional<double> v) { assign(budget_, v, F::budget); }

  std::vector<Entry*> entries() const;

  void identityJson(nlohmann::ordered_json& out) const override;
  explicit Category(std::int64_t key) : Record(kType, key) {}

 private:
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
  // The stored fields, in the order of the schema's columns.
  struct F {
    enum : int { id, icon, name, order, currency, balance, isActive };
  };

  const Uuid& id() const { return id_; }
  void setId(const Uuid& v) { assign(id_, v, F::id); }
  const std::string& icon() const { return icon_; }
  void setIcon(std::string v) { assign(icon_, std::move(v), F::icon); }
  const std::string& name() const { return name_; }
  void setName(std::string v) { assign(name_, std::move(v), F::name); }
  std::int64_t order() const { return order_; }
  void setOrder(std::int64_t v) { assign(order_, v, F::order); }
  inline Currency* currency() const;
  // Passing null clears the link. Only the account's side is stored; Currency::accounts() finds it
  // by query.
  void setCurrency(Currency* v) { setLink(currency_, v, F::currency); }
  double balance() const { return balance_; }
  // The balance merges additively on save, so what counts is the difference from the value read: a
  // balance read as 50 and set to 70 adds 20 to what the store then holds.
  void setBalance(double v) { assign(balance_, v, F::balance); }
  bool isActive() const { return isActive_; }
  void setIsActive(bool v) { assign(isActive_, v, F::isActive); }

  std::vector<Entry*> entries() const;

  void identityJson(nlohmann::ordered_json& out) const override;
  explicit Account(std::int64_t key) : Record(kType, key) {}

 private:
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
  // The stored fields, in the order of the schema's columns.
  struct F {
    enum : int { id, amount, date, note, recurring, currency, account, category, entry, inverseEntry, type };
  };

  const Uuid& id() const { return id_; }
  void setId(const Uuid& v) { assign(id_, v, F::id); }
  double amount() const { return amount_; }
  void setAmount(double v) { assign(amount_, v, F::amount); }
  Date date() const { return date_; }
  void setDate(Date v) { assign(date_, v, F::date); }
  const std::optional<std::string>& note() const { return note_; }
  void setNote(std::optional<std::string> v) { assign(note_, std::move(v), F::note); }
  const std::optional<std::string>& recurring() const { return recurring_; }
  void setRecurring(std::optional<std::string> v) { assign(recurring_, std::move(v), F::recurring); }
  inline Currency* currency() const;
  void setCurrency(Currency* v) { setLink(currency_, v, F::currency); }
  inline Account* account() const;
  void setAccount(Account* v) { setLink(account_, v, F::account); }
  inline Category* category() const;
  void setCategory(Category* v) { setLink(category_, v, F::category); }
  // On a destination leg: the source leg of the same transfer.
  inline Entry* entry() const;
  // Also updates the other legs involved, so callers set one side only; null dissolves the pair.
  void setEntry(Entry* source);
  // On a source leg: the destination leg of the same transfer.
  inline Entry* inverseEntry() const;
  void setInverseEntry(Entry* destination);

  // The type the entry was saved as ("expense" or "income"), kept when its category is deleted;
  // none on a transfer leg and on an entry stored before entries kept one.
  const std::optional<std::string>& type() const { return type_; }
  void setType(std::optional<std::string> v) { assign(type_, std::move(v), F::type); }

  // The kind by the one rule every reader uses (see bookedKind in kinds.h).
  KindFacts kindFacts() const;
  EntryType kind() const { return shownKind(kindFacts()); }
  std::optional<EntryType> bookedKind() const { return brellow::bookedKind(kindFacts()); }
  bool isTransferLeg() const { return entry() != nullptr || inverseEntry() != nullptr; }

  void identityJson(nlohmann::ordered_json& out) const override;
  explicit Entry(std::int64_t key) : Record(kType, key) {}

 private:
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
  std::optional<std::string> type_;
};

// Stores a single amount. It has no id, no other record links to it, and it is the one record here
// that does not override identityJson.
class Budget final : public Record {
 public:
  static constexpr RecordType kType = RecordType::budget;
  static std::shared_ptr<Budget> create();
  static const RecordSchema& schema();
  // The stored fields, in the order of the schema's columns.
  struct F {
    enum : int { amount };
  };

  double amount() const { return amount_; }
  void setAmount(double v) { assign(amount_, v, F::amount); }

  explicit Budget(std::int64_t key) : Record(kType, key) {}

 private:
  double amount_ = 0;
};

// The cast is unchecked, so the RecordType passed to resolve must name the class that is cast to.
// These getters are const yet hand out a mutable record, because the target belongs to the context
// and not to the record that links to it.
inline Currency* Account::currency() const { return static_cast<Currency*>(resolve(currency_, RecordType::currency)); }
inline Currency* Entry::currency() const { return static_cast<Currency*>(resolve(currency_, RecordType::currency)); }
inline Account* Entry::account() const { return static_cast<Account*>(resolve(account_, RecordType::account)); }
inline Category* Entry::category() const { return static_cast<Category*>(resolve(category_, RecordType::category)); }
inline Entry* Entry::entry() const { return static_cast<Entry*>(resolve(entry_, RecordType::entry)); }
inline Entry* Entry::inverseEntry() const { return static_cast<Entry*>(resolve(inverseEntry_, RecordType::entry)); }

// The schemas of the five record types, in the order the container registers them.
std::vector<const RecordSchema*> allRecordSchemas();

}  // namespace brellow
