// Two devices over a cloud database that was damaged or changed by hand: a lost table stops the
// sync, a lost row is not a deletion, and a row that breaks the rules is refused on its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/pg.h"
#include "records/records.h"
#include "support/sync_devices.h"
#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;

class DamagedCloudTest : public test::SyncDevicesTest {
 protected:
  // Both devices hold 1000 in Cash and an expense of 30 booked on it.
  void startBoth() {
    ASSERT_EQ(run(a, {"init"}).exitCode, 0);
    ASSERT_EQ(run(a, {"account", "edit", "Cash", "--balance", "1000"}).exitCode, 0);
    expense = add(a, {"expense", "30", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05", "--note",
                      "lunch"});
    sync(a);
    ASSERT_EQ(run(b, {"init"}).exitCode, 0);
    sync(b);
  }
  void settle() { SyncDevicesTest::settle(a, b); }
  std::string sql(const std::string& statement) {
    PgConnection pg(cloud());
    auto result = pg.exec(statement);
    return result.rows() > 0 ? result.text(0, 0) : std::string();
  }
  // What a hand edit must also do for the devices to read the rows at all: a new commit for
  // them, and (unless `checked` is false) the check the mirror would have written.
  void asNewCommit(const RecordSchema& s, const std::string& where, bool checked = true) {
    // A cloud set up before commit numbers (to see what a build of then makes of such rows).
    if (sql("SELECT count(*) FROM \"CD_Meta\" WHERE key = 'commitSeq'") == "0") {
      sql("UPDATE " + cloudTable(s) + " SET \"CD_xid\" = pg_current_xact_id() WHERE " + where);
      return;
    }
    const std::string commit =
        sql("UPDATE \"CD_Meta\" SET value = (value::bigint + 1)::text WHERE key = 'commitSeq' RETURNING value");
    sql("UPDATE " + cloudTable(s) + " SET \"CD_seq\" = " + commit + " WHERE " + where);
    if (checked) sql("UPDATE " + cloudTable(s) + " SET \"CD_check\" = " + cloudCheckExpression(s) + " WHERE " + where);
  }
  test::TempDir a, b;
  std::string expense;
};

class LostTable : public DamagedCloudTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LostTable, StopsTheSyncWithItsNameAndChangesNothingHere) {
  const std::string table = GetParam();
  startBoth();
  sql("DROP TABLE \"" + table + "\"");
  ASSERT_EQ(run(a, {"edit", expense, "--amount", "40"}).exitCode, 0);
  for (const test::TempDir* device : {&a, &b}) {
    const auto round = run(*device, {"sync"});
    EXPECT_NE(round.exitCode, 0);
    EXPECT_NE(round.err.find("\"" + table + "\""), std::string::npos) << round.err;
    EXPECT_NE(status(*device)["lastError"].get<std::string>().find(table), std::string::npos);
  }
  EXPECT_EQ(sql("SELECT to_regclass('\"" + table + "\"') IS NULL"), "t") << "not made again";
  EXPECT_EQ(count(a, "entries"), 1u);
  EXPECT_EQ(count(a, "accounts"), 2u);
  EXPECT_EQ(balance(a, "Cash"), 960);
  EXPECT_EQ(status(a)["outbox"], 2) << "the edit waits to be sent";
  EXPECT_EQ(balance(b, "Cash"), 970);
}

INSTANTIATE_TEST_SUITE_P(Tables, LostTable, ::testing::Values("CD_Entry", "CD_Account"),
                         [](const auto& info) { return std::string(info.param).substr(3); });

TEST_F(DamagedCloudTest, ALostRowIsNotADeletion) {
  startBoth();
  sql("DELETE FROM \"CD_Entry\" WHERE id = '" + expense + "'");
  // The edit cannot apply to a row the cloud does not hold: the device keeps the transaction as
  // the cloud had it, which its balance still counts, and sends it again.
  ASSERT_EQ(run(a, {"edit", expense, "--amount", "40"}).exitCode, 0);
  sync(a);
  EXPECT_EQ(count(a, "entries"), 1u);
  EXPECT_EQ(balance(a, "Cash"), 970);
  settle();
  EXPECT_EQ(sql("SELECT amount FROM \"CD_Entry\" WHERE id = '" + expense + "'"), "30");
  expectConsistent({&a, &b}, {{"Cash", 1000}});
}

// A cloud row that breaks the rules of stored values, written by hand.
struct BadRow {
  const char* name;
  const char* table;
  const char* set;  // SET clause on the expense's row, or on Cash's for "CD_Account"
  bool checked;     // the hand edit also wrote the row's check
  const char* why;
};

void PrintTo(const BadRow& bad, std::ostream* out) { *out << bad.name; }

