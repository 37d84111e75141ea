#include "core/view_state_start.h"

#include <gtest/gtest.h>

#include <map>

#include "assembly/app_assembly.h"
#include "assembly/state_api.h"
#include "platform/manual_runtime.h"
#include "records/sample_data.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

// The data repairs and the catch-up give records random ids: each id is replaced by the order
// in which it first appears.
void numberIds(Json& json, std::map<std::string, int>& seen) {
  if (json.is_object()) {
    for (auto& [key, value] : json.items()) {
      if (key == "id" && value.is_string())
        value = seen.emplace(value.get<std::string>(), static_cast<int>(seen.size())).first->second;
      else
        numberIds(value, seen);
    }
  } else if (json.is_array()) {
    for (auto& item : json) numberIds(item, seen);
  }
}

std::string stateText(AppViewModel& vm, const std::string& name) {
  Json json = *viewStateJson(vm, name);
  std::map<std::string, int> seen;
  numberIds(json, seen);
  return json.dump(1);
}

// Two copies of one data folder: the full start sequence runs on one, the cut-down start on
// the other, and each state must read the same.
class ViewStateStartTest : public ::testing::TestWithParam<bool> {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  test::CapturedLog log;
  test::TempDir full, cut;

  void SetUp() override {
    {
      auto store = openStore(full / "store.sqlite");
      SampleData::seed(*store, "USD");
      Context& ctx = store->mainContext();
      test::RecordMaker make(ctx);
      auto* wallet = make.addAccount("Wallet", nullptr, 50);
      auto* food = make.addCategory("Food");
      auto* pay = make.addCategory("Pay", "income");
      make.addEntry(-12.5, dateFromSeconds(1'779'900'000), {.category = food, .account = wallet, .note = "lunch"});
      make.addEntry(900, dateFromSeconds(1'777'000'000), {.category = pay, .account = wallet});
      // Weekly since four weeks ago: the catch-up adds copies at the start.
      make.addEntry(-30, dateFromSeconds(1'777'500'000), {.category = food, .account = wallet, .recurring = "weekly"});
      ctx.save();
    }
    std::filesystem::copy(full.path(), cut.path(), std::filesystem::copy_options::recursive);
  }

  struct Started {
    std::unique_ptr<Container> store;
    Preferences prefStore;
    ManualRuntime runtime;
    std::unique_ptr<AppViewModel> vm;
    Started(const test::TempDir& dir, bool useAccounts)
        : store(openStore(dir / "store.sqlite")), prefStore(dir / "preferences.json") {
      AppPreferences(prefStore).setUseAccounts(useAccounts);
      vm = makeAppViewModel(*store, prefStore, runtime, Settings{});
    }
  };
};

TEST_P(ViewStateStartTest, EachStateReadsAsAfterTheFullStart) {
  for (const std::string& name : viewStateNames()) {
    SCOPED_TRACE(name);
    Started a(full, GetParam()), b(cut, GetParam());
    runStartSequence(*a.vm, nullptr);
    a.runtime.runUntilIdle();
    startForViewState(*b.vm, name);
    b.runtime.runUntilIdle();
    EXPECT_EQ(stateText(*b.vm, name), stateText(*a.vm, name));
  }
}

INSTANTIATE_TEST_SUITE_P(UseAccounts, ViewStateStartTest, ::testing::Bool());

}  // namespace
}  // namespace brellow
