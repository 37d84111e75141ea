/*
 * Checks the repairs MigrationManager makes to stored data: merging duplicate currencies, giving
 * out new ids, clearing expired recurrence markers, shortening currency symbols and settling on
 * one main currency. A test prepares and saves records, calls one repair or runAll, and then
 * mostly reads through a fresh context to see what was really stored. A finished one-time repair
 * sets a flag in the preferences, and the store remembers it as well, so later runs skip it unless
 * forced. Log lines are captured because they are part of the expected result.
 */
#include "records/migration_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/locale.h"
#include "platform/log.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

class MigrationManagerTest : public ::testing::Test {
 protected:
  MigrationManagerTest() {
    setLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  // The sink holds this fixture's address; left in place, a later log line would write to a
  // destroyed vector.
  ~MigrationManagerTest() override { setLogSink({}); }

  Currency* addCurrency(const std::string& code) {
    auto c = Currency::create();
    ctx.insert(c);
    c->setCode(code);
    // The raw pointer is used after c goes out of scope, so it counts on the context keeping the
    // inserted record.
    return c.get();
  }
  // `count` currencies of distinct made-up codes that sort after the real ones.
  void addFillerCurrencies(int count) {
    // Numbering starts at Z1000 on every call, so a second call repeats the codes of the first;
    // the forced-run test gets its duplicates that way.
    for (int i = 0; i < count; ++i) addCurrency("Z" + std::to_string(1000 + i));
  }
  Entry* addEntry(Currency* currency) {
    auto e = Entry::create();
    ctx.insert(e);
    e->setCurrency(currency);
    return e.get();
  }

  // Stored currency codes with how many records hold each, read on a fresh context.
  std::map<std::string, int> storedCodeCounts() {
    auto fresh = store->newContext();
    std::map<std::string, int> out;
    for (auto* c : fresh->fetch<Currency>()) ++out[c->code()];
    return out;
  }

  std::vector<std::string> logs;
  test::StoreSetup setup;
  std::unique_ptr<Container>& store = setup.store;
  Context& ctx = setup.ctx;
  AppPreferences& prefs = setup.prefs;
};

TEST_F(MigrationManagerTest, DuplicatesAreMergedFromTheThresholdOn) {
  struct Case {
    int fillers;  // besides two EUR records
    bool merges;
  };
  // With the two records of one code added, the cases have 179 and 180 currencies, which puts the
  // threshold at 180.
  for (const Case c : {Case{177, false}, Case{178, true}}) {
    test::StoreSetup one;                                            // a store of its own for each case
    for (int i = 0; i < 2; ++i) one.ctx.insert(Currency::create());  // two USD by default
    for (int i = 0; i < c.fillers; ++i) {
      auto f = Currency::create();
      one.ctx.insert(f);
      f->setCode("Z" + std::to_string(1000 + i));
    }
    one.ctx.save();

    MigrationManager::removeDoubledCurrencies(one.ctx, one.prefs, false);
    auto fresh = one.store->newContext();
    auto usd = fresh->fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("USD"), {}, {}});
    EXPECT_EQ(usd.size(), c.merges ? 1u : 2u) << c.fillers + 2 << " currencies";
    // Both cases end with 179 records (177 + 2 and 178 + 1), so it is the USD count above that
    // tells them apart.
    EXPECT_EQ(fresh->fetchCount<Currency>(), static_cast<std::size_t>(c.fillers + (c.merges ? 1 : 2)));
    // The flag is set even when there were too few currencies to merge.
    EXPECT_TRUE(one.prefs.migrationDone(Migration::doubledCurrencies));
    // Below the threshold nothing changes, so no currency is made main either.
    EXPECT_EQ(fetchMainCurrency(*fresh) != nullptr, c.merges);
  }
}

