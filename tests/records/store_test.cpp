/*
 * Exercises the record store on real SQLite files in a temporary folder. Records are created,
 * inserted into a context, changed and saved, then read back through another context. A context
 * keeps one object per record and holds changes until save() writes them in one transaction, so
 * many checks come in two halves: what the changing context sees, and what a new one reads from
 * the file. Some tests open a connection of their own to add triggers that make a save fail or to
 * read the indexes. The StoreFile tests cover opening, where an unusable file has to be refused
 * without being altered.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/sqlite.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/records.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string, so the comparison before and after means something only when the file exists.
std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The members depend on their order: the folder comes first, then the store inside it, then a
// reference to the store's main context. They are destroyed in reverse, so the store goes before
// its folder object does.
class StoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<Container> store = openStore(dir / "store.sqlite");
  Context& main = store->mainContext();

  // The local handle ends with this function, so the returned pointer relies on the context
  // keeping the record alive after insert().
  Account* addAccount(Context& ctx, const std::string& name, std::int64_t order = 0) {
    auto a = Account::create();
    a->setName(name);
    a->setOrder(order);
    ctx.insert(a);
    return a.get();
  }
  // Dated by its amount, so that the date order is the amounts' order (two made in the same
  // microsecond would otherwise be ordered by their random keys).
  Entry* addEntry(Context& ctx, double amount) {
    auto e = Entry::create();
    e->setAmount(amount);
    // The amount is cut to a whole number of minutes: 1 and 2 end up a minute apart, but 1.2 and
    // 1.9 would share a date. Tests that compare orders therefore use whole amounts or set the
    // dates themselves.
    e->setDate(dateFromSeconds(1'780'000'000 + std::int64_t(amount) * 60));
    ctx.insert(e);
    return e.get();
  }
};

TEST_F(StoreTest, NewRecordsTakeDefaultsAndHaveNoContextUntilInserted) {
  auto e = Entry::create();
  EXPECT_EQ(e->amount(), 0);
  EXPECT_FALSE(e->id().isNil());
  EXPECT_EQ(e->modelContext(), nullptr);
  EXPECT_EQ(e->account(), nullptr);
  EXPECT_EQ(e->kind(), EntryType::expense);
  EXPECT_NE(Entry::create()->id(), e->id());
  main.insert(e);
  EXPECT_EQ(e->modelContext(), &main);

  auto a = Account::create();
  EXPECT_EQ(a->name(), "Credit Card");
  EXPECT_EQ(a->icon(), "🥑");
  EXPECT_TRUE(a->isActive());
  auto c = Category::create();
  EXPECT_EQ(c->name(), "Groceries");
  EXPECT_EQ(c->color(), "grey");
  EXPECT_EQ(c->type(), "expense");
  EXPECT_FALSE(c->budget().has_value());
  auto cur = Currency::create();
  EXPECT_EQ(cur->code(), "USD");
  EXPECT_EQ(cur->rate(), 1);
  EXPECT_TRUE(cur->isAutomaticUpdates());
  EXPECT_FALSE(cur->isSelected() || cur->isCurrent() || cur->isShortSymbol());
}

TEST_F(StoreTest, FetchesInOneContextReturnTheSameObject) {
  auto* e = addEntry(main, 5);
  main.save();
  auto ctx = store->newContext();
  auto first = fetchEntry(*ctx, e->id());
  auto second = ctx->fetch<Entry>();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first, second[0]);
  first->setAmount(9);
  EXPECT_EQ(second[0]->amount(), 9);
  // Another context has its own object.
  EXPECT_NE(fetchEntry(main, e->id()), first);
  // The 9 is still unsaved in the other context, so the main context keeps reading 5.
  EXPECT_EQ(fetchEntry(main, e->id())->amount(), 5);
}

TEST_F(StoreTest, PrefetchLoadsManyRecordsOnceAndKeepsThoseAtHand) {
  std::vector<std::int64_t> keys;
  for (int i = 0; i < 450; ++i) keys.push_back(addEntry(main, i)->storeKey());
  main.save();
  auto ctx = store->newContext();
  Record* held = ctx->object(RecordType::entry, keys[3]);
  ASSERT_NE(held, nullptr);
  static_cast<Entry*>(held)->setAmount(-1);  // unsaved: a prefetch must not replace it

  // The range covers keys 0 to 400. The other 49 of the 450 records are left for the full fetch at
  // the end, which then has to mix records already loaded with new ones.
  std::vector<std::int64_t> wanted(keys.begin(), keys.begin() + 401);  // two full chunks and one key
  wanted.push_back(keys[10]);                                          // twice
  wanted.push_back(987654321);                                         // no such record
  ctx->prefetch(RecordType::entry, wanted);
  EXPECT_EQ(ctx->object(RecordType::entry, keys[3]), held);
  EXPECT_EQ(static_cast<Entry*>(held)->amount(), -1);
  for (std::size_t i = 0; i <= 400; ++i) {
    auto* e = static_cast<Entry*>(ctx->object(RecordType::entry, keys[i]));
    ASSERT_NE(e, nullptr) << i;
    if (i != 3) {
      EXPECT_EQ(e->amount(), static_cast<double>(i));
    }
  }
  EXPECT_EQ(ctx->object(RecordType::entry, 987654321), nullptr);
  // Each record stays one object: a full fetch hands out the prefetched ones.
  const auto all = ctx->fetch<Entry>();
  EXPECT_EQ(all.size(), 450u);
  // Compares pointers and not amounts: the changed record must come out of the fetch exactly once,
  // neither replaced by a second object nor doubled.
  EXPECT_EQ(std::count(all.begin(), all.end(), held), 1);
}

TEST_F(StoreTest, UnsavedChangesAreSeenByTheirContextOnly) {
  auto* kept = addEntry(main, 1);
  auto* doomed = addEntry(main, 2);
  main.save();
  auto* fresh = addEntry(main, 3);
  doomed->setAmount(20);
  main.remove(kept);
  fresh->setRecurring("weekly");

  auto mine = main.fetch<Entry>({std::nullopt, {EntrySort::dateAscending()}, {}});
  std::vector<double> amounts;
  for (auto* e : mine) amounts.push_back(e->amount());
  // Entry 1 is removed, 2 has become 20 and 3 is new. The order goes by date, and changing the
  // amount did not move the date, so 20 keeps the place of 2 ahead of 3.
  EXPECT_EQ(amounts, (std::vector<double>{20, 3}));
  EXPECT_EQ(fetchRepeatingEntries(main).size(), 1u);
  EXPECT_EQ(main.fetchCount<Entry>(), 2u);

  auto other = store->newContext();
  amounts.clear();
  for (auto* e : other->fetch<Entry>({std::nullopt, {EntrySort::dateAscending()}, {}})) amounts.push_back(e->amount());
  EXPECT_EQ(amounts, (std::vector<double>{1, 2}));
  EXPECT_TRUE(fetchRepeatingEntries(*other).empty());

  main.save();
  auto after = store->newContext();
  EXPECT_EQ(after->fetchCount<Entry>(), 2u);
  EXPECT_EQ(fetchEntry(*after, doomed->id())->amount(), 20);
  EXPECT_EQ(fetchEntry(*after, kept->id()), nullptr);
}

TEST_F(StoreTest, SortAndLimitAccountForUnsavedChanges) {
  Date base = dateFromSeconds(1'700'000'000);
  for (int i = 0; i < 5; ++i) addEntry(main, i)->setDate(base + std::chrono::hours(i));
  main.save();
  // Move the oldest to the front and add a newer one, unsaved.
  auto all = main.fetch<Entry>({std::nullopt, {EntrySort::dateAscending()}, {}});
  all[0]->setDate(base + std::chrono::hours(10));
  addEntry(main, 99)->setDate(base + std::chrono::hours(20));
  main.remove(all[4]);

  // Counted in hours after base, amounts 1, 2 and 3 stand at 1, 2 and 3, amount 0 has moved to 10,
  // and 99 stands at 20. Amount 4 is removed. Newest first, that gives 99, 0 and 3. A limit
  // applied to the stored rows alone would have picked 4, 3 and 2.
  auto top = fetchEntriesNewestFirst(main, std::nullopt, std::nullopt, 3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]->amount(), 99);
  EXPECT_EQ(top[1]->amount(), 0);
  EXPECT_EQ(top[2]->amount(), 3);

  // The start of the range is included and the end is not: the entries at hours 1 and 2 are found,
  // while the one at exactly hour 3 is left out.
  auto range = fetchEntriesNewestFirst(main, base + std::chrono::hours(1), base + std::chrono::hours(3));
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(range[0]->amount(), 2);
  EXPECT_EQ(range[1]->amount(), 1);
}

TEST_F(StoreTest, LimitLooksPastPendingDeletes) {
  Date base = dateFromSeconds(1'700'000'000);
  for (int i = 0; i < 3; ++i) addEntry(main, i)->setDate(base + std::chrono::hours(i));
  main.save();
  main.remove(fetchEntriesNewestFirst(main, std::nullopt, std::nullopt, 1).at(0));

  // The newest stored entry, 2, is waiting to be deleted. Reading just two rows from the store and
  // then dropping it would return one entry, so the fetch has to read further.
  auto top = fetchEntriesNewestFirst(main, std::nullopt, std::nullopt, 2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->amount(), 1);
  EXPECT_EQ(top[1]->amount(), 0);
}

TEST_F(StoreTest, ACountStopsAtItsLimitWithOrWithoutUnsavedChanges) {
  for (int i = 0; i < 6; ++i) addEntry(main, i);
  main.save();
  // The condition is given twice, as SQL text for the store and as a function for records in
  // memory. Both must say the same, or the count would change with the mere presence of unsaved
  // changes.
  const auto big = Predicate<Entry>{"amount >= 2", {}, [](const Entry& e) { return e.amount() >= 2; }};
  EXPECT_EQ(main.fetchCount<Entry>(), 6u);
  EXPECT_EQ(main.fetchCount<Entry>(std::nullopt, 4), 4u);
  EXPECT_EQ(main.fetchCount<Entry>(std::nullopt, 10), 6u);
  EXPECT_EQ(main.fetchCount<Entry>(big, 3), 3u);
  // Amounts 2 to 5 match, so the limit of 5 is not reached. The pending 7 below makes it five
  // matches, still under the limit of 9.
  EXPECT_EQ(main.fetchCount<Entry>(big, 5), 4u);
  addEntry(main, 7);  // unsaved: counted through the objects
  EXPECT_EQ(main.fetchCount<Entry>(big, 9), 5u);
  EXPECT_EQ(main.fetchCount<Entry>(big, 2), 2u);
}

// A save of many new rows writes them without the indexes and builds those again; a failure
// half way must leave the indexes as they were.
TEST_F(StoreTest, ABulkSaveEndsWithTheSameIndexesWhetherItCommitsOrFails) {
  const std::string path = (dir / "store.sqlite").string();
  // Uses a connection of its own, so the list shows what the file holds. The definitions are
  // compared along with the names, which would also reveal an index built again over different
  // columns.
  auto indexes = [&] {
    SqlConnection conn(path, false);
    SqlStatement st(conn, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Entry' ORDER BY 1");
    std::string out;
    while (st.step()) out += st.getText(0) + ": " + st.getText(1) + "\n";
    return out;
  };
  const std::string before = indexes();
  // Makes sure that there is something to compare: two empty lists would be equal as well.
  ASSERT_NE(before.find("Entry_sums"), std::string::npos);
  const Date base = dateFromSeconds(1'700'000'000);
  // The row made last gets the amount last and is also the newest. With 13 the trigger below
  // refuses this one row, and the other 19,999 have to be undone with it. With 2 the row passes
  // the trigger, which stays in place, and is the one that the final ordered read must find.
  auto addMany = [&](Context& ctx, double last) {
    for (int i = 0; i < 20'000; ++i) addEntry(ctx, i == 19'999 ? last : 1)->setDate(base + std::chrono::minutes(i));
  };

  {
    SqlConnection conn(path, false);
    conn.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON Entry WHEN NEW.amount = 13 BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  auto failing = store->newContext();
  addMany(*failing, 13);
  EXPECT_THROW(failing->save(), StoreError);
  EXPECT_EQ(indexes(), before);
  EXPECT_EQ(store->newContext()->fetchCount<Entry>(), 0u);

  addMany(main, 2);
  main.save();
  EXPECT_EQ(indexes(), before);
  auto fresh = store->newContext();
  EXPECT_EQ(fresh->fetchCount<Entry>(), 20'000u);
  // The rebuilt date index answers an ordered read.
  const auto newest = fetchEntriesNewestFirst(*fresh, std::nullopt, std::nullopt, 1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]->amount(), 2);
}

// Readers that go to SQL directly (sums, counts) see what is on disk, not what the objects say.
TEST_F(StoreTest, DeletesClearEveryStoredLinkToTheDeletedRecord) {
  auto* account = addAccount(main, "Bank");
  auto cat = Category::create();
  main.insert(cat);
  auto* e = addEntry(main, 4);
  e->setAccount(account);
  e->setCategory(cat.get());
  auto* source = addEntry(main, 10);
  auto* dest = addEntry(main, 10);
  dest->setEntry(source);
  main.save();

  main.remove(account);
  main.remove(cat.get());
  main.remove(source);
  main.save();

  auto linked = [&](const std::string& column) {
    // Starts at -1 so that a handler that is never called cannot pass for a count of zero.
    std::int64_t n = -1;
    // The SQL text does the filtering here, so the function that stands for the condition in
    // memory can accept everything.
    Predicate<Entry> set{column + " IS NOT NULL", {}, [](const Entry&) { return true; }};
    store->newContext()->selectRows<Entry>("count(*)", set, "", [&](const SqlStatement& row) { n = row.getInt(0); });
    return n;
  };
  for (const char* column : {"account", "category", "entry", "inverseEntry"}) EXPECT_EQ(linked(column), 0) << column;
}

TEST_F(StoreTest, DeletingAnAccountOrCategoryNullifiesTheirTransactions) {
  auto* account = addAccount(main, "Bank");
  auto cat = Category::create();
  main.insert(cat);
  auto* e = addEntry(main, 4);
  e->setAccount(account);
  e->setCategory(cat.get());
  main.save();
  EXPECT_EQ(account->entries().size(), 1u);

  main.remove(account);
  main.remove(cat.get());
  // remove() clears the links at once, before any save. Without a category the entry counts as an
  // expense.
  EXPECT_EQ(e->account(), nullptr);
  EXPECT_EQ(e->category(), nullptr);
  EXPECT_EQ(e->kind(), EntryType::expense);
  main.save();

  auto ctx = store->newContext();
  auto* stored = fetchEntry(*ctx, e->id());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->account(), nullptr);
  EXPECT_EQ(stored->category(), nullptr);
  EXPECT_TRUE(fetchAllAccounts(*ctx).empty());
}

TEST_F(StoreTest, TransferLegsKeepTheirInverseInStep) {
  auto* source = addEntry(main, 10);
  auto* dest = addEntry(main, 9);
  // One side is set here and the setter fills in the other. Each leg then has a partner, which is
  // what makes both of them transfers.
  dest->setEntry(source);
  EXPECT_EQ(source->inverseEntry(), dest);
  EXPECT_EQ(source->kind(), EntryType::transfer);
  EXPECT_EQ(dest->kind(), EntryType::transfer);

  // Re-pointing one side clears the old partner.
  auto* other = addEntry(main, 1);
  // The pair must stay one to one: source moves over to other, so dest has to lose its link to
  // source, and other gains one without being set itself.
  source->setInverseEntry(other);
  EXPECT_EQ(dest->entry(), nullptr);
  EXPECT_EQ(other->entry(), source);
  source->setInverseEntry(dest);
  EXPECT_EQ(other->entry(), nullptr);
  main.save();

  auto ctx = store->newContext();
  auto* s = fetchEntry(*ctx, source->id());
  ASSERT_NE(s->inverseEntry(), nullptr);
  EXPECT_EQ(s->inverseEntry()->id(), dest->id());
  EXPECT_EQ(s->inverseEntry()->entry(), s);

  // Deleting one leg clears the other leg's link and keeps it.
  ctx->remove(s->inverseEntry());
  EXPECT_EQ(s->inverseEntry(), nullptr);
  ctx->save();
  auto check = store->newContext();
  auto* left = fetchEntry(*check, source->id());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->inverseEntry(), nullptr);
  // The kind follows from the links and is not fixed when the record is made: once its partner is
  // gone, the remaining leg is a plain expense again.
  EXPECT_EQ(left->kind(), EntryType::expense);
}

TEST_F(StoreTest, InverseToManyListsFollowUnsavedChanges) {
  auto* a = addAccount(main, "A");
  auto* b = addAccount(main, "B");
  auto eur = Currency::create();
  eur->setCode("EUR");
  main.insert(eur);
  auto* e = addEntry(main, 1);
  e->setAccount(a);
  e->setCurrency(eur.get());
  a->setCurrency(eur.get());
  EXPECT_EQ(a->entries(), std::vector<Entry*>{e});
  EXPECT_EQ(eur->accounts(), std::vector<Account*>{a});
  main.save();
  // The stored row still links the entry to a, so both lists have to put the pending change before
  // what the file says. The currency link is not touched and its list stays the same.
  e->setAccount(b);
  EXPECT_TRUE(a->entries().empty());
  EXPECT_EQ(b->entries(), std::vector<Entry*>{e});
  EXPECT_EQ(eur->entries(), std::vector<Entry*>{e});
}

TEST_F(StoreTest, FailedSaveWritesNothingAndKeepsTheChanges) {
  addEntry(main, 1);
  main.save();

  auto ctx = store->newContext();
  auto* e = addEntry(*ctx, 2);
  ctx->fetch<Entry>()[0]->setAmount(50);
  // The update goes through, then the insert fails: the whole save must be undone.
  {
    SqlConnection blocker((dir / "store.sqlite").string(), false);
    // The update of the stored entry is not affected by a trigger on inserts, so it can go through
    // before the insert aborts. The block closes this connection before the save is tried.
    blocker.exec("CREATE TRIGGER fail_insert BEFORE INSERT ON Entry BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  EXPECT_THROW(ctx->save(), StoreError);
  EXPECT_TRUE(ctx->hasChanges());
  {
    SqlConnection fixer((dir / "store.sqlite").string(), false);
    fixer.exec("DROP TRIGGER fail_insert");
  }
  auto check = store->newContext();
  auto stored = check->fetch<Entry>();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->amount(), 1);

  // The kept changes are written by the next successful save.
  ctx->save();
  auto again = store->newContext();
  EXPECT_EQ(again->fetchCount<Entry>(), 2u);
  EXPECT_NE(fetchEntry(*again, e->id()), nullptr);
}

TEST_F(StoreTest, InsertedThenDeletedRecordIsNeverWritten) {
  auto* e = addEntry(main, 1);
  main.remove(e);
  // Removing a record that was never stored cancels the insert, which leaves nothing to save, not
  // even a delete.
  EXPECT_FALSE(main.hasChanges());
  main.save();
  EXPECT_EQ(store->newContext()->fetchCount<Entry>(), 0u);
}

TEST(StoreFile, GarbageFileIsRejectedAndLeftUntouched) {
  test::TempDir dir;
  auto path = dir / "store.sqlite";
  {
    std::ofstream out(path, std::ios::binary);
    out << "this is not a database, just some words that fill a page" << std::string(5000, 'x');
  }
  const auto before = fileBytes(path);
  // The refusal has to come before anything is written. The checks below look for changed bytes
  // and for a write-ahead log left beside the file.
  EXPECT_THROW(openStore(path), StoreError);
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "store.sqlite-wal"));
}

TEST(StoreFile, ForeignDatabaseIsRejectedAndLeftUntouched) {
  test::TempDir dir;
  auto path = dir / "store.sqlite";
  {
    SqlConnection other(path.string(), true);
    // This is a valid SQLite database, but its table belongs to something else. Being readable is
    // not enough for openStore to accept a file or to add its own tables to it.
    other.exec("CREATE TABLE notes (text)");
  }
  const auto before = fileBytes(path);
  EXPECT_THROW(openStore(path), StoreError);
  EXPECT_EQ(fileBytes(path), before);
}

TEST(StoreFile, FolderThatCannotBeCreatedIsAnError) {
  test::TempDir dir;
  // A plain file stands where a folder would be needed, so creating the path fails whatever rights
  // the tests run with.
  std::ofstream(dir / "plain-file") << "x";
  EXPECT_THROW(openStore(dir / "plain-file" / "sub" / "store.sqlite"), StoreError);
}

TEST(StoreFile, ReopeningKeepsTheData) {
  test::TempDir dir;
  Uuid id;
  {
    auto store = openStore(dir / "s.sqlite");
    auto e = Entry::create();
    e->setNote("lunch, with \"friends\"");
    e->setAmount(12.5);
    id = e->id();
    store->mainContext().insert(e);
    store->mainContext().save();
  }
  // The first store was closed at the end of its block, so the entry has to come from the file.
  // The id was copied out because the first record ended with its store.
  auto store = openStore(dir / "s.sqlite");
  auto* e = fetchEntry(store->mainContext(), id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->note(), "lunch, with \"friends\"");
  EXPECT_EQ(e->amount(), 12.5);
}

}  // namespace
}  // namespace brellow

namespace brellow {
namespace {

TEST_F(StoreTest, SavesOfOtherContextsReachRecordsLoadedHere) {
  auto* account = addAccount(main, "Bank");
  account->setBalance(100);
  auto* gone = addEntry(main, 5);
  auto* kept = addEntry(main, 6);
  kept->setAccount(account);
  main.save();

  // Another context (a background pass) changes the balance and deletes an entry.
  {
    auto other = store->newContext();
    fetchAllAccounts(*other)[0]->setBalance(70);
    other->remove(fetchEntry(*other, gone->id()));
    other->save();
  }
  // The next read here sees the saved state, so a later change builds on it rather than
  // writing the old balance back.
  auto accounts = fetchAllAccounts(main);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0], account);
  EXPECT_EQ(account->balance(), 70);
  // A record deleted elsewhere is marked as deleted and not destroyed, so a pointer held here can
  // still be asked.
  EXPECT_TRUE(gone->isDeleted());
  EXPECT_EQ(kept->account(), account);
  account->setBalance(account->balance() - 10);
  main.save();
  // 60 is the merged 70 less the 10 taken off here, so both contexts' changes are in the stored
  // balance.
  EXPECT_EQ(fetchAllAccounts(*store->newContext())[0]->balance(), 60);
}

TEST_F(StoreTest, UnsavedChangesHereWinOverSavesElsewhere) {
  auto* account = addAccount(main, "Bank");
  main.save();
  account->setName("Mine");
  {
    auto other = store->newContext();
    fetchAllAccounts(*other)[0]->setName("Theirs");
    other->save();
  }
  // The fetch takes in the other save but leaves a field with a pending change alone. Accounts are
  // not guarded in the way transactions are, so the save below raises no conflict and the name
  // written last replaces "Theirs".
  EXPECT_EQ(fetchAllAccounts(main)[0]->name(), "Mine");
  main.save();
  EXPECT_EQ(fetchAllAccounts(*store->newContext())[0]->name(), "Mine");
}

}  // namespace
}  // namespace brellow
