#include "exchange/import_saving.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/money.h"
#include "editing/entry_balances.h"
#include "editing/reordering.h"
#include "records/queries.h"
#include "records/records.h"

namespace brellow {

namespace {

// Lookups by name (or code) answer the first record of the list that carries it.
template <class T>
void indexFirst(std::unordered_map<std::string, T*>& index, T* record, const std::string& key) {
  index.emplace(key, record);
}

class Importer {
 public:
  explicit Importer(Context& ctx) : ctx_(ctx) {
    for (Currency* c : ctx.fetch<Currency>()) indexFirst(currencies_, c, c->code());
  }

  void addAccounts(const std::vector<ImportedAccount>& accounts) {
    const std::vector<Account*> existing = fetchAllAccounts(ctx_);
    for (Account* a : existing) indexFirst(accounts_, a, a->name());
    // The next free numbers: past the last one too, where an earlier change left a gap.
    std::int64_t order = endOfGroup(existing);
    for (const ImportedAccount& imported : accounts) {
      auto a = Account::create();
      if (!imported.icon.empty()) a->setIcon(imported.icon);
      a->setName(imported.name);
      a->setOrder(order++);
      a->setCurrency(currency(imported.currencyCode));
      a->setBalance(0);
      a->setIsActive(true);
      ctx_.insert(a);
      indexFirst(accounts_, a.get(), a->name());
    }
  }

  void addCategories(const std::vector<ImportedCategory>& categories) {
    const std::vector<Category*> all = fetchCategories(ctx_);
    std::vector<Category*> expense, income, other;
    for (Category* c : all) {
      if (c->kind() == CategoryType::expense)
        expense.push_back(c);
      else if (c->kind() == CategoryType::income)
        income.push_back(c);
      else
        other.push_back(c);
    }
    std::int64_t nextExpense = endOfGroup(expense);
    std::int64_t nextOther = endOfGroup(income);
    std::vector<Category*> newExpense, newOther;
    for (const ImportedCategory& imported : categories) {
      auto c = Category::create();
      c->setColor("grey");
      if (!imported.icon.empty()) c->setIcon(imported.icon);
      c->setName(imported.name);
      c->setType(imported.type);
      const bool isExpense = imported.type == "expense";
      c->setOrder(isExpense ? nextExpense++ : nextOther++);
      c->setBudget(std::nullopt);
      ctx_.insert(c);
      (isExpense ? newExpense : newOther).push_back(c.get());
    }
    // Names are looked up among the expense categories first, then the income ones; categories
    // of any other type come last so that a name the reading step found is never lost.
    for (const auto* list : {&expense, &newExpense, &income, &newOther, &other})
      for (Category* c : *list) indexFirst(categories_, c, c->name());
  }

  void addEntry(const ImportedEntry& imported) {
    auto e = Entry::create();
    e->setAmount(imported.amount);
    e->setDate(imported.date);
    e->setNote(imported.note);
    e->setCurrency(currency(imported.currencyCode));
    e->setAccount(account(imported.sourceName));
    pending_.push_back(e);

    if (imported.isTransfer()) {
      auto leg = Entry::create();
      leg->setDate(imported.date);
      leg->setNote(imported.note);
      Account* destination = account(imported.destinationName);
      leg->setAccount(destination);
      leg->setCurrency(destination ? destination->currency() : nullptr);
      leg->setAmount(convert(imported.amount, e->currency(), leg->currency()));
      pending_.push_back(leg);
      leg->setEntry(e.get());
      applyTransferEffect(*e);
      return;
    }
    if (imported.recurring) e->setRecurring(std::string(word(*imported.recurring)));
    Category* c = category(imported.destinationName);
    e->setCategory(c);
    // Its category's type where it has one (whatever the row's Type said), else the row's.
    if (!c)
      e->setType(imported.type);
    else if (c->kind() != CategoryType::other)
      e->setType(c->type());
    // By the kind the entry is booked as, with the editor's own rule, so that deleting or
    // editing it later takes back exactly what the import added.
    applyBookedEffect(*e);
  }

  // New store keys are random: inserted in key order, the rows are appended to the table
  // instead of written all over it, which at a large import is most of the save.
  void insertEntries() {
    std::sort(pending_.begin(), pending_.end(),
              [](const auto& a, const auto& b) { return a->storeKey() < b->storeKey(); });
    for (const auto& e : pending_) ctx_.insert(e);
    pending_.clear();
  }

 private:
  template <class T>
  static T* find(const std::unordered_map<std::string, T*>& index, const std::optional<std::string>& name) {
    if (!name) return nullptr;
    auto it = index.find(*name);
    return it == index.end() ? nullptr : it->second;
  }
  Currency* currency(const std::optional<std::string>& code) const { return find(currencies_, code); }
  Account* account(const std::optional<std::string>& name) const { return find(accounts_, name); }
  Category* category(const std::optional<std::string>& name) const { return find(categories_, name); }

  Context& ctx_;
  std::unordered_map<std::string, Currency*> currencies_;
  std::unordered_map<std::string, Account*> accounts_;
  std::unordered_map<std::string, Category*> categories_;
  std::vector<std::shared_ptr<Entry>> pending_;
};

}  // namespace

void insertImported(Context& ctx, const std::vector<ImportedAccount>& accounts,
                    const std::vector<ImportedCategory>& categories, const std::vector<ImportedEntry>& entries) {
  Importer importer(ctx);
  importer.addAccounts(accounts);
  importer.addCategories(categories);
  for (const ImportedEntry& e : entries) importer.addEntry(e);
  importer.insertEntries();
}

}  // namespace brellow