TEST_F(MigrationManagerTest, KeepsTheMostUsedDuplicateAndMovesEverythingToIt) {
  addFillerCurrencies(180);
  Currency* lessUsed = addCurrency("EUR");
  Currency* mostUsed = addCurrency("EUR");
  Currency* usd = addCurrency("USD");
  // With a main currency in place the merge has no need to choose one, and USD must still be main
  // afterwards.
  usd->setIsSelected(true);
  usd->setIsCurrent(true);
  lessUsed->setIsSelected(true);
  std::vector<Uuid> movedIds;
  for (int i = 0; i < 2; ++i) movedIds.push_back(addEntry(lessUsed)->id());
  for (int i = 0; i < 5; ++i) addEntry(mostUsed);
  auto account = Account::create();
  ctx.insert(account);
  account->setName("Wallet");
  account->setCurrency(lessUsed);
  ctx.save();
  // Store keys can be compared across contexts; pointers can't, since a fresh context has objects
  // of its own.
  const auto keptKey = mostUsed->storeKey();

  MigrationManager::removeDoubledCurrencies(ctx, prefs, false);

  auto fresh = store->newContext();
  auto eur = fresh->fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("EUR"), {}, {}});
  ASSERT_EQ(eur.size(), 1u);
  EXPECT_EQ(eur[0]->storeKey(), keptKey);
  // Five entries of its own and the two moved from the duplicate.
  EXPECT_EQ(eur[0]->entries().size(), 7u);
  for (const auto& id : movedIds) EXPECT_EQ(fetchEntry(*fresh, id)->currency(), eur[0]);
  EXPECT_EQ(fetchAllAccounts(*fresh).front()->currency(), eur[0]);
  EXPECT_TRUE(eur[0]->isSelected());  // the user had selected the record that went away
  EXPECT_EQ(fetchMainCurrency(*fresh)->code(), "USD");
  EXPECT_TRUE(prefs.migrationDone(Migration::doubledCurrencies));
}

TEST_F(MigrationManagerTest, TheMainCurrencySurvivesTheMerge) {
  addFillerCurrencies(180);
  // The main record has no entries while its duplicate has one, so usage and the main flag favour
  // different records. The checks want both on the survivor, whichever record that is.
  Currency* main = addCurrency("EUR");
  main->setIsCurrent(true);
  main->setIsSelected(true);
  Currency* used = addCurrency("EUR");
  addEntry(used);
  ctx.save();

  MigrationManager::removeDoubledCurrencies(ctx, prefs, false);
  auto fresh = store->newContext();
  Currency* now = fetchMainCurrency(*fresh);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->code(), "EUR");
  EXPECT_EQ(now->entries().size(), 1u);
  EXPECT_EQ(storedCodeCounts()["EUR"], 1);
}

TEST_F(MigrationManagerTest, WithoutAMainCurrencyTheLocalOneBecomesMain) {
  struct Case {
    const char* locale;
    const char* code;
  };
  for (const Case c : {Case{"de_DE", "EUR"}, Case{"en_US", "USD"}, Case{"ja_JP", "JPY"}}) {
    test::StoreSetup one;  // a store of its own for each case
    // Two full default lists, as a second seeding leaves them, with no main currency.
    SampleData::seed(*one.store, std::string("XXX"));
    // Adding each code a second time must bring the total to the merge threshold, or the run would
    // change nothing. Afterwards one record per code is left.
    for (const auto& code : SampleData::currencyCodes()) {
      auto dup = Currency::create();
      one.ctx.insert(dup);
      dup->setCode(code);
    }
    one.ctx.save();

    // Set after seeding, so the locale under test bears on the repair and not on the seeded data.
    LocaleScope scope(c.locale, "UTC");
    MigrationManager::removeDoubledCurrencies(one.ctx, one.prefs, false);
    auto fresh = one.store->newContext();
    EXPECT_EQ(fresh->fetchCount<Currency>(), SampleData::currencyCodes().size());
    Currency* main = fetchMainCurrency(*fresh);
    ASSERT_NE(main, nullptr) << c.locale;
    EXPECT_EQ(main->code(), c.code);
    EXPECT_TRUE(main->isSelected());
    EXPECT_EQ(fresh->fetchCount<Currency>(CurrencyWhere::isCurrent()), 1u);
  }
}

