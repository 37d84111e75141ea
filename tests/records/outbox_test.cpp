// The store's outbox: what each save changed, written in the save's own transaction.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dates.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

using nlohmann::json;

class OutboxTest : public ::testing::Test, protected test::StoreSetup {
 protected:
  // With the clock pinned, the stamp of a change can be compared with clock.now() exactly; on a
  // running clock the two would differ.
  test::PinnedClock clock{test::at(2026, 3, 1, 9)};
  test::RecordMaker make{ctx};

  // Returns the waiting changes as JSON, with the columns kept beside the change text added to it.
  // Reading removes nothing, so a test has to empty the outbox before it can look at the next save
  // alone.
  std::vector<json> changes() {
    std::vector<json> out;
    for (const auto& row : store->outbox(1000)) {
      json j = json::parse(row.change.toText());
      j["type"] = static_cast<int>(row.type);
      j["key"] = row.key;
      j["changeSet"] = row.changeSet;
      j["changeSetId"] = row.changeSetId;
      out.push_back(j);
    }
    return out;
  }
};

TEST_F(OutboxTest, EachSaveRecordsItsInsertsChangedFieldsBalanceChangesAndDeletions) {
  // Must come before the inserts are saved, because a store without the outbox turned on records
  // nothing.
  store->enableOutbox();
  auto* cash = make.addAccount("Cash", nullptr, 100);
  auto* food = make.addCategory("Food");
  auto* lunch = make.addEntry(12, test::day(2026, 2, 27), {.category = food, .account = cash});
  ctx.save();
  auto inserted = changes();
  ASSERT_EQ(inserted.size(), 3u);
  for (const auto& c : inserted) {
    EXPECT_EQ(c["op"], "insert");
    EXPECT_EQ(c["changeSet"], inserted[0]["changeSet"]) << "one save, one change set";
    EXPECT_EQ(c["changeSetId"], inserted[0]["changeSetId"]);
    EXPECT_TRUE(Uuid::parse(c["changeSetId"].get<std::string>())) << "named by a UUID";
    EXPECT_EQ(c["stamp"], microsOf(clock.now()));
  }
  const json& entryInsert = inserted[1]["type"] == int(RecordType::entry) ? inserted[1] : inserted[0];
  EXPECT_EQ(entryInsert["set"]["amount"], 12.0);
  EXPECT_EQ(entryInsert["set"]["account"], cash->storeKey()) << "links travel as store keys";
  // Removes everything up to the given sequence number. Passing the last one empties the outbox,
  // so the next check sees the two updates alone and not five rows.
  store->removeFromOutbox(store->outbox(1000).back().seq);

  cash->setBalance(cash->balance() - 8);
  cash->setName("Wallet");
  lunch->setAmount(20);
  ctx.save();
  auto updated = changes();
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_NE(updated[0]["changeSetId"], inserted[0]["changeSetId"]) << "each change set its own name";
  for (const auto& c : updated) {
    EXPECT_EQ(c["op"], "update");
    if (c["type"] == int(RecordType::account)) {
      // The balance went from 100 to 92 and is recorded as -8 under "add", while the new name goes
      // under "set". Unlike the transaction below, the account carries no "read" part.
      EXPECT_EQ(c["add"], json({{"balance", -8.0}})) << "a balance travels as the change made to it";
      EXPECT_EQ(c["set"], json({{"name", "Wallet"}}));
      EXPECT_FALSE(c.contains("read"));
    } else {
      EXPECT_EQ(c["set"], json({{"amount", 20.0}}));
      EXPECT_EQ(c["read"]["amount"], 12.0) << "a guarded record says what its change was made from";
    }
  }
  store->removeFromOutbox(store->outbox(1000).back().seq);

  ctx.remove(lunch);
  ctx.save();
  auto deleted = changes();
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]["op"], "delete");
  // The key is read from the removed record after the save, which relies on the context keeping
  // that object alive.
  EXPECT_EQ(deleted[0]["key"], lunch->storeKey());
  EXPECT_EQ(deleted[0]["read"]["amount"], 20.0);
}

