// Sending change sets to a throw-away PostgreSQL cluster: what applies, what is refused, and
// which answers the cloud keeps.
#include "sync/cloud_push.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "records/records.h"
#include "support/pg_cluster.h"
#include "sync/change_rules.h"
#include "sync/cloud_pull.h"
#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;
using Refs = std::vector<std::pair<RecordType, std::int64_t>>;

class CloudPushTest : public test::PgSuite {
 protected:
  void SetUp() override {
    PgSuite::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the code
    // below would go on to ask for a database.
    if (IsSkipped()) return;
    pg = std::make_unique<PgConnection>(freshDatabase("push"));
    ensureCloudSchema(*pg, schemas);
  }

  // A row of change set `changeSet`, named after the device and that number.
  static OutboxRow row(std::int64_t changeSet, RecordType type, std::int64_t key, json change) {
    change["stamp"] = 1000 + changeSet;
    return {0, changeSet, "", type, key, OutboxChange::parse(change.dump())};
  }
  PushResult push(const std::string& device, std::vector<OutboxRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].seq = rows[i].changeSet * 100 + static_cast<int>(i);
      if (rows[i].changeSetId.empty()) rows[i].changeSetId = device + "-" + std::to_string(rows[i].changeSet);
    }
    return pushChanges(*pg, schemas, device, rows);
  }
  static std::vector<PushAnswer> answers(const PushResult& r) {
    std::vector<PushAnswer> out;
    for (const auto& set : r.sets) out.push_back(set.answer);
    return out;
  }
  std::string value(const std::string& sql) { return pg->exec(sql).text(0, 0); }

  std::vector<const RecordSchema*> schemas = allRecordSchemas();
  std::unique_ptr<PgConnection> pg;
};

TEST_F(CloudPushTest, MakingARecordTheCloudHoldsCountsItsBalanceChangesOnce) {
  const json cash = {{"op", "insert"}, {"set", {{"name", "Cash"}, {"balance", 0.0}}}};
  const json copy = {{"op", "insert"}, {"set", {{"amount", 10.0}, {"account", 7}}}};
  const json spent = {{"op", "update"}, {"add", {{"balance", -10.0}}}};
  push("A", {row(1, RecordType::account, 7, cash), row(1, RecordType::entry, 42, copy)});
  push("A", {row(2, RecordType::account, 7, spent)});

  // The other device made the same copy (the same derived key), and one of its own, in a change
  // set that books both: it is refused whole, and the device makes its change again from the cloud's.
  const json another = {{"op", "insert"}, {"set", {{"amount", 3.0}, {"account", 7}}}};
  const json both = {{"op", "update"}, {"add", {{"balance", -13.0}}}};
  const std::vector<OutboxRow> set{row(5, RecordType::entry, 42, copy), row(5, RecordType::account, 7, both),
                                   row(5, RecordType::entry, 43, another)};
  PushResult result = push("B", set);
  EXPECT_EQ(value("SELECT balance FROM \"CD_Account\" WHERE \"CD_key\" = 7"), "-10") << "the copy counted once";
  EXPECT_EQ(value("SELECT count(*) FROM \"CD_Entry\""), "1");
  EXPECT_EQ(result.pushed, 0u);
  EXPECT_EQ(answers(result), std::vector{PushAnswer::refused});

  // A retry of the same batch gets the same answer and applies nothing again.
  EXPECT_EQ(answers(push("B", set)), std::vector{PushAnswer::refused});
  EXPECT_EQ(value("SELECT balance FROM \"CD_Account\" WHERE \"CD_key\" = 7"), "-10");

  // Without balance changes, the record the cloud holds is taken as made and the rest applies.
  PushResult upload = push("B", {row(6, RecordType::entry, 42, copy), row(6, RecordType::entry, 43, another)});
  EXPECT_EQ(answers(upload), std::vector{PushAnswer::partial});
  EXPECT_EQ(upload.sets[0].reread, (Refs{{RecordType::entry, 42}})) << "the device takes the cloud's copy";
  EXPECT_EQ(value("SELECT count(*) FROM \"CD_Entry\""), "2");
}

