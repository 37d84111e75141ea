/*
 * Checks when a first start seeds the store: it does if the cloud query finds nothing or throws,
 * and does not if it finds records. A fake cloud gives one answer per case, and each case opens
 * its own store, so nothing seeded carries over.
 */
#include "screens/first_start.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

class AnsweringCloud final : public CloudDatabase {
 public:
  enum class Answer { empty, hasData, fails };
  explicit AnsweringCloud(Answer answer) : answer_(answer) {}
  std::size_t queryRecords(std::string_view, std::size_t limit) override {
    if (answer_ == Answer::fails) throw CloudError("The Internet connection appears to be offline.");
    // Echoing the limit makes any nonzero limit read as data being present.
    return answer_ == Answer::hasData ? limit : 0;
  }

 private:
  Answer answer_;
};

TEST(FirstStartTest, SeedsUnlessTheCloudHoldsData) {
  struct Case {
    AnsweringCloud::Answer answer;
    bool seeds;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {AnsweringCloud::Answer::empty, true, {}},
      {AnsweringCloud::Answer::hasData, false, {}},
      {AnsweringCloud::Answer::fails,
       true,
       {"Error fetching Cloud records: The Internet connection appears to be offline."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    test::TempDir dir;
    auto store = openStore(dir / "store.sqlite");
    std::vector<std::string> logs;
    setLogSink([&](const std::string& line) { logs.push_back(line); });
    AnsweringCloud cloud(c.answer);
    EXPECT_EQ(seedUnlessInCloud(*store, cloud, "EUR"), c.seeds);
    // The sink holds a reference to this pass's logs, so it is replaced before that vector goes
    // away.
    setLogSink({});
    EXPECT_EQ(logs, c.logs);
    auto ctx = store->newContext();
    EXPECT_EQ(fetchCategories(*ctx).empty(), !c.seeds);
    Currency* main = fetchMainCurrency(*ctx);
    // Without seeding there is no main currency, and null compares as an empty code.
    EXPECT_EQ(main ? main->code() : "", c.seeds ? "EUR" : "");
  }
}

}  // namespace
}  // namespace brellow