TEST_F(MigrationManagerTest, ForcedRunRepeatsAfterTheFlagIsSet) {
  addFillerCurrencies(10);
  ctx.save();
  // Ten currencies are below the threshold, but the run still sets the flag.
  MigrationManager::removeDoubledCurrencies(ctx, prefs, false);
  ASSERT_TRUE(prefs.migrationDone(Migration::doubledCurrencies));

  // A sync brings duplicates later.
  addFillerCurrencies(180);
  ctx.save();
  MigrationManager::removeDoubledCurrencies(ctx, prefs, false);
  // The flag stops this run, so all 190 records remain, with Z1000 to Z1009 present twice.
  EXPECT_EQ(store->newContext()->fetchCount<Currency>(), 190u);
  MigrationManager::removeDoubledCurrencies(ctx, prefs, true);
  // Forcing passes over the flag and merges the ten pairs.
  EXPECT_EQ(store->newContext()->fetchCount<Currency>(), 180u);
}

TEST_F(MigrationManagerTest, EveryStartLeavesExactlyOneMainCurrency) {
  struct Main {
    const char* code;
    bool selected;
  };
  struct Case {
    std::vector<Main> mains;
    const char* kept;
  };
  // A selected main beats a deselected one. When both are equal in that, the one kept here has the
  // alphabetically earlier code: EUR over GBP, and CHF over JPY although CHF is inserted later.
  const Case cases[] = {
      {{{"USD", false}, {"EUR", true}}, "EUR"},  // the user's deselected old main gives way
      {{{"GBP", true}, {"EUR", true}}, "EUR"},
      {{{"JPY", false}, {"CHF", false}}, "CHF"},
      {{{"USD", true}}, "USD"},
  };
  for (const auto& c : cases) {
    test::StoreSetup one;
    // With all four flags set the one-time repairs are skipped, which shows that runAll settles
    // the main currency even then.
    for (auto m : {Migration::doubledCurrencies, Migration::assignedIDs, Migration::removeExpiredRecurrings,
                   Migration::adjustCurrencySymbols})
      one.prefs.setMigrationDone(m);
    for (const char* code : {"USD", "EUR", "GBP", "JPY", "CHF"}) {
      auto cur = Currency::create();
      one.ctx.insert(cur);
      cur->setCode(code);
      for (const auto& m : c.mains)
        if (cur->code() == m.code) {
          cur->setIsCurrent(true);
          cur->setIsSelected(m.selected);
        }
    }
    one.ctx.save();

    MigrationManager::runAll(one.ctx, one.prefs);
    auto fresh = one.store->newContext();
    auto mains = fresh->fetch(FetchDescriptor<Currency>{CurrencyWhere::isCurrent(), {}, {}});
    ASSERT_EQ(mains.size(), 1u) << c.kept;
    EXPECT_EQ(mains[0]->code(), c.kept);
  }
}

TEST_F(MigrationManagerTest, ExpiredMarkersAreClearedAndPlainWordsKept) {
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"monthly-expired", std::nullopt}, {"weekly-expired", std::nullopt}, {"monthly", "monthly"}, {"yearly", "yearly"},
      {std::nullopt, std::nullopt},
  };
  // Filled in the order of cases, so index i finds the entry for case i.
  std::vector<Uuid> ids;
  for (const auto& c : cases) {
    auto e = addEntry(nullptr);
    e->setRecurring(c.before);
    ids.push_back(e->id());
  }
  ctx.save();

  MigrationManager::removeExpiredRecurrings(ctx, prefs);
  auto fresh = store->newContext();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(fetchEntry(*fresh, ids[i])->recurring(), cases[i].after) << cases[i].before.value_or("(none)");
  // Two of the five entries had a marker, and those alone produce a log line.
  EXPECT_EQ(logs, (std::vector<std::string>{"removed expired", "removed expired"}));
  EXPECT_TRUE(prefs.migrationDone(Migration::removeExpiredRecurrings));
}

