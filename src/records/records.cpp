/*
 * Describes the five record types to the store and keeps links between records consistent. Each
 * schema() lists the stored fields in column order and how to make a blank record from a key,
 * while each create() makes a new record under a random key. Reverse links, such as the entries of
 * an account, are not stored but fetched through the owner's context. The two legs of a transfer
 * do store each other, so setEntry and setInverseEntry update both sides.
 */
#include "records/records.h"

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/record_field_ops.h"
#include "records/queries.h"

namespace brellow {
namespace {

// The factory each schema hands over. It sets the key alone, so the other fields start at their
// defaults and no random id is drawn, unlike in create().
template <class T>
std::shared_ptr<Record> make(std::int64_t key) {
  return std::make_shared<T>(key);
}

// Finds the records that link back to owner by fetching with p. A record outside a context has
// nothing to fetch from and gives an empty list. The descriptor sets no sort key, so callers must
// not rely on the order.
template <class T>
std::vector<T*> inverseOf(const Record& owner, const Predicate<T>& p) {
  Context* ctx = owner.modelContext();
  if (!ctx) return {};
  FetchDescriptor<T> d;
  d.predicate = p;
  return ctx->fetch(d);
}

}  // namespace

// ---- Currency ----

std::shared_ptr<Currency> Currency::create() { return std::make_shared<Currency>(randomKey()); }

const RecordSchema& Currency::schema() {
  using namespace fields;
  // The setters name a changed field by its number in F, so this list and F must keep the same
  // order: rate is 1 in both. A field added to one needs the same place in the other.
  static const RecordSchema s{
      RecordType::currency,
      "Currency",
      {value<&Currency::code_>("code"), value<&Currency::rate_>("rate"), value<&Currency::isSelected_>("isSelected"),
       value<&Currency::isCurrent_>("isCurrent"), value<&Currency::isShortSymbol_>("isShortSymbol"),
       value<&Currency::isAutomaticUpdates_>("isAutomaticUpdates")},
      {},
      &make<Currency>};
  return s;
}

// A currency has no Uuid, so its code stands for it wherever a link is written as JSON.
void Currency::identityJson(nlohmann::ordered_json& out) const { out = code_; }

std::vector<Entry*> Currency::entries() const { return inverseOf(*this, EntryWhere::currencyIs(this)); }
std::vector<Account*> Currency::accounts() const { return inverseOf(*this, AccountWhere::currencyIs(this)); }

// ---- Category ----

std::shared_ptr<Category> Category::create() {
  auto c = std::make_shared<Category>(randomKey());
  c->id_ = Uuid::random();
  return c;
}

const RecordSchema& Category::schema() {
  using namespace fields;
  static const RecordSchema s{
      RecordType::category,
      "Category",
      {value<&Category::id_>("id"), value<&Category::color_>("color"), value<&Category::icon_>("icon"),
       value<&Category::name_>("name"), value<&Category::type_>("type"), value<&Category::order_>("order"),
       value<&Category::budget_>("budget")},
      {},
      &make<Category>};
  return s;
}

void Category::identityJson(nlohmann::ordered_json& out) const { out = id_.toString(); }

std::vector<Entry*> Category::entries() const { return inverseOf(*this, EntryWhere::categoryIs(this)); }

// ---- Account ----

std::shared_ptr<Account> Account::create() {
  auto a = std::make_shared<Account>(randomKey());
  a->id_ = Uuid::random();
  return a;
}

// With additive merging, two writers that both read a balance of 100 and book -30 and +50 end at
// 120; plain overwriting would leave 70 or 150.
const RecordSchema& Account::schema() {
  using namespace fields;
  // Several writers book on one account at once: each adds its change to the stored balance.
  static const RecordSchema s{
      RecordType::account,
      "Account",
      {value<&Account::id_>("id"), value<&Account::icon_>("icon"), value<&Account::name_>("name"),
       value<&Account::order_>("order"), link<&Account::currency_, RecordType::currency>("currency"),
       value<&Account::balance_>("balance", FieldMerge::additive), value<&Account::isActive_>("isActive")},
      {"CREATE INDEX IF NOT EXISTS Account_currency ON Account(currency)"},
      &make<Account>};
  return s;
}

void Account::identityJson(nlohmann::ordered_json& out) const { out = id_.toString(); }

std::vector<Entry*> Account::entries() const { return inverseOf(*this, EntryWhere::accountIs(this)); }

// ---- Entry ----

std::shared_ptr<Entry> Entry::create() {
  auto e = std::make_shared<Entry>(randomKey());
  e->id_ = Uuid::random();
  e->date_ = now();
  return e;
}

// The links entry and inverseEntry point at this same record type, so a transfer is two rows, each
// holding the other's key. IF EXISTS and IF NOT EXISTS let the index statements run again on a
// store that has already had them. The partial indexes hold just the rows where the column is set,
// which keeps ordinary entries out of the transfer ones.
const RecordSchema& Entry::schema() {
  using namespace fields;
  static const RecordSchema s{
      RecordType::entry,
      "Entry",
      {value<&Entry::id_>("id"), value<&Entry::amount_>("amount"), value<&Entry::date_>("date"),
       value<&Entry::note_>("note"), value<&Entry::recurring_>("recurring"),
       link<&Entry::currency_, RecordType::currency>("currency"),
       link<&Entry::account_, RecordType::account>("account"),
       link<&Entry::category_, RecordType::category>("category"), link<&Entry::entry_, RecordType::entry>("entry"),
       link<&Entry::inverseEntry_, RecordType::entry>("inverseEntry"), value<&Entry::type_>("type")},
      // Entry_sums holds what the sums over many transactions read, in the order lists use
      // (date, then key): those scans read it instead of the much wider table, and in order.
      // Entry_repeating answers which repeating transactions may be due without the table.
      {"DROP INDEX IF EXISTS Entry_date", "DROP INDEX IF EXISTS Entry_recurring", "DROP INDEX IF EXISTS Entry_values",
       "CREATE INDEX IF NOT EXISTS Entry_sums ON Entry(date, key, amount, currency, category, account, entry, "
       "inverseEntry, type)",
       "CREATE INDEX IF NOT EXISTS Entry_id ON Entry(id)",
       "CREATE INDEX IF NOT EXISTS Entry_repeating ON Entry(recurring, date) WHERE recurring IS NOT NULL",
       "CREATE INDEX IF NOT EXISTS Entry_account ON Entry(account)",
       "CREATE INDEX IF NOT EXISTS Entry_category ON Entry(category)",
       "CREATE INDEX IF NOT EXISTS Entry_currency ON Entry(currency)",
       "CREATE INDEX IF NOT EXISTS Entry_entry ON Entry(entry) WHERE entry IS NOT NULL",
       "CREATE INDEX IF NOT EXISTS Entry_inverseEntry ON Entry(inverseEntry) WHERE inverseEntry IS NOT NULL"},
      &make<Entry>,
      // Saving or deleting a transaction moves balances by what it read: only valid while the
      // row is as read.
      true};
  return s;
}

void Entry::identityJson(nlohmann::ordered_json& out) const { out = id_.toString(); }

// Pairs this destination leg with source and frees the partners both had before. If D was paired
// with S1 and S2 with D2, D.setEntry(S2) clears S1.inverseEntry and D2.entry, then points S2 and D
// at each other. Null just unpairs. The other side is written with setLink, not with its public
// setter, so the two setters never call each other.
void Entry::setEntry(Entry* source) {
  Entry* old = entry();
  if (old == source) return;
  if (old) old->setLink(old->inverseEntry_, nullptr, F::inverseEntry);
  if (source) {
    Entry* sourcesOld = source->inverseEntry();
    // When the source already points here, its link is about to be set to this same entry, so
    // there is no former partner to clear.
    if (sourcesOld && sourcesOld != this) sourcesOld->setLink(sourcesOld->entry_, nullptr, F::entry);
    source->setLink(source->inverseEntry_, this, F::inverseEntry);
  }
  setLink(entry_, source, F::entry);
}

// The mirror of setEntry, called on the source leg. A change to the steps of one belongs in the
// other too, or the pair could end up linked from one side only.
void Entry::setInverseEntry(Entry* destination) {
  Entry* old = inverseEntry();
  if (old == destination) return;
  if (old) old->setLink(old->entry_, nullptr, F::entry);
  if (destination) {
    Entry* destinationsOld = destination->entry();
    if (destinationsOld && destinationsOld != this)
      destinationsOld->setLink(destinationsOld->inverseEntry_, nullptr, F::inverseEntry);
    destination->setLink(destination->entry_, this, F::entry);
  }
  setLink(inverseEntry_, destination, F::inverseEntry);
}

// Keeps "no category" apart from a category of type other, since the first is nullopt. An entry
// saved as "income" whose category is gone gives nullopt, false and the type read from its own
// word. An entry without a stored word gives other in the last place.
KindFacts Entry::kindFacts() const {
  const Category* c = category();
  return {c ? std::optional<CategoryType>(c->kind()) : std::nullopt, isTransferLeg(),
          type_ ? categoryTypeFromWord(*type_) : CategoryType::other};
}

// ---- Budget ----

std::shared_ptr<Budget> Budget::create() { return std::make_shared<Budget>(randomKey()); }

const RecordSchema& Budget::schema() {
  static const RecordSchema s{
      RecordType::budget, "Budget", {fields::value<&Budget::amount_>("amount")}, {}, &make<Budget>};
  return s;
}

// Links name their target by RecordType, so no schema here needs another to be built first.
std::vector<const RecordSchema*> allRecordSchemas() {
  return {&Currency::schema(), &Category::schema(), &Entry::schema(), &Account::schema(), &Budget::schema()};
}

}  // namespace brellow
