/*
 * Repairs stored currencies, ids, recurrence words and symbols, each repair but one guarded by a
 * done mark kept both in the preferences and in the store's metadata. A guarded repair first asks
 * alreadyDone, then makes its changes in the context, saves them and marks itself done. A
 * StoreError on the way is logged and leaves the marks unset, so the next run tries again. The
 * marks have to follow the save, since a mark written before a failed save would stop the repair
 * for good. keepOneMainCurrency has no mark and goes by the data alone.
 */
#include "records/migration_manager.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/sqlite.h"
#include "records/queries.h"
#include "records/records.h"

namespace brellow {
namespace {

// The store remembers a repair too: the preferences are per device and can be lost, and a
// repeated id repair would break every id saved elsewhere.
std::string storeKey(Migration m) { return "repaired:" + std::string(flagKey(m)); }

// alreadyDone asks just whether this mark exists, so the date stored as its value decides nothing.
// A failure ends here after the log line, which lets markDone go on to the preferences.
void recordInStore(Context& ctx, Migration m, std::string_view failurePrefix) {
  try {
    ctx.container().setMetadata(storeKey(m), isoDateText(now()));
  } catch (const StoreError& e) {
    logLine(std::string(failurePrefix) + e.what());
  }
}

// Writes the preference flag alone; alreadyDone uses it to restore a lost flag, while the repairs
// call the overload below that writes both marks.
void markDone(AppPreferences& prefs, Migration m, std::string_view failurePrefix) {
  try {
    prefs.setMigrationDone(m);
  } catch (const PreferencesError& e) {
    logLine(std::string(failurePrefix) + e.what());
  }
}

// Done when the preferences or the store say so; each then learns it from the other.
bool alreadyDone(Context& ctx, AppPreferences& prefs, Migration m, std::string_view failurePrefix) {
  const bool inPrefs = prefs.migrationDone(m);
  bool inStore = false;
  try {
    // A store that cannot be read counts as holding no mark, and the preferences alone then
    // decide.
    inStore = ctx.container().metadata(storeKey(m)).has_value();
  } catch (const StoreError& e) {
    logLine(std::string(failurePrefix) + e.what());
  }
  // With the preferences lost but the store marked, inPrefs is false and inStore true: the flag is
  // written again and the repair is skipped.
  if (inPrefs && !inStore) recordInStore(ctx, m, failurePrefix);
  if (inStore && !inPrefs) markDone(prefs, m, failurePrefix);
  return inPrefs || inStore;
}

// Each of the two writes handles its own error, so when one fails the other mark is still tried,
// and either is enough for alreadyDone.
void markDone(Context& ctx, AppPreferences& prefs, Migration m, std::string_view failurePrefix) {
  recordInStore(ctx, m, failurePrefix);
  markDone(prefs, m, failurePrefix);
}

// Makes a migration's changes and saves them, and marks it done when both went through. A
// failure is logged after `failurePrefix`; the migration then runs again next time.
void changeAndMarkDone(Context& ctx, AppPreferences& prefs, Migration m, std::string_view failurePrefix,
                       const std::function<void()>& change) {
  // Reads made inside `change` are covered too, so a failed fetch there also leaves the repair
  // unmarked. Exceptions other than StoreError pass to the caller.
  try {
    change();
    ctx.save();
  } catch (const StoreError& e) {
    logLine(std::string(failurePrefix) + e.what());
    return;
  }
  markDone(ctx, prefs, m, failurePrefix);
}

// Groups keep the order in which their codes first appear. For USD, EUR, USD the first USD gets
// index 0, EUR gets 1, and the second USD finds 0 and joins that group. No group is empty, which
// mergeGroup's front() relies on.
std::vector<std::vector<Currency*>> groupByCode(const std::vector<Currency*>& currencies) {
  std::vector<std::vector<Currency*>> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (Currency* c : currencies) {
    auto [it, isNew] = groupOf.emplace(c->code(), groups.size());
    if (isNew) groups.emplace_back();
    groups[it->second].push_back(c);
  }
  return groups;
}

// Keeps the member most entries use (the first fetched among equals); moves everything that
// points at the others to it and deletes them. Returns the kept member.
Currency* mergeGroup(Context& ctx, const std::vector<Currency*>& group) {
  // Usage is counted before any entry moves, so the merge itself cannot change which member is
  // kept.
  std::vector<std::pair<Currency*, std::size_t>> members;
  members.reserve(group.size());
  for (Currency* c : group) members.emplace_back(c, c->entries().size());
  // Counts of 3, 7 and 7 put the second member first, because a stable sort leaves equals in their
  // fetched order.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  Currency* kept = members.front().first;
  for (std::size_t i = 1; i < members.size(); ++i) {
    Currency* duplicate = members[i].first;
    for (Entry* e : duplicate->entries()) e->setCurrency(kept);
    // Accounts would otherwise lose their currency and show unconverted balances.
    for (Account* a : duplicate->accounts()) a->setCurrency(kept);
    // A duplicate may be the one the user chose as main or selected; the kept record takes that over.
    if (duplicate->isSelected() && !kept->isSelected()) kept->setIsSelected(true);
    if (duplicate->isCurrent() && !kept->isCurrent()) kept->setIsCurrent(true);
    ctx.remove(duplicate);
  }
  return kept;
}

// A note wins even when it is empty, since the test is for its presence.
std::string entryLabel(const Entry& e) {
  if (e.note()) return *e.note();
  if (const Category* c = e.category()) return c->name();
  return "Entry";
}

}  // namespace

void MigrationManager::removeDoubledCurrencies(Context& ctx, AppPreferences& prefs, bool force) {
  constexpr std::string_view kError = "Error: ";
  // With `force` set the marks are not even read, so they are not copied between preferences and
  // store either.
  if (!force && alreadyDone(ctx, prefs, Migration::doubledCurrencies, kError)) return;

  std::vector<Currency*> currencies;
  try {
    currencies = fetchAllCurrencies(ctx);
  } catch (const StoreError& e) {
    logLine(std::string(kError) + e.what());
    return;
  }
  // 179 currencies are marked done without a look at their codes; 180 go on to the merge.
  if (currencies.size() < kDoubledCurrenciesThreshold) {
    markDone(ctx, prefs, Migration::doubledCurrencies, kError);
    return;
  }

  changeAndMarkDone(ctx, prefs, Migration::doubledCurrencies, kError, [&] {
    std::vector<Currency*> kept;
    for (const auto& group : groupByCode(currencies))
      kept.push_back(group.size() == 1 ? group.front() : mergeGroup(ctx, group));

    // Checked after merging and on the survivors, because mergeGroup may have handed the main flag
    // to one of them.
    bool hasMain = std::any_of(kept.begin(), kept.end(), [](const Currency* c) { return c->isCurrent(); });
    if (!hasMain) {
      // The dollar stands in when the locale gives no currency code. A code that no kept record
      // has changes nothing.
      std::string code = localeCurrencyCode().value_or("USD");
      auto local = std::find_if(kept.begin(), kept.end(), [&](const Currency* c) { return c->code() == code; });
      if (local != kept.end()) {
        (*local)->setIsSelected(true);
        (*local)->setIsCurrent(true);
      }
    }
  });
}

// With both marks set, a later assignIDs returns at its first check.
void MigrationManager::skipAssignIDs(Context& ctx, AppPreferences& prefs) {
  markDone(ctx, prefs, Migration::assignedIDs, "");
}

// Saves and marks by itself instead of through changeAndMarkDone, because the remembered account
// id has to be written between those two steps.
void MigrationManager::assignIDs(Context& ctx, AppPreferences& prefs) {
  if (alreadyDone(ctx, prefs, Migration::assignedIDs, "")) return;

  // All three lists are read before the first id changes, so a failed read leaves every record
  // untouched.
  std::vector<Entry*> entries;
  std::vector<Category*> categories;
  std::vector<Account*> accounts;
  try {
    entries = ctx.fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, {}});
    categories = fetchCategories(ctx);
    accounts = fetchAllAccounts(ctx);
  } catch (const StoreError& e) {
    logLine(e.what());
    return;
  }

  // The balance screen remembers its account by id; it follows the account to its new one.
  std::optional<std::string> remembered = prefs.selectedAccountId();
  // Stays none unless the remembered text equals an account's old id, which is read before setId
  // replaces it.
  std::optional<std::string> rememberedNow;

  for (Entry* e : entries) e->setId(Uuid::random());
  for (Category* c : categories) c->setId(Uuid::random());
  for (Account* a : accounts) {
    std::string old = a->id().toString();
    a->setId(Uuid::random());
    if (remembered && *remembered == old) rememberedNow = a->id().toString();
  }
  for (const Entry* e : entries) logLine(e->id().toString() + " " + entryLabel(*e));
  for (const Category* c : categories) logLine(c->id().toString() + " " + c->name());
  for (const Account* a : accounts) logLine(a->id().toString() + " " + a->name());

  // The preference waits for this save: if it fails, the remembered id still names the account as
  // the store holds it.
  try {
    ctx.save();
  } catch (const StoreError& e) {
    logLine(e.what());
    return;
  }
  if (rememberedNow) {
    try {
      prefs.setSelectedAccountId(*rememberedNow);
    } catch (const PreferencesError& e) {
      logLine(e.what());
    }
  }
  // Reached even when the preference could not be written, because the new ids are saved and a
  // second run would replace them again.
  markDone(ctx, prefs, Migration::assignedIDs, "");
}

