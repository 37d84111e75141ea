// The store file itself: opening it read-only, and the facts it keeps about itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/sqlite.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A closed store with one euro record; no -wal or -shm file stays beside it.
void makeStore(const std::filesystem::path& file) {
  auto store = openStore(file);
  auto eur = Currency::create();
  store->mainContext().insert(eur);
  eur->setCode("EUR");
  store->mainContext().save();
}

TEST(StoreFileAccess, ReadOnlyReadsWritesNothingAndNamesTheFileOnASave) {
  // Forced here, since the tests may run as root, whom file modes do not stop; the app picks it
  // when it may not write the file.
  test::TempDir dir;
  const auto file = dir / "store.sqlite";
  makeStore(file);
  const auto before = fileBytes(file);
  {
    auto store = openStore(file, StoreAccess::readOnly);
    EXPECT_TRUE(store->isReadOnly());
    Context& ctx = store->mainContext();
    ASSERT_EQ(ctx.fetchCount<Currency>(CurrencyWhere::codeIs("EUR")), 1u);
    ctx.fetch<Currency>().front()->setRate(0.5);
    try {
      ctx.save();
      ADD_FAILURE() << "a read-only store saved";
    } catch (const StoreError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(file.string()), std::string::npos) << text;
      EXPECT_NE(text.find("writable"), std::string::npos) << text;
    }
    EXPECT_THROW(store->setMetadata("k", "v"), StoreError);
  }
  EXPECT_EQ(fileBytes(file), before);
  // Files left with the store's read-only mode would block every later writer.
  EXPECT_FALSE(std::filesystem::exists(dir / "store.sqlite-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "store.sqlite-shm"));
  EXPECT_FALSE(openStore(file)->isReadOnly());
}

TEST(StoreFileAccess, ReadOnlySeesWhatAWriterStillHoldsInItsLog) {
  test::TempDir dir;
  const auto file = dir / "store.sqlite";
  auto writer = openStore(file);  // stays open: the new record may live in the -wal file only
  auto usd = Currency::create();
  writer->mainContext().insert(usd);
  writer->mainContext().save();
  auto reader = openStore(file, StoreAccess::readOnly);
  EXPECT_EQ(reader->mainContext().fetchCount<Currency>(), 1u);
}

TEST(StoreFileAccess, AnUpToDateStoreOpensWhileAnotherWriterHoldsTheLockAndAMissingIndexComesBack) {
  test::TempDir dir;
  const auto file = dir / "store.sqlite";
  makeStore(file);
  {
    SqlConnection writer(file.string(), SqlOpen::readWrite);
    writer.exec("BEGIN IMMEDIATE");
    // Opening writes nothing when every table and index is there, so it need not wait.
    auto store = openStore(file);
    EXPECT_EQ(store->mainContext().fetchCount<Currency>(), 1u);
    writer.exec("ROLLBACK");
  }
  test::execOnFile(file, "DROP INDEX Entry_id");
  openStore(file);
  SqlConnection check(file.string(), SqlOpen::readOnly);
  EXPECT_EQ(check.scalarInt("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'Entry_id'"), 1);
}

// A store of the first layout, before transactions kept a type of their own: read-only it reads
// the missing column as none, and the next writable opening adds it without losing a record.
TEST(StoreFileLayout, AStoreOfTheFirstLayoutGainsTheEntryTypeColumn) {
  test::TempDir dir;
  const auto file = dir / "store.sqlite";
  {
    auto store = openStore(file);
    Context& ctx = store->mainContext();
    auto salary = Category::create();
    salary->setType(CategoryType::income);
    ctx.insert(salary);
    auto e = Entry::create();
    e->setAmount(7);
    e->setCategory(salary.get());
    ctx.insert(e);
    ctx.save();
  }
  test::execOnFile(file, "DROP INDEX Entry_sums; ALTER TABLE Entry DROP COLUMN type; PRAGMA user_version = 1");
  auto version = [&] { return SqlConnection(file.string(), SqlOpen::readOnly).scalarInt("PRAGMA user_version"); };
  {
    auto reader = openStore(file, StoreAccess::readOnly);
    auto readerContext = reader->newContext();
    auto incomes = readerContext->fetch(FetchDescriptor<Entry>{EntryWhere::isIncome(), {}, {}});
    ASSERT_EQ(incomes.size(), 1u);
    EXPECT_EQ(incomes[0]->amount(), 7);
    EXPECT_EQ(incomes[0]->type(), std::nullopt);
    EXPECT_EQ(version(), 1) << "a read-only opening changes nothing";
  }
  {
    auto store = openStore(file);
    EXPECT_EQ(version(), 2);
    Context& ctx = store->mainContext();
    ASSERT_EQ(ctx.fetchCount<Entry>(), 1u);
    ctx.fetch<Entry>().front()->setType("income");
    ctx.save();
  }
  EXPECT_EQ(openStore(file, StoreAccess::readOnly)->mainContext().fetch<Entry>().front()->type(), "income");
}

TEST(StoreFileLayout, ANewStoreHasPagesOf16KiBAndAnOlderOneKeepsItsOwn) {
  test::TempDir dir;
  makeStore(dir / "new.sqlite");
  EXPECT_EQ(SqlConnection((dir / "new.sqlite").string(), SqlOpen::readOnly).scalarInt("PRAGMA page_size"), 16384);

  const auto older = dir / "older.sqlite";
  {
    SqlConnection conn(older.string(), SqlOpen::create);
    conn.exec("PRAGMA page_size = 4096");
    conn.exec("PRAGMA application_id = 1112689751");
    conn.exec("CREATE TABLE Meta (key TEXT PRIMARY KEY, value TEXT)");
  }
  makeStore(older);
  EXPECT_EQ(SqlConnection(older.string(), SqlOpen::readOnly).scalarInt("PRAGMA page_size"), 4096);
}

TEST(StoreFileAccess, AMissingOrEmptyStoreCannotBeOpenedReadOnly) {
  test::TempDir dir;
  EXPECT_THROW(openStore(dir / "none.sqlite", StoreAccess::readOnly), StoreError);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.sqlite"));
  std::ofstream(dir / "empty.sqlite").flush();
  EXPECT_THROW(openStore(dir / "empty.sqlite", StoreAccess::readOnly), StoreError);
}

TEST(StoreFileMetadata, KeptAcrossOpeningsAndAddedToOlderStores) {
  test::TempDir dir;
  const auto file = dir / "store.sqlite";
  makeStore(file);
  {
    auto store = openStore(file);
    EXPECT_EQ(store->metadata("repaired"), std::nullopt);
    store->setMetadata("repaired", "yes");
    store->setMetadata("repaired", "twice");
  }
  EXPECT_EQ(openStore(file)->metadata("repaired"), "twice");
  EXPECT_EQ(openStore(file, StoreAccess::readOnly)->metadata("repaired"), "twice");

  // A store written before the table existed: read-only it has no facts, and the next
  // read-write opening adds the table without touching the records.
  test::execOnFile(file, "DROP TABLE Meta");
  EXPECT_EQ(openStore(file, StoreAccess::readOnly)->metadata("repaired"), std::nullopt);
  auto store = openStore(file);
  EXPECT_EQ(store->metadata("repaired"), std::nullopt);
  store->setMetadata("repaired", "yes");
  EXPECT_EQ(store->metadata("repaired"), "yes");
  EXPECT_EQ(store->mainContext().fetchCount<Currency>(), 1u);
}

}  // namespace
}  // namespace brellow