TEST_F(MigrationManagerTest, UkrainianLocaleGetsShortDollarAndEuroSymbols) {
  struct Case {
    const char* locale;
    bool short_;
  };
  // The region matters: "uk" by itself changes no symbols, yet the flag is set for all three
  // locales.
  for (const Case c : {Case{"uk_UA", true}, Case{"uk", false}, Case{"en_US", false}}) {
    test::StoreSetup one;  // a store of its own for each case
    SampleData::seed(*one.store, std::string("UAH"));

    LocaleScope scope(c.locale, "UTC");
    MigrationManager::adjustCurrencySymbols(one.ctx, one.prefs);
    EXPECT_TRUE(one.prefs.migrationDone(Migration::adjustCurrencySymbols)) << c.locale;
    auto fresh = one.store->newContext();
    std::vector<std::string> shortOnes;
    // Sorting by code lets the list be compared as a whole, with EUR before USD.
    for (auto* cur : fresh->fetch(FetchDescriptor<Currency>{std::nullopt, {CurrencySort::code()}, {}}))
      if (cur->isShortSymbol()) shortOnes.push_back(cur->code());
    const std::vector<std::string> expected =
        c.short_ ? std::vector<std::string>{"EUR", "USD"} : std::vector<std::string>{};
    EXPECT_EQ(shortOnes, expected) << c.locale;
  }
}

TEST_F(MigrationManagerTest, NewIdsForEveryEntryCategoryAndAccountWithALogLineEach) {
  auto category = Category::create();
  ctx.insert(category);
  category->setName("Coffee");
  auto account = Account::create();
  ctx.insert(account);
  account->setName("Cash");
  // The three entries have a note, a category without a note, and neither, which label their log
  // lines Lunch, Coffee and Entry. Their rising dates let the sorted fetch below match oldEntryIds
  // by index.
  Entry* noted = addEntry(nullptr);
  noted->setNote(std::string("Lunch"));
  noted->setDate(dateFromSeconds(100));
  Entry* categorized = addEntry(nullptr);
  categorized->setCategory(category.get());
  categorized->setDate(dateFromSeconds(200));
  Entry* bare = addEntry(nullptr);
  bare->setDate(dateFromSeconds(300));
  ctx.save();
  // The old ids are copied before the run, because it gives these same records new ones.
  const Uuid oldAccountId = account->id();
  prefs.setSelectedAccountId(oldAccountId.toString());
  const std::vector<Uuid> oldEntryIds{noted->id(), categorized->id(), bare->id()};
  const Uuid oldCategoryId = category->id();

  MigrationManager::assignIDs(ctx, prefs);

  auto fresh = store->newContext();
  auto entries = fresh->fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, {}});
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(entries[i]->id(), oldEntryIds[i]);
  auto storedCategory = fetchCategories(*fresh).front();
  auto storedAccount = fetchAllAccounts(*fresh).front();
  EXPECT_NE(storedCategory->id(), oldCategoryId);
  EXPECT_NE(storedAccount->id(), oldAccountId);
  // Entries are logged first, then categories, then accounts, and the lines carry the new ids.
  EXPECT_EQ(logs, (std::vector<std::string>{
                      entries[0]->id().toString() + " Lunch",
                      entries[1]->id().toString() + " Coffee",
                      entries[2]->id().toString() + " Entry",
                      storedCategory->id().toString() + " Coffee",
                      storedAccount->id().toString() + " Cash",
                  }));
  // The preference holds the id as text, so it has to follow the account or the selection would
  // match no account.
  EXPECT_EQ(prefs.selectedAccountId(), storedAccount->id().toString());
  EXPECT_TRUE(prefs.migrationDone(Migration::assignedIDs));
}