void MigrationManager::removeExpiredRecurrings(Context& ctx, AppPreferences& prefs) {
  if (alreadyDone(ctx, prefs, Migration::removeExpiredRecurrings, "")) return;
  changeAndMarkDone(ctx, prefs, Migration::removeExpiredRecurrings, "", [&] {
    for (Entry* e : fetchRepeatingEntries(ctx)) {
      // The fetch returns entries with a recurrence set, so the dereference holds. The marker may
      // stand anywhere in the word; a plain "monthly" is left alone.
      if (e->recurring()->find("expired") == std::string::npos) continue;
      e->setRecurring(std::nullopt);
      logLine("removed expired");
    }
  });
}

void MigrationManager::adjustCurrencySymbols(Context& ctx, AppPreferences& prefs) {
  constexpr std::string_view kError = "Error adjusting currency symbols: ";
  if (alreadyDone(ctx, prefs, Migration::adjustCurrencySymbols, kError)) return;
  // A substring test, so "uk_UA.UTF-8" qualifies too. Any other locale marks the repair done at
  // once, and a later change of locale does not bring it back.
  if (currentLocaleId().find("uk_UA") == std::string::npos) {
    markDone(ctx, prefs, Migration::adjustCurrencySymbols, kError);
    return;
  }
  changeAndMarkDone(ctx, prefs, Migration::adjustCurrencySymbols, kError, [&] {
    for (Currency* c : ctx.fetch<Currency>())
      if (c->code() == "USD" || c->code() == "EUR") c->setIsShortSymbol(true);
  });
}

