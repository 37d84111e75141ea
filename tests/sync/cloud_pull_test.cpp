// Taking in the cloud's rows: what this device has not sent yet stays, and nothing echoes back.
#include "sync/cloud_pull.h"

#include <gtest/gtest.h>

#include "support/record_maker.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

class CloudPullTest : public ::testing::Test, protected test::StoreSetup {
 protected:
  // Fills the values in the order of the schema's fields, which lets the tests overwrite one by
  // its Account::F index. The row starts out as not deleted.
  CloudRow rowOf(const Record& r) {
    CloudRow row{r.recordType(), r.storeKey(), false, {}};
    for (const auto& f : store->schema(r.recordType()).fields) row.values.push_back(f.stored(r));
    return row;
  }
};

TEST_F(CloudPullTest, UnsentChangesStayAndABalanceIsTheCloudsPlusWhatWaitsToBeSent) {
  test::RecordMaker make(ctx);
  auto* cash = make.addAccount("Cash");
  ctx.save();
  store->enableOutbox();
  // Empties the outbox, as if the account had been sent. The changes made next are then the ones
  // still waiting, and the size of 1 expected below relies on that.
  store->removeFromOutbox(store->outbox(10).back().seq);
  cash->setBalance(-5);
  cash->setName("Pocket");
  ctx.save();

  // Copied from the changed account, so the row holds "Pocket" and -5 until the next lines put the
  // cloud's values in.
  CloudRow cloud = rowOf(*cash);
  cloud.values[Account::F::name] = "Wallet";
  cloud.values[Account::F::balance] = 100.0;
  cloud.values[Account::F::icon] = "💰";
  int imports = 0;
  EXPECT_EQ(applyCloudRows(*store, {cloud}, {}, [&] { ++imports; }).changed, 1u);
  EXPECT_EQ(imports, 1);

  // A context of its own, so the checks do not read the object the test changed through ctx.
  auto check = store->newContext();
  auto* stored = static_cast<Account*>(check->object(RecordType::account, cash->storeKey()));
  EXPECT_EQ(stored->name(), "Pocket") << "a change not yet sent is kept";
  EXPECT_EQ(stored->icon(), "💰");
  // The cloud's 100 plus the unsent change of -5 (from 0 to -5) gives 95.
  EXPECT_EQ(stored->balance(), 95);
  EXPECT_EQ(store->outboxSize(), 1u) << "nothing taken in goes back out";

  // The same rows again change nothing and announce nothing.
  EXPECT_EQ(applyCloudRows(*store, {cloud}, {}, [&] { ++imports; }).changed, 0u);
  EXPECT_EQ(imports, 1);

  // A deletion in the cloud wins even though the local name and balance changes are still unsent.
  cloud.deleted = true;
  EXPECT_EQ(applyCloudRows(*store, {cloud}, {}, nullptr).changed, 1u);
  auto after = store->newContext();
  EXPECT_EQ(after->object(RecordType::account, cash->storeKey()), nullptr);
}

TEST_F(CloudPullTest, ABalanceIsStoredExactlyAsTheCloudHoldsIt) {
  test::RecordMaker make(ctx);
  auto* cash = make.addAccount("Cash", nullptr, 1000.01);
  ctx.save();
  store->enableOutbox();
  // With nothing waiting to be sent, the stored balance has to equal the cloud's.
  store->removeFromOutbox(store->outbox(10).back().seq);
  // Added to 1000.01 as a difference, 0.03 - 1000.01 gives back 0.029999999999972715.
  CloudRow cloud = rowOf(*cash);
  cloud.values[Account::F::balance] = 0.03;
  applyCloudRows(*store, {cloud}, {}, nullptr);
  auto check = store->newContext();
  // Compared exactly on purpose: a tolerance such as 1e-6 would accept the rounded result too.
  EXPECT_EQ(static_cast<Account*>(check->object(RecordType::account, cash->storeKey()))->balance(), 0.03);
}

}  // namespace
}  // namespace brellow