TEST_F(CloudPushTest, EveryReadIsCheckedBeforeAnythingIsWritten) {
  // A transfer: the source leg links to the destination leg and back.
  const json source = {{"op", "insert"}, {"set", {{"amount", 30.0}, {"inverseEntry", 12}}}};
  const json destination = {{"op", "insert"}, {"set", {{"amount", 30.0}, {"entry", 11}}}};
  push("A", {row(1, RecordType::entry, 11, source), row(1, RecordType::entry, 12, destination)});

  // Deleting both legs: each was read linking to the other, which the same set deletes.
  const json deleteSource = {{"op", "delete"}, {"read", {{"amount", 30.0}, {"inverseEntry", 12}, {"entry", nullptr}}}};
  const json deleteDestination = {{"op", "delete"},
                                  {"read", {{"amount", 30.0}, {"entry", 11}, {"inverseEntry", nullptr}}}};
  PushResult result =
      push("A", {row(2, RecordType::entry, 11, deleteSource), row(2, RecordType::entry, 12, deleteDestination)});
  EXPECT_EQ(answers(result), std::vector{PushAnswer::applied});
  EXPECT_EQ(value("SELECT count(*) FROM \"CD_Entry\" WHERE NOT \"CD_deleted\""), "0");

  // A set whose second read fails writes nothing of its first change either.
  push("A", {row(3, RecordType::entry, 21, source), row(3, RecordType::entry, 22, source)});
  const json edit = {{"op", "update"}, {"set", {{"note", "x"}}}, {"read", {{"amount", 30.0}}}};
  const json stale = {{"op", "update"}, {"set", {{"note", "y"}}}, {"read", {{"amount", 99.0}}}};
  result = push("A", {row(4, RecordType::entry, 21, edit), row(4, RecordType::entry, 22, stale)});
  EXPECT_EQ(answers(result), std::vector{PushAnswer::refused});
  EXPECT_EQ(value("SELECT count(*) FROM \"CD_Entry\" WHERE note IS NOT NULL"), "0");
}

TEST_F(CloudPushTest, AnswersAreKeptOnlyWhileTheDeviceMayAskAgain) {
  const json edit = {{"op", "update"}, {"set", {{"note", "x"}}}, {"read", {{"note", nullptr}}}};
  const json made = {{"op", "insert"}, {"set", {{"amount", 1.0}}}};
  auto refusedRows = [&](const std::string& device) {
    return value("SELECT count(*) FROM \"CD_ChangeSets\" WHERE device = '" + device + "' AND answer = 'refused'");
  };
  // Changes of a transaction the cloud never had are refused.
  push("A", {row(1, RecordType::entry, 901, edit), row(2, RecordType::entry, 902, edit),
             row(3, RecordType::entry, 903, edit)});
  push("B", {row(1, RecordType::entry, 999, edit)});
  EXPECT_EQ(refusedRows("A"), "3");

  const PushResult retry = push("A", {row(3, RecordType::entry, 903, edit), row(4, RecordType::entry, 1, made)});
  EXPECT_EQ(answers(retry), (std::vector{PushAnswer::refused, PushAnswer::applied}))
      << "a retried change set still gets its answer";
  EXPECT_EQ(refusedRows("A"), "1") << "the change sets before the batch are gone from the outbox";
  push("A", {row(5, RecordType::entry, 2, made)});
  EXPECT_EQ(refusedRows("A"), "0");
  EXPECT_EQ(refusedRows("B"), "1") << "another device's answers stay";

  // A copy of the device that sends an early change set again is told the cloud no longer knows.
  EXPECT_EQ(answers(push("A", {row(2, RecordType::entry, 902, edit)})), std::vector{PushAnswer::unknown});
  EXPECT_EQ(answers(push("A", {row(4, RecordType::entry, 1, made)})), std::vector{PushAnswer::applied})
      << "one that applied is known by its name";
  EXPECT_EQ(value("SELECT count(*) FROM \"CD_Entry\""), "2");
}