TEST_F(MigrationManagerTest, FreshInstallRunsEachOnceAndTheNextStartDoesNothing) {
  SampleData::seed(*store, std::string("USD"));
  auto entry = addEntry(fetchMainCurrency(ctx));
  entry->setRecurring(std::string("monthly-expired"));
  ctx.save();

  MigrationManager::runAll(ctx, prefs);
  for (auto m : {Migration::doubledCurrencies, Migration::assignedIDs, Migration::removeExpiredRecurrings,
                 Migration::adjustCurrencySymbols})
    EXPECT_TRUE(prefs.migrationDone(m)) << flagKey(m);
  EXPECT_FALSE(logs.empty());  // one line per record with a new id
  // The id is read from entry after the run, since the one it was created with has been replaced.
  EXPECT_FALSE(fetchEntry(ctx, entry->id())->recurring().has_value());

  auto ids = [&] {
    std::vector<std::string> out;
    for (auto* e : ctx.fetch<Entry>()) out.push_back(e->id().toString());
    for (auto* c : fetchCategories(ctx)) out.push_back(c->id().toString());
    for (auto* a : fetchAllAccounts(ctx)) out.push_back(a->id().toString());
    return out;
  };
  auto before = ids();
  // Plants a marker again: a second removal would clear it, and a second round of new ids would
  // show in the list and in the log.
  entry->setRecurring(std::string("weekly-expired"));
  ctx.save();
  logs.clear();

  MigrationManager::runAll(ctx, prefs);
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(ids(), before);
  EXPECT_EQ(fetchEntry(ctx, entry->id())->recurring(), "weekly-expired");
}

TEST_F(MigrationManagerTest, LosingThePreferencesRepeatsNoRepair) {
  const Migration all[] = {Migration::doubledCurrencies, Migration::assignedIDs, Migration::removeExpiredRecurrings,
                           Migration::adjustCurrencySymbols};
  // The repairs ran here, or (flags only) under a version whose store kept no note of them.
  for (bool flagsOnly : {false, true}) {
    SCOPED_TRACE(flagsOnly ? "flags only" : "repaired here");
    test::StoreSetup one;
    SampleData::seed(*one.store, std::string("USD"));
    if (flagsOnly)
      for (Migration m : all) one.prefs.setMigrationDone(m);
    // In the flags-only case this run repairs nothing, but it must pass the flags on to the store,
    // since the next run starts with empty preferences.
    MigrationManager::runAll(one.ctx, one.prefs);
    auto ids = [&] {
      std::vector<std::string> out;
      auto fresh = one.store->newContext();
      for (auto* c : fetchCategories(*fresh)) out.push_back(c->id().toString());
      return out;
    };
    // Giving out ids a second time would change them, so equal lists show that the repair was
    // skipped.
    const auto before = ids();

    test::TempDir elsewhere;  // a new, empty preferences file
    Preferences lostStore(elsewhere / "preferences.json");
    AppPreferences lost(lostStore);
    // Drops what the first run logged, so that the check for an empty log concerns the second run
    // alone.
    logs.clear();
    MigrationManager::runAll(one.ctx, lost);
    EXPECT_EQ(ids(), before);
    EXPECT_TRUE(logs.empty());
    for (Migration m : all) EXPECT_TRUE(lost.migrationDone(m)) << flagKey(m);  // learnt from the store
  }
}

TEST_F(MigrationManagerTest, AReadOnlyStoreIsNotRepaired) {
  SampleData::seed(*store, std::string("USD"));
  auto readOnly = openStore(setup.dir / "store.sqlite", StoreAccess::readOnly);
  MigrationManager::runAll(readOnly->mainContext(), prefs);
  EXPECT_EQ(logs, std::vector<std::string>{"Data repairs skipped: the store is open read-only"});
  // The flag stays unset, so the repairs are still due once the store is opened for writing.
  EXPECT_FALSE(prefs.migrationDone(Migration::assignedIDs));
}

}  // namespace
}  // namespace brellow
