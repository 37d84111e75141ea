// Sending change sets to a throw-away PostgreSQL cluster: what applies, what is refused, and
// which answers the cloud keeps.
#include "sync/cloud_push.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "records/records.h"
#include "support/pg_cluster.h"
#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;
using Refs = std::vector<std::pair<RecordType, std::int64_t>>;

// Gives each test a fresh database with the cloud schema. A test builds outbox rows with row(),
// sends them as a named device with push() and reads the outcome with value(), which returns the
// first column of the first row.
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

  static OutboxRow row(std::int64_t changeSet, RecordType type, std::int64_t key, json change) {
    // The stamp follows the change set, so rows of one set share it: set 5 gives 1005.
    change["stamp"] = 1000 + changeSet;
    return {0, changeSet, type, key, change.dump()};
  }
  PushResult push(const std::string& device, std::vector<OutboxRow> rows) {
    // Numbers the rows by change set and position, replacing the 0 from row(): three rows of set 5
    // get 500, 501 and 502. Sending the same batch again gives the same numbers, as a real retry
    // would.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].seq = rows[i].changeSet * 100 + static_cast<int>(i);
    return pushChanges(*pg, schemas, device, rows);
  }
  std::string value(const std::string& sql) { return pg->exec(sql).text(0, 0); }

  std::vector<const RecordSchema*> schemas = allRecordSchemas();
  std::unique_ptr<PgConnection> pg;
};

// When two devices make the same derived record, its effect on a balance must count once. Device
// B's set holds a copy the cloud already has, so its balance change is refused with the copy,
// while its unrelated insert still applies.
TEST_F(CloudPushTest, MakingARecordTheCloudHoldsAppliesNoBalanceChangeOfItsChangeSet) {
  const json cash = {{"op", "insert"}, {"set", {{"name", "Cash"}, {"balance", 0.0}}}};
  const json copy = {{"op", "insert"}, {"set", {{"amount", 10.0}, {"account", 7}}}};
  push("A", {row(1, RecordType::account, 7, cash), row(1, RecordType::entry, 42, copy)});

  // The other device made the same copy (the same derived key), and one of its own.
  const json spent = {{"op", "update"}, {"add", {{"balance", -10.0}}}};
  const json another = {{"op", "insert"}, {"set", {{"amount", 3.0}}}};
  PushResult result = push("B", {row(5, RecordType::entry, 42, copy), row(5, RecordType::account, 7, spent),
                                 row(5, RecordType::entry, 43, another)});
  EXPECT_EQ(value("SELECT balance FROM \"CD_Account\" WHERE \"CD_key\" = 7"), "0") << "the copy counted once";
  EXPECT_EQ(value("SELECT count(*) FROM \"CD_Entry\""), "2") << "the set's other insert applied";
  EXPECT_EQ(result.pushed, 1u);
  EXPECT_EQ(result.refused, (Refs{{RecordType::entry, 42}, {RecordType::account, 7}}))
      << "the device takes the cloud's copy and balance";

  // A retry of the same batch gets the same answer and applies nothing again.
  PushResult again = push("B", {row(5, RecordType::entry, 42, copy), row(5, RecordType::account, 7, spent),
                                row(5, RecordType::entry, 43, another)});
  EXPECT_EQ(again.refused, result.refused);
  EXPECT_EQ(value("SELECT balance FROM \"CD_Account\" WHERE \"CD_key\" = 7"), "0");

  // Without the copy the balance change counts.
  push("B", {row(6, RecordType::account, 7, spent)});
  // Set 6 carries the balance change alone, with no refused insert beside it, so 0 + -10 gives
  // -10.
  EXPECT_EQ(value("SELECT balance FROM \"CD_Account\" WHERE \"CD_key\" = 7"), "-10");
}

// Refusals are stored per device so that a retry gets the same answer. A batch that starts at a
// later change set shows that the device is done with the earlier ones, and their answers go.
TEST_F(CloudPushTest, AnswersAreKeptOnlyWhileTheDeviceMayAskAgain) {
  const json edit = {{"op", "update"}, {"set", {{"note", "x"}}}, {"read", {{"note", nullptr}}}};
  const json made = {{"op", "insert"}, {"set", {{"amount", 1.0}}}};
  auto refusedRows = [&](const std::string& device) {
    return value("SELECT count(*) FROM \"CD_Refused\" WHERE device = '" + device + "'");
  };
  // Changes of a transaction the cloud never had are refused.
  push("A", {row(1, RecordType::entry, 901, edit), row(2, RecordType::entry, 902, edit),
             row(3, RecordType::entry, 903, edit)});
  // Gives a second device an answer of its own, to show at the end that device A's pushes leave it
  // alone.
  push("B", {row(1, RecordType::entry, 999, edit)});
  EXPECT_EQ(refusedRows("A"), "3");

  const PushResult retry = push("A", {row(3, RecordType::entry, 903, edit), row(4, RecordType::entry, 1, made)});
  EXPECT_EQ(retry.refused, (Refs{{RecordType::entry, 903}})) << "a retried change set still gets its answer";
  // The batch starts at set 3, so the answers for sets 1 and 2 go and the one for entry 903 stays.
  EXPECT_EQ(refusedRows("A"), "1") << "the change sets before the batch are gone from the outbox";
  // Starting at set 5 drops the answer for set 3 as well, and this insert applies, so no new
  // refusal takes its place.
  push("A", {row(5, RecordType::entry, 2, made)});
  EXPECT_EQ(refusedRows("A"), "0");
  EXPECT_EQ(refusedRows("B"), "1") << "another device's answers stay";
}

}  // namespace
}  // namespace brellow
