#include "records/records.h"

#include "platform/clock.h"
#include "records/queries.h"

namespace brellow {
namespace {

Uuid uuidColumn(const SqlStatement& row, int col) {
  auto u = Uuid::parse(row.getTextView(col));
  return u ? *u : Uuid();
}

std::optional<double> optionalDouble(const SqlStatement& row, int col) {
  if (row.isNull(col)) return std::nullopt;
  return row.getDouble(col);
}

Link linkColumn(const SqlStatement& row, int col) { return Link{row.isNull(col) ? 0 : row.getInt(col), nullptr}; }

template <class T>
std::vector<T*> inverseOf(const Record& owner, const Predicate<T>& p) {
  Context* ctx = owner.modelContext();
  if (!ctx) return {};
  FetchDescriptor<T> d;
  d.predicate = p;
  return ctx->fetch(d);
}

}  // namespace

// Row loaders: friends of the records, so loading skips the defaults of create().
struct CurrencyRows {
  static std::shared_ptr<Record> load(const SqlStatement& r) {
    auto c = std::make_shared<Currency>(r.getInt(0));
    c->code_ = r.getText(1);
    c->rate_ = r.getDouble(2);
    c->isSelected_ = r.getInt(3) != 0;
    c->isCurrent_ = r.getInt(4) != 0;
    c->isShortSymbol_ = r.getInt(5) != 0;
    c->isAutomaticUpdates_ = r.getInt(6) != 0;
    return c;
  }
};

struct CategoryRows {
  static std::shared_ptr<Record> load(const SqlStatement& r) {
    auto c = std::make_shared<Category>(r.getInt(0));
    c->id_ = uuidColumn(r, 1);
    c->color_ = r.getText(2);
    c->icon_ = r.getText(3);
    c->name_ = r.getText(4);
    c->type_ = r.getText(5);
    c->order_ = r.getInt(6);
    c->budget_ = optionalDouble(r, 7);
    return c;
  }
};

struct AccountRows {
  static std::shared_ptr<Record> load(const SqlStatement& r) {
    auto a = std::make_shared<Account>(r.getInt(0));
    a->id_ = uuidColumn(r, 1);
    a->icon_ = r.getText(2);
    a->name_ = r.getText(3);
    a->order_ = r.getInt(4);
    a->currency_ = linkColumn(r, 5);
    a->balance_ = r.getDouble(6);
    a->isActive_ = r.getInt(7) != 0;
    return a;
  }
};

struct EntryRows {
  static std::shared_ptr<Record> load(const SqlStatement& r) {
    auto e = std::make_shared<Entry>(r.getInt(0));
    e->id_ = uuidColumn(r, 1);
    e->amount_ = r.getDouble(2);
    e->date_ = dateFromMicros(r.getInt(3));
    e->note_ = r.getOptionalText(4);
    e->recurring_ = r.getOptionalText(5);
    e->currency_ = linkColumn(r, 6);
    e->account_ = linkColumn(r, 7);
    e->category_ = linkColumn(r, 8);
    e->entry_ = linkColumn(r, 9);
    e->inverseEntry_ = linkColumn(r, 10);
    return e;
  }
};

struct BudgetRows {
  static std::shared_ptr<Record> load(const SqlStatement& r) {
    auto b = std::make_shared<Budget>(r.getInt(0));
    b->amount_ = r.getDouble(1);
    return b;
  }
};

// ---- Currency ----

std::shared_ptr<Currency> Currency::create() { return std::make_shared<Currency>(randomKey()); }

const RecordSchema& Currency::schema() {
  static const RecordSchema s{RecordType::currency,
                              "Currency",
                              {"code", "rate", "isSelected", "isCurrent", "isShortSymbol", "isAutomaticUpdates"},
                              {},
                              {},
                              &CurrencyRows::load};
  return s;
}

void Currency::bindColumns(SqlStatement& st, int i) const {
  st.bind(i, std::string_view(code_));
  st.bind(i + 1, rate_);
  st.bind(i + 2, std::int64_t{isSelected_});
  st.bind(i + 3, std::int64_t{isCurrent_});
  st.bind(i + 4, std::int64_t{isShortSymbol_});
  st.bind(i + 5, std::int64_t{isAutomaticUpdates_});
}

std::vector<Entry*> Currency::entries() const { return inverseOf(*this, EntryWhere::currencyIs(this)); }
std::vector<Account*> Currency::accounts() const { return inverseOf(*this, AccountWhere::currencyIs(this)); }

// ---- Category ----

std::shared_ptr<Category> Category::create() {
  auto c = std::make_shared<Category>(randomKey());
  c->id_ = Uuid::random();
  return c;
}

const RecordSchema& Category::schema() {
  static const RecordSchema s{
      RecordType::category, "Category", {"id", "color", "icon", "name", "type", "order", "budget"}, {}, {},
      &CategoryRows::load};
  return s;
}

void Category::bindColumns(SqlStatement& st, int i) const {
  st.bind(i, std::string_view(id_.toString()));
  st.bind(i + 1, std::string_view(color_));
  st.bind(i + 2, std::string_view(icon_));
  st.bind(i + 3, std::string_view(name_));
  st.bind(i + 4, std::string_view(type_));
  st.bind(i + 5, order_);
  if (budget_)
    st.bind(i + 6, *budget_);
  else
    st.bindNull(i + 6);
}

std::vector<Entry*> Category::entries() const { return inverseOf(*this, EntryWhere::categoryIs(this)); }

// ---- Account ----

std::shared_ptr<Account> Account::create() {
  auto a = std::make_shared<Account>(randomKey());
  a->id_ = Uuid::random();
  return a;
}

const RecordSchema& Account::schema() {
  static const RecordSchema s{RecordType::account,
                              "Account",
                              {"id", "icon", "name", "order", "currency", "balance", "isActive"},
                              {{"currency", RecordType::currency}},
                              {"CREATE INDEX IF NOT EXISTS Account_currency ON Account(currency)"},
                              &AccountRows::load};
  return s;
}

void Account::bindColumns(SqlStatement& st, int i) const {
  st.bind(i, std::string_view(id_.toString()));
  st.bind(i + 1, std::string_view(icon_));
  st.bind(i + 2, std::string_view(name_));
  st.bind(i + 3, order_);
  bindLink(st, i + 4, currency_, RecordType::currency);
  st.bind(i + 5, balance_);
  st.bind(i + 6, std::int64_t{isActive_});
}

std::vector<Entry*> Account::entries() const { return inverseOf(*this, EntryWhere::accountIs(this)); }

// ---- Entry ----

std::shared_ptr<Entry> Entry::create() {
  auto e = std::make_shared<Entry>(randomKey());
  e->id_ = Uuid::random();
  e->date_ = now();
  return e;
}

const RecordSchema& Entry::schema() {
  static const RecordSchema s{
      RecordType::entry,
      "Entry",
      {"id", "amount", "date", "note", "recurring", "currency", "account", "category", "entry", "inverseEntry"},
      {{"currency", RecordType::currency},
       {"account", RecordType::account},
       {"category", RecordType::category},
       {"entry", RecordType::entry},
       {"inverseEntry", RecordType::entry}},
      {"CREATE INDEX IF NOT EXISTS Entry_date ON Entry(date)", "CREATE INDEX IF NOT EXISTS Entry_id ON Entry(id)",
       "CREATE INDEX IF NOT EXISTS Entry_recurring ON Entry(recurring) WHERE recurring IS NOT NULL",
       "CREATE INDEX IF NOT EXISTS Entry_account ON Entry(account)",
       "CREATE INDEX IF NOT EXISTS Entry_category ON Entry(category)",
       "CREATE INDEX IF NOT EXISTS Entry_currency ON Entry(currency)",
       "CREATE INDEX IF NOT EXISTS Entry_entry ON Entry(entry) WHERE entry IS NOT NULL",
       "CREATE INDEX IF NOT EXISTS Entry_inverseEntry ON Entry(inverseEntry) WHERE inverseEntry IS NOT NULL"},
      &EntryRows::load};
  return s;
}

void Entry::bindColumns(SqlStatement& st, int i) const {
  st.bind(i, std::string_view(id_.toString()));
  st.bind(i + 1, amount_);
  st.bind(i + 2, microsOf(date_));
  st.bind(i + 3, note_);
  st.bind(i + 4, recurring_);
  bindLink(st, i + 5, currency_, RecordType::currency);
  bindLink(st, i + 6, account_, RecordType::account);
  bindLink(st, i + 7, category_, RecordType::category);
  bindLink(st, i + 8, entry_, RecordType::entry);
  bindLink(st, i + 9, inverseEntry_, RecordType::entry);
}

void Entry::setEntry(Entry* source) {
  Entry* old = entry();
  if (old == source) return;
  if (old) old->setLink(old->inverseEntry_, nullptr);
  if (source) {
    Entry* sourcesOld = source->inverseEntry();
    if (sourcesOld && sourcesOld != this) sourcesOld->setLink(sourcesOld->entry_, nullptr);
    source->setLink(source->inverseEntry_, this);
  }
  setLink(entry_, source);
}

void Entry::setInverseEntry(Entry* destination) {
  Entry* old = inverseEntry();
  if (old == destination) return;
  if (old) old->setLink(old->entry_, nullptr);
  if (destination) {
    Entry* destinationsOld = destination->entry();
    if (destinationsOld && destinationsOld != this) destinationsOld->setLink(destinationsOld->inverseEntry_, nullptr);
    destination->setLink(destination->entry_, this);
  }
  setLink(inverseEntry_, destination);
}

EntryType Entry::kind() const {
  if (const Category* c = category()) return c->type() == "income" ? EntryType::income : EntryType::expense;
  return isTransferLeg() ? EntryType::transfer : EntryType::expense;
}

// ---- Budget ----

std::shared_ptr<Budget> Budget::create() { return std::make_shared<Budget>(randomKey()); }

const RecordSchema& Budget::schema() {
  static const RecordSchema s{RecordType::budget, "Budget", {"amount"}, {}, {}, &BudgetRows::load};
  return s;
}

void Budget::bindColumns(SqlStatement& st, int i) const { st.bind(i, amount_); }

// ---- refreshing from a fresher copy ----

namespace {
Link unresolved(const Link& l) { return Link{l.key, nullptr}; }
}  // namespace

void Currency::copyStoredFields(const Record& from) {
  const auto& o = static_cast<const Currency&>(from);
  code_ = o.code_;
  rate_ = o.rate_;
  isSelected_ = o.isSelected_;
  isCurrent_ = o.isCurrent_;
  isShortSymbol_ = o.isShortSymbol_;
  isAutomaticUpdates_ = o.isAutomaticUpdates_;
}

void Category::copyStoredFields(const Record& from) {
  const auto& o = static_cast<const Category&>(from);
  id_ = o.id_;
  color_ = o.color_;
  icon_ = o.icon_;
  name_ = o.name_;
  type_ = o.type_;
  order_ = o.order_;
  budget_ = o.budget_;
}

void Account::copyStoredFields(const Record& from) {
  const auto& o = static_cast<const Account&>(from);
  id_ = o.id_;
  icon_ = o.icon_;
  name_ = o.name_;
  order_ = o.order_;
  currency_ = unresolved(o.currency_);
  balance_ = o.balance_;
  isActive_ = o.isActive_;
}

void Entry::copyStoredFields(const Record& from) {
  const auto& o = static_cast<const Entry&>(from);
  id_ = o.id_;
  amount_ = o.amount_;
  date_ = o.date_;
  note_ = o.note_;
  recurring_ = o.recurring_;
  currency_ = unresolved(o.currency_);
  account_ = unresolved(o.account_);
  category_ = unresolved(o.category_);
  entry_ = unresolved(o.entry_);
  inverseEntry_ = unresolved(o.inverseEntry_);
}

void Budget::copyStoredFields(const Record& from) { amount_ = static_cast<const Budget&>(from).amount_; }

std::vector<const RecordSchema*> allRecordSchemas() {
  return {&Currency::schema(), &Category::schema(), &Entry::schema(), &Account::schema(), &Budget::schema()};
}

}  // namespace brellow