// A database set up by layout 2 (feed by transaction id, answers by device and number).
TEST_F(CloudPushTest, ALayoutTwoCloudIsBroughtUpWithItsRowsAndItsAnswers) {
  pg = std::make_unique<PgConnection>(freshDatabase("layout"));
  pg->exec("CREATE TABLE \"CD_Meta\" (key text PRIMARY KEY, value text NOT NULL)");
  pg->exec("INSERT INTO \"CD_Meta\" VALUES ('schemaVersion', '2')");
  for (const auto* s : schemas)
    pg->exec("CREATE TABLE " + cloudTable(*s) +
             " (\"CD_key\" bigint PRIMARY KEY, \"CD_stamps\" jsonb NOT NULL DEFAULT '{}', \"CD_modified\" bigint NOT "
             "NULL, \"CD_deleted\" boolean NOT NULL DEFAULT false, \"CD_device\" text, \"CD_xid\" xid8 NOT NULL "
             "DEFAULT pg_current_xact_id())");
  pg->exec("ALTER TABLE \"CD_Account\" ADD COLUMN name text, ADD COLUMN balance double precision");
  pg->exec("INSERT INTO \"CD_Account\" (\"CD_key\", \"CD_modified\", name, balance) VALUES (7, 1, 'Cash', 12.5)");
  pg->exec(
      "CREATE TABLE \"CD_Devices\" (device text PRIMARY KEY, \"lastChangeSet\" bigint NOT NULL, seen bigint NOT NULL)");
  pg->exec("INSERT INTO \"CD_Devices\" VALUES ('D', 5, 0)");
  pg->exec(
      "CREATE TABLE \"CD_Refused\" (device text NOT NULL, \"changeSet\" bigint NOT NULL, records jsonb, PRIMARY KEY "
      "(device, \"changeSet\"))");
  pg->exec("INSERT INTO \"CD_Refused\" VALUES ('D', 4, NULL)");
  ensureCloudSchema(*pg, schemas);

  EXPECT_EQ(value("SELECT value FROM \"CD_Meta\" WHERE key = 'schemaVersion'"), "3");
  const CloudFeedPage page = readFeed(*pg, schemas, kFeedStart);
  ASSERT_EQ(page.rows.size(), 1u) << "a device reads the old rows once";
  EXPECT_TRUE(page.rows[0].intact);
  EXPECT_EQ(page.rows[0].values[Account::F::name], SqlValue("Cash"));
  EXPECT_EQ(page.rows[0].values[Account::F::balance], SqlValue(12.5));

  // Change sets sent before names, named by device and number: the old answers hold, and one
  // the old layout counts as sent is not counted as applied.
  const json spent = {{"op", "update"}, {"add", {{"balance", -2.5}}}};
  auto named = [&](std::int64_t number) {
    OutboxRow r = row(number, RecordType::account, 7, spent);
    r.changeSetId = "D#" + std::to_string(number);
    return r;
  };
  EXPECT_EQ(answers(push("D", {named(4), named(5), named(6)})),
            (std::vector{PushAnswer::refused, PushAnswer::unknown, PushAnswer::applied}));
  EXPECT_EQ(value("SELECT balance FROM \"CD_Account\" WHERE \"CD_key\" = 7"), "10");
  EXPECT_EQ(readFeed(*pg, schemas, page.fence).rows.size(), 1u) << "the new commit";
}

// A later version's field becomes a column; the rows written before it stay the mirror's.
TEST_F(CloudPushTest, AFieldAddedLaterLeavesTheRowsIntact) {
  push("A", {row(1, RecordType::entry, 5, {{"op", "insert"}, {"set", {{"amount", 4.0}, {"note", "tea"}}}})});
  pg->exec("ALTER TABLE \"CD_Entry\" DROP COLUMN recurring");
  pg->exec("UPDATE \"CD_Entry\" SET \"CD_check\" = " + cloudCheckExpression(Entry::schema()));
  ensureCloudSchema(*pg, schemas);
  const CloudFeedPage page = readFeed(*pg, schemas, kFeedStart);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_TRUE(page.rows[0].intact);
  EXPECT_EQ(page.rows[0].values[Entry::F::note], SqlValue("tea"));
}

}  // namespace
}  // namespace brellow
