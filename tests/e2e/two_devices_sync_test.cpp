// Two data folders as two devices of one user, synced through a throw-away PostgreSQL cluster.
// After each scenario both devices hold the same records and every balance matches its entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/pg.h"
#include "records/records.h"
#include "support/sync_devices.h"
#include "sync/cloud_push.h"
#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;
using test::eventually;
using test::kFakeTime;
using test::spawnOn;

// `brellow serve` on a data folder for the length of a scope.
class Serving {
 public:
  // Returns without waiting for the server to be ready, so a test has to poll for the effects it
  // expects.
  Serving(const std::filesystem::path& data, const std::map<std::string, std::string>& env)
      : pid_(spawnOn(data, {"serve", "--port", "0"}, env)) {}
  // Waiting after the signal makes sure that the process no longer uses the data folder when the
  // scope ends.
  ~Serving() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

class TwoDevicesTest : public test::SyncDevicesTest {
 protected:
  // Both devices seeded from A, each then synced so that B has everything.
  void startBoth() {
    ASSERT_EQ(run(a, {"init"}).exitCode, 0);
    sync(a);
    ASSERT_EQ(run(b, {"init"}).exitCode, 0);
    sync(b);
  }
  void settle() { SyncDevicesTest::settle(a, b); }
  void expectAgreement(const std::map<std::string, double>& opening = {}) { expectConsistent({&a, &b}, opening); }