class BadCloudRow : public DamagedCloudTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadCloudRow, IsRefusedLoggedAndCountedWhileTheRestIsTaken) {
  const BadRow& bad = GetParam();
  startBoth();
  const json entriesBefore = records(b, "entries");
  // A change of another record in the same pull.
  add(a, {"expense", "5", "--account", "Bank Account", "--category", "Groceries", "--date", "2026-01-06"});
  sync(a);
  const bool account = std::string(bad.table) == "CD_Account";
  const std::string where =
      "\"CD_key\" = " + sql(account ? "SELECT \"CD_key\" FROM \"CD_Account\" WHERE name = 'Cash'"
                                    : "SELECT \"CD_key\" FROM \"CD_Entry\" WHERE id = '" + expense + "'");
  sql(std::string("UPDATE \"") + bad.table + "\" SET " + bad.set + " WHERE " + where);
  asNewCommit(account ? Account::schema() : Entry::schema(), where, bad.checked);

  const auto round = run(b, {"sync"});
  EXPECT_EQ(round.exitCode, 0) << round.err;
  const std::string logged = log(b);
  EXPECT_NE(logged.find(std::string("Cloud row refused: \"") + bad.table + "\""), std::string::npos) << logged;
  EXPECT_NE(logged.find(bad.why), std::string::npos) << logged;
  const json state = status(b);
  EXPECT_EQ(state["refusedRows"]["count"], 1);
  EXPECT_EQ(count(b, "entries"), 2u) << "the other change was taken";
  EXPECT_EQ(balance(b, "Bank Account"), -5);
  EXPECT_EQ(balance(b, "Cash"), 970);
  for (const auto& e : records(b, "entries")) {
    if (e["id"] != expense) continue;
    EXPECT_EQ(e, entriesBefore[0]) << "the refused row changed nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadCloudRow,
    ::testing::Values(
        BadRow{"NullAmount", "CD_Entry", "amount = NULL", true, "the amount is missing"},
        BadRow{"NaNAmount", "CD_Entry", "amount = 'NaN'", true, "the amount is not a finite number"},
        BadRow{"InfiniteAmount", "CD_Entry", "amount = 'Infinity'", true, "the amount is not a finite number"},
        BadRow{"NegativeAmount", "CD_Entry", "amount = -30", true, "the amount is out of range"},
        BadRow{"NotAnId", "CD_Entry", "id = 'not-a-uuid'", true, "the id is not an id"},
        BadRow{"HugeNote", "CD_Entry", "note = repeat('x', 1000000)", true, "the note is longer than 1000 characters"},
        BadRow{"LinkToNothing", "CD_Entry", "account = 4242", true,
               "the account links to a record that does not exist"},
        BadRow{"BalanceMovedByHand", "CD_Account", "balance = balance - 1e12", false, "it was changed outside Brellow"},
        BadRow{"EditedByHand", "CD_Entry", "amount = 31", false, "it was changed outside Brellow"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DamagedCloudTest, AForgedTransactionIsRefused) {
  startBoth();
  const std::string account = sql("SELECT \"CD_key\" FROM \"CD_Account\" WHERE name = 'Cash'");
  sql("INSERT INTO \"CD_Entry\" (\"CD_key\", id, amount, date, account, \"CD_modified\") VALUES (77, "
      "'0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0', 500, 1767571200000000, " +
      account + ", 0)");
  asNewCommit(Entry::schema(), "\"CD_key\" = 77", false);
  sync(b);
  EXPECT_NE(log(b).find("Cloud row refused: \"CD_Entry\" 77: it was changed outside Brellow"), std::string::npos)
      << log(b);
  EXPECT_EQ(count(b, "entries"), 1u);
  EXPECT_EQ(status(b)["refusedRows"]["count"], 1);
}

// A database whose texts may hold any bytes, and a note that is not UTF-8 in it.
TEST_F(DamagedCloudTest, ANoteThatIsNotUtf8MakesNoDeletionLoop) {
  const std::string plain = cloud();
  const std::string name = plain.substr(plain.find("dbname=") + 7) + "ascii";
  {
    PgConnection admin(plain.substr(0, plain.find("dbname=")) + "dbname=postgres");
    admin.exec("CREATE DATABASE \"" + name + "\" ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  }
  env["BRELLOW_CLOUD_URL"] = plain.substr(0, plain.find("dbname=")) + "dbname=" + name;
  startBoth();
  sql("UPDATE \"CD_Entry\" SET note = 'lunch ' || convert_from('\\xff'::bytea, 'SQL_ASCII') WHERE id = '" + expense +
      "'");
  asNewCommit(Entry::schema(), "id = '" + expense + "'");
  sync(b);
  EXPECT_NE(log(b).find("the note is not valid UTF-8 text"), std::string::npos) << log(b);

  ASSERT_EQ(run(b, {"delete", expense}).exitCode, 0);
  sync(b);
  EXPECT_EQ(status(b)["outbox"], 0);
  EXPECT_EQ(sync(b)["pushed"], 0) << "nothing is sent again and again";
  EXPECT_EQ(sync(b)["pushed"], 0);
}

}  // namespace
}  // namespace brellow
