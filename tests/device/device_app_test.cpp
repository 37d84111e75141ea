/*
 * Opens a DeviceApp on a temporary folder, seeds it with firstStart and books entries through
 * addEntry. The results are read back both from the view state and through contexts of the app's
 * own store. Together the tests require that seeding and entries outlive the object that made
 * them, that a refused amount leaves no entry, and that an unusable store makes the constructor
 * throw.
 */
#include "device/device_app.h"

#include <gtest/gtest.h>

#include "platform/locale.h"
#include "records/queries.h"
#include "support/temp_dir.h"

namespace brellow::device {
namespace {

// The balance feed's rows, wherever the state nests them: the test looks for the entry's id.
bool mentions(const nlohmann::ordered_json& json, const std::string& text) {
  return json.dump().find(text) != std::string::npos;
}

TEST(DeviceAppTest, FirstStartSeedsOnceAndAnEntryStaysAfterReopening) {
  LocaleScope scope("en_US", "UTC");
  test::TempDir dir;
  std::string id;
  {
    // The inner block destroys this app before the folder is opened again, so the second one can
    // only know what was stored.
    DeviceApp app(dir.path(), "en_US", "UTC");
    EXPECT_FALSE(app.isOnboarded());
    EXPECT_TRUE(app.firstStart(true));
    EXPECT_TRUE(app.isOnboarded());
    id = app.addEntry(EntryType::expense, "12.5");
    EXPECT_TRUE(mentions(app.viewState("balance"), id));
  }
  DeviceApp again(dir.path(), "en_US", "UTC");
  EXPECT_TRUE(again.isOnboarded());
  auto ctx = again.store().newContext();
  const std::size_t categories = fetchCategories(*ctx).size();
  again.firstStart(true);
  EXPECT_EQ(fetchCategories(*ctx).size(), categories);  // nothing seeded twice
  EXPECT_TRUE(mentions(again.viewState("balance"), id));
  const auto entries = fetchEntriesNewestFirst(*ctx);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->id().toString(), id);
  EXPECT_DOUBLE_EQ(entries[0]->amount(), 12.5);
}

TEST(DeviceAppTest, RefusedEntriesSaveNothing) {
  LocaleScope scope("en_US", "UTC");
  test::TempDir dir;
  DeviceApp app(dir.path(), "en_US", "UTC");
  app.firstStart(true);
  for (const char* amount : {"0", "", "12.345", "abc"}) {
    SCOPED_TRACE(amount);
    EXPECT_THROW(app.addEntry(EntryType::expense, amount), DeviceError);
  }
  auto ctx = app.store().newContext();
  EXPECT_TRUE(fetchEntriesNewestFirst(*ctx).empty());
}

TEST(DeviceAppTest, AStoreThatCannotBeOpenedIsAnError) {
  test::TempDir dir;
  // A directory standing where the store's file belongs cannot be opened as a database.
  std::filesystem::create_directory(dir / "store.sqlite");
  EXPECT_THROW(DeviceApp(dir.path(), "en_US", "UTC"), DeviceError);
}

}  // namespace
}  // namespace brellow::device