  test::TempDir a, b;
};

TEST_F(TwoDevicesTest, OnlyTheFirstDeviceSeedsAndTheSecondTakesEverythingFromTheCloud) {
  ASSERT_EQ(run(a, {"init"}).exitCode, 0);
  const json first = sync(a);
  EXPECT_GT(first["pushed"].get<int>(), 0);
  EXPECT_EQ(first["pulled"], 0) << "its own records are no news to it";

  ASSERT_EQ(run(b, {"init"}).exitCode, 0);
  EXPECT_EQ(count(b, "categories"), 0u) << "the cloud held data, so nothing was seeded";
  const json second = sync(b);
  EXPECT_EQ(second["pushed"], 0);
  std::size_t stored = 0;
  // Adds up what A stores, to be compared with what B pulled: each record must arrive exactly
  // once, however many changes it went through.
  for (const char* type : {"currencies", "categories", "accounts", "entries", "budgets"}) stored += count(a, type);
  EXPECT_EQ(second["pulled"], stored) << "every record once";
  expectAgreement();
  // With nothing new on either side, another round has to move nothing.
  EXPECT_EQ(sync(b), json({{"pushed", 0}, {"pulled", 0}}));
}

TEST_F(TwoDevicesTest, ConcurrentBookingsAndABalanceEditOnOneAccountAllCount) {
  startBoth();
  add(a, {"expense", "10", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  add(b, {"expense", "5", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-06"});
  add(b, {"income", "2", "--account", "Cash", "--category", "Salary", "--date", "2026-01-07"});
  settle();
  EXPECT_EQ(count(a, "entries"), 3u);
  // Bookings from both devices add up: -10 - 5 + 2 = -13. If one device's balance simply replaced
  // the other's, a part would be missing.
  EXPECT_EQ(balance(a, "Cash"), -13);
  expectAgreement();

  // A balance typed on one device while the other books an expense.
  ASSERT_EQ(run(a, {"account", "edit", "Cash", "--balance", "100"}).exitCode, 0);
  add(b, {"expense", "7", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-08"});
  settle();
  // The typed 100 and the expense of 7 both count, giving 93.
  EXPECT_EQ(balance(a, "Cash"), 93);
  // The typed balance is not backed by transactions, so it appears as an opening balance. It stood
  // at -13 when 100 was typed, a difference of 113, and 113 - 10 - 5 + 2 - 7 = 93.
  expectAgreement({{"Cash", 113}});
}

TEST_F(TwoDevicesTest, TheSameTransactionEditedOnBothEndsWithOneValueOnBoth) {
  startBoth();
  const std::string id =
      add(a, {"expense", "10", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  const std::string transfer =
      add(a, {"transfer", "50", "--account", "Bank Account", "--to", "Cash", "--date", "2026-01-06"});
  settle();

  // Both devices edit before either syncs, so neither knows of the other's change. `settle` starts
  // with A, which makes 20 the first to arrive.
  ASSERT_EQ(run(a, {"edit", id, "--amount", "20"}).exitCode, 0);
  ASSERT_EQ(run(b, {"edit", id, "--amount", "30", "--note", "mine"}).exitCode, 0);
  ASSERT_EQ(run(b, {"edit", transfer, "--amount", "70"}).exitCode, 0);
  settle();
  const json entries = records(a, "entries");
  for (const auto& e : entries)
    if (e["id"] == id) {
      EXPECT_EQ(e["amount"], 20) << "the change that reached the cloud first stands";
      // B's edit loses as a whole: its note is dropped along with its amount.
      EXPECT_TRUE(e["note"].is_null());
    }
  // Only B changed the transfer, so there is no conflict and 70 stands, even though B's other edit
  // lost.
  EXPECT_EQ(balance(a, "Bank Account"), -70) << "the transfer edited on the other device";
  expectAgreement();
}

// Whichever reaches the cloud first, a deletion wins over an edit of the same transaction.
class DeletionAgainstEdit : public TwoDevicesTest, public ::testing::WithParamInterface<bool> {};

// The expense is deleted on A and edited on B before either hears of it. The extra sync decides
// who reaches the cloud first, and `settle` then completes the exchange. The unrelated income of 4
// must survive, so one entry and a balance of 4 are left in either order.
TEST_P(DeletionAgainstEdit, LeavesTheTransactionDeletedOnBoth) {
  const bool deletionFirst = GetParam();
  startBoth();
  const std::string id =
      add(a, {"expense", "10", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  add(b, {"income", "4", "--account", "Cash", "--category", "Salary", "--date", "2026-01-06"});
  settle();
  ASSERT_EQ(run(a, {"delete", id}).exitCode, 0);
  ASSERT_EQ(run(b, {"edit", id, "--amount", "25"}).exitCode, 0);
  sync(deletionFirst ? a : b);
  settle();
  EXPECT_EQ(count(a, "entries"), 1u);
  EXPECT_EQ(balance(b, "Cash"), 4);
  expectAgreement();
}

// Names the two runs after their order, so that a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(EitherOrder, DeletionAgainstEdit, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DeletionPushedFirst" : "EditPushedFirst"; });

// A synced transfer deleted on one device, by itself or with an account it was booked on.
class SyncedTransferDeletion : public TwoDevicesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SyncedTransferDeletion, GoesFromEveryDeviceAndTheCloud) {
  const bool withAccount = GetParam();
  startBoth();
  ASSERT_EQ(run(a, {"account", "edit", "Cash", "--balance", "1000"}).exitCode, 0);
  const std::string transfer =
      add(a, {"transfer", "30", "--account", "Cash", "--to", "Bank Account", "--date", "2026-01-06"});
  add(b, {"expense", "5", "--account", "Bank Account", "--category", "Groceries", "--date", "2026-01-07"});
  settle();
  ASSERT_EQ(count(b, "entries"), 3u);

  if (withAccount)
    ASSERT_EQ(run(a, {"account", "delete", "Bank Account"}).exitCode, 0);
  else
    ASSERT_EQ(run(a, {"delete", transfer}).exitCode, 0);
  const json sent = sync(a);
  EXPECT_GT(sent["pushed"].get<int>(), 0);
  settle();
  EXPECT_EQ(count(b, "entries"), 1u) << "only the expense is left";
  EXPECT_EQ(balance(b, "Cash"), 1000);
  const json state = status(a);
  EXPECT_EQ(state["outbox"], 0);
  EXPECT_TRUE(state["lastError"].is_null()) << state.dump();
  EXPECT_EQ(state["refusedChanges"], json::array());
  EXPECT_EQ(sync(a), json({{"pushed", 0}, {"pulled", 0}})) << "nothing is sent again";
  expectAgreement({{"Cash", 1000}});
}

TEST_F(TwoDevicesTest, ATransactionDeletedOnBothDevicesGivesItsMoneyBackOnce) {
  startBoth();
  const std::string expense =
      add(a, {"expense", "7", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  const std::string transfer =
      add(a, {"transfer", "38", "--account", "Cash", "--to", "Bank Account", "--date", "2026-01-06"});
  settle();
  for (const std::string& id : {expense, transfer}) {
    ASSERT_EQ(run(a, {"delete", id}).exitCode, 0);
    ASSERT_EQ(run(b, {"delete", id}).exitCode, 0);
  }
  settle();
  EXPECT_EQ(balance(a, "Cash"), 0);
  EXPECT_EQ(balance(b, "Bank Account"), 0);
  expectAgreement();
}

INSTANTIATE_TEST_SUITE_P(ByItselfOrWithItsAccount, SyncedTransferDeletion, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithTheAccount" : "ByItself"; });

// Every commit at the cloud first changes the transaction, as if another device edited it each
// time just before: this device's deletion of it is refused, made again on the new version, and
// refused again.
TEST_F(TwoDevicesTest, ADeletionRefusedTwiceIsShownAndNotSentAgain) {
  startBoth();
  const std::string id =
      add(a, {"expense", "10", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  settle();
  PgConnection cloudDb(cloud());
  cloudDb.exec(
      "CREATE FUNCTION edit_first() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.key = 'commitSeq' THEN UPDATE \"CD_Entry\" SET amount = amount + 1, \"CD_seq\" = "
      "NEW.value::bigint WHERE NOT \"CD_deleted\"; UPDATE \"CD_Entry\" SET \"CD_check\" = " +
      cloudCheckExpression(Entry::schema()) + "; END IF; RETURN NEW; END $$");
  cloudDb.exec("CREATE TRIGGER edit_first BEFORE UPDATE ON \"CD_Meta\" FOR EACH ROW EXECUTE FUNCTION edit_first()");

  ASSERT_EQ(run(a, {"delete", id}).exitCode, 0);
  const auto round = run(a, {"sync"});
  EXPECT_EQ(round.exitCode, 0) << round.err;
  EXPECT_NE(round.err.find("refused twice"), std::string::npos) << round.err;
  const json state = status(a);
  ASSERT_EQ(state["refusedChanges"].size(), 1u) << state.dump();
  EXPECT_NE(state["refusedChanges"][0]["why"].get<std::string>().find("changed on another device"), std::string::npos);
  EXPECT_NE(state["lastError"].get<std::string>().find("refused twice"), std::string::npos);
  EXPECT_EQ(state["outbox"], 0);
  EXPECT_EQ(count(a, "entries"), 1u) << "the device keeps the cloud's version";
  EXPECT_EQ(sync(a)["pushed"], 0) << "and sends the deletion no more";
}

TEST_F(TwoDevicesTest, ARepeatingTransactionDueOnBothDevicesAppearsOnce) {
  if (!std::filesystem::exists(kFakeTime)) GTEST_SKIP() << "needs libfaketime";
  // Both devices read this environment, so they share the faked date.
  env["LD_PRELOAD"] = kFakeTime.string();
  env["FAKETIME"] = "@2026-01-10 12:00:00";
  startBoth();
  add(a,
      {"expense", "10", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05", "--repeat", "monthly"});
  settle();

  // Two months on, each device books the January and February copies before hearing of the other's.
  env["FAKETIME"] = "@2026-03-10 12:00:00";
  // Run for its effect and not its output: the command books the copies that have fallen due.
  ASSERT_EQ(run(a, {"state", "balance"}).exitCode, 0);
  ASSERT_EQ(run(b, {"state", "balance"}).exitCode, 0);
  const json madeOnB = records(b, "entries");
  ASSERT_EQ(madeOnB.size(), 3u) << "two copies and the repeating transaction";
  // The comparison includes the ids, so each device must arrive at the same id for the same copy.
  // That is how the exchange below can recognise them as one record.
  EXPECT_EQ(records(a, "entries"), madeOnB) << "the same copies, made on each device";
  settle();
  EXPECT_EQ(records(a, "entries"), madeOnB) << "each occurrence once, and the copies stay what they were";
  // Three records of 10 each. Had the copies been counted once per device, the balance would be
  // lower.
  EXPECT_EQ(balance(a, "Cash"), -30);
  expectAgreement();
}

// Device clocks never order changes: the cloud's order of arrival does.
TEST_F(TwoDevicesTest, ADeviceWhoseClockIsBehindChangesWhatItEdits) {
  if (!std::filesystem::exists(kFakeTime)) GTEST_SKIP() << "needs libfaketime";
  env["LD_PRELOAD"] = kFakeTime.string();
  env["FAKETIME"] = "@2026-01-10 12:00:00";
  startBoth();
  const std::string id =
      add(a, {"expense", "40", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  settle();

  env["FAKETIME"] = "@2026-01-09 12:00:00";  // B, a day behind
  ASSERT_EQ(run(b, {"edit", id, "--amount", "90"}).exitCode, 0);
  ASSERT_EQ(run(b, {"category", "edit", "Groceries", "--name", "Food"}).exitCode, 0);
  sync(b);
  env["FAKETIME"] = "@2026-01-10 12:00:00";
  settle();
  for (const auto& e : records(a, "entries")) EXPECT_EQ(e["amount"], 90);
  EXPECT_EQ(balance(a, "Cash"), -90);
  std::size_t food = 0;
  for (const auto& c : records(a, "categories")) food += c["name"] == "Food";
  EXPECT_EQ(food, 1u);
  expectAgreement();
}

TEST_F(TwoDevicesTest, BalancesEndOnTheSameCentsWhateverTheOrder) {
  startBoth();
  add(b, {"expense", "0.1", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  add(a, {"expense", "0.7", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-06"});
  add(a, {"expense", "0.2", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-07"});
  sync(b);
  settle();
  // In doubles, -0.1 - 0.7 - 0.2 is -0.9999999999999999.
  EXPECT_EQ(balance(a, "Cash"), -1.0);
  EXPECT_EQ(balance(b, "Cash"), -1.0);
  expectAgreement();
}

// A transaction held open in another database of the cluster, with a transaction id: it holds
// back the cluster's oldest running transaction, which must not hold back the feed.
TEST_F(TwoDevicesTest, ATransactionLeftOpenElsewhereInTheClusterHidesNoChange) {
  startBoth();
  PgConnection elsewhere(freshDatabase("elsewhere"));
  elsewhere.exec("BEGIN");
  elsewhere.exec("SELECT pg_current_xact_id()");
  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  sync(a);
  EXPECT_EQ(sync(b)["pulled"], 2) << "the transaction and its account";
  elsewhere.exec("COMMIT");
  expectAgreement();
}

// A session that stopped while it held the push lock (another device's backend, say).
TEST_F(TwoDevicesTest, ASessionHoldingThePushLockCannotHoldARoundForEver) {
  startBoth();
  env["BRELLOW_CLOUD_TIMEOUT"] = "2";
  PgConnection holder(cloud());
  holder.exec("BEGIN");
  holder.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kPushLock});
  std::mutex m;
  std::condition_variable done;
  bool returned = false;
  // Let go at the latest after a while, so that a round that waits for ever still ends the test.
  std::thread release([&] {
    std::unique_lock lock(m);
    done.wait_for(lock, std::chrono::seconds(20), [&] { return returned; });
    holder.exec("ROLLBACK");
  });
  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  const auto started = std::chrono::steady_clock::now();
  const auto stuck = run(a, {"sync"});
  const auto waited = std::chrono::steady_clock::now() - started;
  {
    std::lock_guard lock(m);
    returned = true;
  }
  done.notify_one();
  release.join();
  EXPECT_NE(stuck.exitCode, 0);
  EXPECT_NE(stuck.err.find("timeout"), std::string::npos) << stuck.err;
  EXPECT_LT(waited, std::chrono::seconds(15));
  EXPECT_EQ(sync(a)["pushed"], 2) << "the next round sends what waited";
  settle();
  expectAgreement();
}

// A backup of a data folder put back, and a data folder copied to a third device: each goes on
// making change sets under the numbers the other used.
TEST_F(TwoDevicesTest, ARestoredBackupOrACopiedDataFolderLosesNoChange) {
  startBoth();
  add(a, {"expense", "1", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-01"});
  sync(a);
  test::TempDir backup;
  std::filesystem::copy(a.path(), backup.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  add(a, {"expense", "2", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-02"});
  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-03"});
  sync(a);

  // The backup comes back, and the device goes on from there.
  std::filesystem::remove_all(a.path());
  std::filesystem::copy(backup.path(), a.path(), std::filesystem::copy_options::recursive);
  add(a, {"expense", "4", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-04"});
  EXPECT_EQ(sync(a)["pushed"], 2) << "the transaction and its account";

  // A copy of the folder on another device; both go on.
  test::TempDir c;
  std::filesystem::copy(a.path(), c.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  add(a, {"expense", "5", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  add(c, {"expense", "6", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-06"});
  sync(a);
  sync(c);
  settle();
  sync(c);
  EXPECT_EQ(count(b, "entries"), 6u);
  EXPECT_EQ(balance(b, "Cash"), -21);
  expectConsistent({&a, &b, &c});
}

// A new device whose first start finds the cloud out of reach.
TEST_F(TwoDevicesTest, AFirstStartWhileTheCloudIsAwayWaitsOrSeedsWhatTheCloudMeets) {
  ASSERT_EQ(run(a, {"init"}).exitCode, 0);
  sync(a);
  cluster->stop();
  const auto refused = run(b, {"init"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("init --offline"), std::string::npos) << refused.err;
  EXPECT_EQ(count(b, "categories"), 0u) << "nothing seeded that the cloud's data would double";
  EXPECT_EQ(count(b, "currencies"), 0u);

  // The user goes on without the cloud.
  ASSERT_EQ(run(b, {"init", "--offline"}).exitCode, 0);
  add(b, {"expense", "4", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  cluster->start();
  settle();
  sync(b);
  EXPECT_EQ(count(a, "accounts"), 2u);
  EXPECT_EQ(count(a, "categories"), 22u);
  EXPECT_EQ(balance(a, "Cash"), -4);
  expectAgreement();
}

// `serve` and a `sync` by hand on one data folder: one round waits for the other.
TEST_F(TwoDevicesTest, OneRoundAtATimePerDataFolder) {
  startBoth();
  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  // Held here as another process's round would hold it.
  const int held = ::open((a.path() / "sync.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t round = spawnOn(a.path(), {"sync"}, env);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int exitStatus = 0;
  EXPECT_EQ(waitpid(round, &exitStatus, WNOHANG), 0) << "the round waits";
  EXPECT_EQ(status(a)["outbox"], 2) << "and has sent nothing";
  ::close(held);
  ASSERT_EQ(waitpid(round, &exitStatus, 0), round);
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
  EXPECT_EQ(status(a)["outbox"], 0);
  settle();
  expectAgreement();
}

TEST_F(TwoDevicesTest, TwoBudgetsMadeAtOnceBecomeOne) {
  startBoth();
  ASSERT_EQ(run(a, {"budget", "set", "500"}).exitCode, 0);
  ASSERT_EQ(run(b, {"budget", "set", "300"}).exitCode, 0);
  settle();
  // `settle` ends with A, so B needs one more round to take in whatever A sent in its last one.
  sync(b);
  EXPECT_EQ(count(a, "budgets"), 1u);
  expectAgreement();
}

TEST_F(TwoDevicesTest, EditsMadeWhileTheCloudIsAwayArriveOnce) {
  startBoth();
  // The database stays down until `start` below. Local commands have to work meanwhile; only
  // `sync` may fail.
  cluster->stop();
  add(a, {"expense", "4", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  auto failed = run(a, {"sync"});
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_NE(failed.err.find("sync failed"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err.find(env["BRELLOW_CLOUD_URL"]), std::string::npos) << "the address is never printed";
  const json status = json::parse(run(a, {"sync", "status"}).out);
  // Every booking queues two changes, one for the transaction and one for the balance.
  EXPECT_EQ(status["outbox"], 2) << "the transaction and its account's balance change";
  EXPECT_FALSE(status["lastError"].is_null());
  // "dbname=" is seven characters long, so adding 7 leaves just the database name from the
  // address.
  EXPECT_EQ(status["server"]["database"],
            env["BRELLOW_CLOUD_URL"].substr(env["BRELLOW_CLOUD_URL"].find("dbname=") + 7));
  add(a, {"expense", "6", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-06"});
  cluster->start();

  // Two bookings with two changes each make 4, including the ones the failed round could not
  // deliver.
  EXPECT_EQ(sync(a)["pushed"], 4) << "each transaction and its account's balance change";
  sync(a);  // nothing left to send twice
  // Pulling counts records, not changes: the two balance changes concern the same account, so B
  // takes in 2 + 1 = 3.
  EXPECT_EQ(sync(b)["pulled"].get<int>(), 3) << "two transactions and the account they moved";
  EXPECT_EQ(count(b, "entries"), 2u);
  EXPECT_EQ(json::parse(run(a, {"sync", "status"}).out)["outbox"], 0);
  expectAgreement();
}

TEST_F(TwoDevicesTest, ServeSendsItsChangesAndTakesInTheOtherDevicesWithoutBeingAsked) {
  startBoth();
  // Started after `startBoth`, and B is never synced by hand from here on, so whatever reaches or
  // leaves B is the server's work.
  Serving serving(b.path(), env);
  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  sync(a);
  EXPECT_TRUE(eventually([&] { return count(b, "entries") == 1; }));

  add(b, {"income", "9", "--account", "Cash", "--category", "Salary", "--date", "2026-01-06"});
  // A still has to ask for itself, so each try is a full sync on A, repeated until B's income has
  // come through.
  EXPECT_TRUE(eventually([&] { return sync(a)["pulled"].get<int>() > 0 && count(a, "entries") == 2; }));
  // The devices are compared only once B has nothing left to send.
  EXPECT_TRUE(eventually([&] { return json::parse(run(b, {"sync", "status"}).out)["outbox"] == 0; }));
  expectAgreement();
}

// Killed while it sends, and while it takes in: the next round finishes the work, nothing twice.
TEST_F(TwoDevicesTest, ASyncKilledMidwayLosesAndDuplicatesNothing) {
  startBoth();
  // Each import is one change set, so the outbox goes out in several batches.
  constexpr int kFiles = 8, kRows = 2500;
  for (int f = 0; f < kFiles; ++f) {
    const auto file = a.path() / ("import" + std::to_string(f) + ".csv");
    std::ofstream out(file);
    out << "Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring\n";
    // The days run from 01 to 28 and start over. Row 8 gives 09 with the added zero, row 9 gives
    // 10 without it.
    for (int r = 0; r < kRows; ++r)
      out << "2026/01/" << (r % 28 < 9 ? "0" : "") << (1 + r % 28) << ",💵,Cash,🛒,Groceries,n" << f << "-" << r
          << ",1,USD,expense,\n";
    // Closing writes out what is still buffered, before another process reads the file.
    out.close();
    ASSERT_EQ(run(a, {"import", file.string()}).exitCode, 0);
  }
  auto outbox = [&] { return json::parse(run(a, {"sync", "status"}).out)["outbox"].get<int>(); };
  const int waiting = outbox();
  // There is more than one change per row in total, as the account's balance changes are queued
  // too.
  ASSERT_GT(waiting, kFiles * kRows);

  // Starts a sync and kills it as soon as `midway` holds. It returns false when the process ends
  // by itself first, in which case the test has not covered an interruption.
  auto killWhen = [&](const test::TempDir& device, const std::function<bool()>& midway) {
    const pid_t pid = spawnOn(device.path(), {"sync"}, env);
    int status = 0;
    bool killed = false;
    // With `WNOHANG` the result is 0 while the process is still running. Any other value means
    // that it has ended and has been collected here.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (midway()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        // The process may finish between the check and the signal; only a death by signal counts
        // as killed.
        killed = WIFSIGNALED(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return killed;
  };
  // Sending: once the first batch has left the outbox.
  ASSERT_TRUE(killWhen(a, [&] { return outbox() < waiting; })) << "the round ended before it could be killed";
  EXPECT_GT(outbox(), 0) << "killed with batches still to send";
  // Taking in: once the store's write-ahead log grows with the records.
  const auto wal = b.path() / "store.sqlite-wal";
  // A missing log counts as size 0, so growth can be measured from there.
  const auto walSize = [&] { return std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0; };
  const auto before = walSize();
  // A finishes its interrupted work first, so that B has the full amount to take in.
  sync(a);
  // `1 << 20` is 1 MiB of growth, so records are already being written when the signal comes.
  EXPECT_TRUE(killWhen(b, [&] { return walSize() > before + (1 << 20); }))
      << "the round ended before it could be killed";

  settle();
  // Gives B a last round after A's, as `settle` ends with A.
  sync(b);
  EXPECT_EQ(count(a, "entries"), static_cast<std::size_t>(kFiles * kRows));
  // Each row has the amount 1, so 20000 rows make -20000; a row lost or booked twice would show
  // here and in the count.
  EXPECT_EQ(balance(b, "Cash"), -kFiles * kRows);
  expectAgreement();
}

}  // namespace
}  // namespace brellow
