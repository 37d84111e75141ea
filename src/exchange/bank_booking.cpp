/*
 * Turns the transactions read from a bank file into entries ready to import, along with preview
 * rows and counts. The accounts, currencies, categories and rules are first loaded into lookups,
 * then one pass over the transactions settles currency, account and category in turn. A row in an
 * unknown currency leaves the pass early, before it can reach the duplicate check, the counts or
 * the preview. The remaining rows go either to the findings or to the duplicate count, and the
 * first of them also to the preview.
 */
#include "exchange/bank_booking.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "core/money.h"
#include "exchange/import_reading.h"
#include "exchange/text_matching.h"
#include "records/queries.h"
#include "records/records.h"

namespace brellow {

namespace {

// Looks categories up by kind and name, by id, or as the first of a kind. It holds plain pointers
// to the context's objects, so it must not outlive them.
class CategoryFinder {
 public:
  explicit CategoryFinder(Context& ctx) {
    for (Category* c : fetchCategories(ctx)) {
      const CategoryType kind = c->kind();
      if (kind == CategoryType::other) continue;
      // try_emplace keeps the entry already there, so of two categories with the same kind and
      // comparable name the one fetched first wins. The same call below makes the first fetched
      // the default of its kind.
      byName_.try_emplace({kind, comparableText(c->name())}, c);
      firstOfKind_.try_emplace(kind, c);
      byId_.try_emplace(c->id().toString(), c);
    }
  }

  // The file's text names it: the whole text, else its last or first part ("Food:Groceries").
  Category* named(CategoryType kind, const std::string& text) const {
    if (text.empty()) return nullptr;
    if (Category* c = find(kind, text)) return c;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return nullptr;
    // For "Food:Drinks:Coffee" this tries "Coffee", then "Food"; the middle part is not tried.
    if (Category* c = find(kind, text.substr(text.rfind(':') + 1))) return c;
    return find(kind, text.substr(0, colon));
  }
  Category* withId(const Uuid& id, CategoryType kind) const {
    auto it = byId_.find(id.toString());
    // The kind is checked as well, so an expense category cannot land on an income.
    return it != byId_.end() && it->second->kind() == kind ? it->second : nullptr;
  }
  Category* first(CategoryType kind) const {
    auto it = firstOfKind_.find(kind);
    return it == firstOfKind_.end() ? nullptr : it->second;
  }

 private:
  Category* find(CategoryType kind, const std::string& name) const {
    auto it = byName_.find({kind, comparableText(name)});
    return it == byName_.end() ? nullptr : it->second;
  }
  std::map<std::pair<CategoryType, std::string>, Category*> byName_;
  std::map<CategoryType, Category*> firstOfKind_;
  std::unordered_map<std::string, Category*> byId_;
};

// `rule` points into the caller's choices, which stay unchanged for the length of the booking.
struct PreparedRule {
  std::string text;  // comparable
  const CategoryRule* rule;
};

}  // namespace

BankBooking bookBankTransactions(const std::vector<BankTransaction>& transactions, const BankBookingChoices& choices,
                                 Context& ctx) {
  BankBooking out;
  const Account* account = nullptr;
  if (choices.accountKey)
    for (Account* a : fetchAllAccounts(ctx))
      if (a->storeKey() == *choices.accountKey) account = a;
  std::unordered_map<std::string, std::string> selected;  // upper-cased code to the stored one
  for (Currency* c : fetchSelectedCurrencies(ctx)) selected.try_emplace(comparableText(c->code()), c->code());
  const Currency* main = mainCurrency(ctx);
  // An account without a currency of its own falls back to the main currency; without that either,
  // ownCode stays empty and so does the entry's currency.
  const Currency* own = account && account->currency() ? account->currency() : main;
  const std::optional<std::string> ownCode = own ? std::optional<std::string>(own->code()) : std::nullopt;
  const CategoryFinder categories(ctx);
  // Rules whose text comes out empty are dropped, because a search for empty text succeeds in any
  // note and would give them every transaction.
  std::vector<PreparedRule> rules;
  for (const CategoryRule& r : choices.rules)
    if (std::string text = comparableText(r.contains); !text.empty()) rules.push_back({std::move(text), &r});

  ImportDuplicates seen(ctx, ImportDuplicates::Rules::bankFile, transactions.size());
  out.findings.entries.reserve(transactions.size());
  for (const BankTransaction& t : transactions) {
    ImportedEntry e;
    e.date = t.day;
    // The sign moves into the type: -12.5 becomes an expense of 12.5.
    e.amount = std::fabs(t.amount);
    const CategoryType kind = t.amount < 0 ? CategoryType::expense : CategoryType::income;
    e.type = std::string(word(kind));
    if (!t.note.empty()) e.note = t.note;
    if (t.currency.empty()) {
      e.currencyCode = ownCode;
    } else if (auto it = selected.find(comparableText(t.currency)); it != selected.end()) {
      e.currencyCode = it->second;
    } else {
      out.unread.push_back({t.line, UnreadReason::unknownCurrency, t.currency});
      continue;
    }
    if (account) {
      e.accountKey = account->storeKey();
      e.sourceName = account->name();
    }

    BankPreviewRow row;
    const Category* category = categories.named(kind, t.category);
    if (category) row.source = CategorySource::file;
    if (!category) {
      const std::string note = comparableText(t.note);
      for (const PreparedRule& r : rules) {
        if (note.find(r.text) == std::string::npos) continue;
        // A rule whose category is gone or of the other kind is passed over, and the search goes
        // on to later rules instead of ending without a category.
        if (const Category* c = categories.withId(r.rule->category, kind)) {
          category = c;
          row.source = CategorySource::rule;
          row.rule = r.rule->contains;
          ++out.byRule;
          break;
        }
      }
    }
    if (!category) {
      category = categories.first(kind);
      if (category) row.source = CategorySource::kindDefault;
    }
    if (category) {
      e.categoryKey = category->storeKey();
      e.destinationName = category->name();
    }
    e.bankId = t.bankId;
    if (t.hadSplits) ++out.withSplits;

    // Runs for rows past the preview limit too, since the findings and the duplicate count cover
    // the whole file. The entry must be complete by now, and it is moved away only after the
    // preview has copied from it.
    const bool isNew = seen.take(e);
    if (out.preview.size() < choices.previewRows) {
      row.line = t.line;
      row.day = t.day;
      // The preview keeps the signed amount, unlike the entry, which carries the size and a type.
      row.amount = t.amount;
      row.currencyCode = e.currencyCode.value_or("");
      row.note = t.note;
      if (category) {
        row.category = category->name();
        row.categoryIcon = category->icon();
      }
      row.duplicate = !isNew;
      out.preview.push_back(std::move(row));
    }
    if (isNew)
      out.findings.entries.push_back(std::move(e));
    else
      ++out.duplicates;
  }
  return out;
}

}  // namespace brellow