TEST_F(OutboxTest, NothingIsRecordedWithoutTheOutboxOrByAFailedConflictedOrPulledSave) {
  auto* cash = make.addAccount("Cash");
  ctx.save();
  EXPECT_EQ(store->outboxSize(), 0u) << "a store that is not mirrored keeps no outbox";

  // Turning it on puts what is stored so far there.
  store->enableOutbox();
  ASSERT_EQ(changes().size(), 1u);
  EXPECT_EQ(changes()[0]["set"]["name"], "Cash");
  // Turning the outbox on again must not list the stored records a second time, which would make
  // the size 2.
  store->enableOutbox();
  EXPECT_EQ(store->outboxSize(), 1u);
  store->removeFromOutbox(store->outbox(10).back().seq);

  make.addCategory("Food");
  {
    // The trigger makes the insert fail inside SQLite while the save is under way. The outbox rows
    // belong to the same transaction and have to go with it.
    SqlConnection blocker((dir / "store.sqlite").string(), false);
    blocker.exec("CREATE TRIGGER fail_insert BEFORE INSERT ON Category BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  EXPECT_THROW(ctx.save(), StoreError);
  EXPECT_EQ(store->outboxSize(), 0u);
  // The failed save left the new category pending. The trigger is still in place, so without this
  // the next save would fail as well.
  ctx.discardChanges();

  auto* lunch = make.addEntry(5, test::day(2026, 2, 1), {.account = cash});
  ctx.save();
  store->removeFromOutbox(store->outbox(10).back().seq);
  auto other = store->newContext();
  other->fetch<Entry>()[0]->setAmount(6);
  other->save();
  store->removeFromOutbox(store->outbox(10).back().seq);
  // This context last read or wrote the amount 5, but 6 is stored by now, so the change to 7 is
  // refused. The outbox was emptied just before, so a row found afterwards could come from the
  // refused save alone.
  lunch->setAmount(7);
  EXPECT_THROW(ctx.save(), StoreConflict);
  EXPECT_EQ(store->outboxSize(), 0u);

  // Changes that came from the cloud are not sent back.
  auto pulled = store->newContext();
  // The switch belongs to the context and not to the store, whose outbox stays on.
  pulled->setRecordsOutbox(false);
  pulled->fetch<Entry>()[0]->setNote("from the other device");
  pulled->save();
  EXPECT_EQ(store->outboxSize(), 0u);
}

TEST_F(OutboxTest, AppliedValuesMakeMissingRecordsAndChangeOnlyWhatDiffers) {
  auto* cash = make.addAccount("Cash", nullptr, 10);
  ctx.save();
  const auto& fields = Account::schema().fields;
  auto pulled = store->newContext();
  // The result tells whether anything changed. The name is "Cash" already, so this gives false;
  // the next call brings a new name and gives true.
  EXPECT_FALSE(pulled->applyStored(RecordType::account, cash->storeKey(), {{Account::F::name, SqlValue("Cash")}}));
  // 25 is taken as the new balance and not as a change to it: the stored 10 becomes 25, not 35.
  EXPECT_TRUE(pulled->applyStored(RecordType::account, cash->storeKey(),
                                  {{Account::F::name, SqlValue("Wallet")}, {Account::F::balance, SqlValue(25.0)}}));
  std::vector<std::pair<int, SqlValue>> values;
  // Values are addressed by their index in the schema's field list. Copying each of cash's fields
  // gives a complete set for a record that does not exist yet; with just the name replaced, the
  // new record has the same id as cash.
  for (std::size_t i = 0; i < fields.size(); ++i) values.emplace_back(int(i), fields[i].stored(*cash));
  values[Account::F::name].second = "Bank";
  // There is no account under this key, so applying the values creates one there.
  EXPECT_TRUE(pulled->applyStored(RecordType::account, 4242, values));
  pulled->save();

  auto check = store->newContext();
  auto* wallet = static_cast<Account*>(check->object(RecordType::account, cash->storeKey()));
  ASSERT_NE(wallet, nullptr);
  EXPECT_EQ(wallet->name(), "Wallet");
  EXPECT_EQ(wallet->balance(), 25);
  auto* bank = static_cast<Account*>(check->object(RecordType::account, 4242));
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->name(), "Bank");
  EXPECT_EQ(bank->id(), cash->id());
}

// A store whose outbox was written before change sets had names.
TEST(OutboxMigrationTest, RowsWrittenBeforeNamesAreKeptAndNamedWhenSent) {
  test::TempDir dir;
  const auto file = dir / "store.sqlite";
  { openStore(file); }
  // Puts an older form of the table in place, one with no column for a change set's name. Opening
  // the file again has to bring the table up to date and keep the row in it.
  test::execOnFile(file, "DROP TABLE Outbox");
  test::execOnFile(file,
                   "CREATE TABLE Outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, changeSet INTEGER NOT NULL, type "
                   "INTEGER NOT NULL, key INTEGER NOT NULL, change TEXT NOT NULL)");
  test::execOnFile(file, "INSERT INTO Meta (key, value) VALUES ('sync:outbox', 'on')");
  test::execOnFile(file,
                   "INSERT INTO Outbox (seq, changeSet, type, key, change) VALUES (7, 7, 3, 42, "
                   "'{\"op\":\"update\",\"stamp\":1,\"add\":{\"balance\":-5.0}}')");
  auto store = openStore(file);
  auto rows = store->outbox(10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].changeSetId, "");
  EXPECT_EQ(rows[0].change.add.at("balance"), -5.0);
  // The name is the given prefix followed by the change set's number, here "DEVICE#" and 7.
  store->nameUnnamedChangeSets("DEVICE#");
  EXPECT_EQ(store->outbox(10)[0].changeSetId, "DEVICE#7");
  EXPECT_EQ(store->lastChangeSet(), 7);
}

}  // namespace
}  // namespace brellow