void MigrationManager::keepOneMainCurrency(Context& ctx) {
  constexpr std::string_view kError = "Error: ";
  try {
    auto mains = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::isCurrent(), {}, {}});
    // None or one needs no change, so the usual start ends here without a save.
    if (mains.size() < 2) return;
    // True means `a` is the better one to keep. With EUR unselected and USD selected, USD stays;
    // with both selected, EUR does. The store key settles equal codes, so the choice does not hang
    // on the fetch order.
    auto keep = std::min_element(mains.begin(), mains.end(), [](const Currency* a, const Currency* b) {
      if (a->isSelected() != b->isSelected()) return a->isSelected();
      if (a->code() != b->code()) return a->code() < b->code();
      return a->storeKey() < b->storeKey();
    });
    std::string cleared;
    for (Currency* c : mains) {
      if (c == *keep) continue;
      c->setIsCurrent(false);
      cleared += (cleared.empty() ? "" : ", ") + c->code();
    }
    ctx.save();
    // Logged after the save, so the line appears only for a change that was stored.
    logLine("Kept " + (*keep)->code() + " as the main currency; no longer main: " + cleared);
  } catch (const StoreError& e) {
    logLine(std::string(kError) + e.what());
  }
}

// Merging comes before keepOneMainCurrency because it can leave main currencies under several
// codes, or make one main itself; the choice is then made among the surviving records.
void MigrationManager::runAll(Context& ctx, AppPreferences& prefs) {
  // Tested before anything else, since even alreadyDone may write a mark to the store.
  if (ctx.container().isReadOnly()) {
    logLine("Data repairs skipped: the store is open read-only");
    return;
  }
  removeDoubledCurrencies(ctx, prefs, false);
  keepOneMainCurrency(ctx);
  assignIDs(ctx, prefs);
  removeExpiredRecurrings(ctx, prefs);
  adjustCurrencySymbols(ctx, prefs);
}

}  // namespace brellow
