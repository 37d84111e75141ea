#include "device/device_web.h"

#include <gtest/gtest.h>

#include "platform/locale.h"
#include "records/queries.h"
#include "support/temp_dir.h"

namespace brellow::device {
namespace {

const std::filesystem::path kTemplates = std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates";

web::WebRequest pageLoad(std::string path) {
  web::WebRequest r;
  r.path = std::move(path);
  r.fetch = {"same-origin", "navigate", "document"};
  return r;
}

web::WebRequest post(std::string path, std::map<std::string, std::string> params) {
  web::WebRequest r;
  r.method = "POST";
  r.path = std::move(path);
  r.params = std::move(params);
  r.htmx = true;
  r.fetch = {"same-origin", "cors", "empty"};
  return r;
}

std::optional<std::string> header(const web::WebResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return std::nullopt;
}

// The device's pages come from the same routes as the server's, for one browser whose session
// the device keeps: the onboarding, then the balance screen with what was saved; no cookie is
// handed to the page.
TEST(DeviceWebTest, TheScreensAnswerAsTheServersDoWithOneSessionKept) {
  LocaleScope scope("en_US", "UTC");
  test::TempDir dir;
  DeviceApp app(dir.path(), "en_US", "UTC");
  std::vector<std::pair<std::uint64_t, std::string>> sent;
  DeviceWeb screens(app, web::Templates::load(kTemplates),
                    [&](std::uint64_t stream, const std::string& text) { sent.emplace_back(stream, text); });

  web::WebResponse first = screens.answer(pageLoad("/"));
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("id=\"onboarding\""), std::string::npos);
  EXPECT_FALSE(header(first, "Set-Cookie"));

  // Not a page load: without the kept session this would be refused (401).
  web::WebResponse chosen = screens.answer(post("/onboarding/layout", {{"layout", "1"}}));
  EXPECT_EQ(chosen.status, 200);
  web::WebResponse started = screens.answer(post("/onboarding/start", {}));
  EXPECT_EQ(started.status, 303);
  EXPECT_EQ(header(started, "Location").value_or(""), "/");
  EXPECT_TRUE(app.isOnboarded());

  const DeviceWeb::Opened stream = screens.openStream(pageLoad("/events"));
  ASSERT_NE(stream.stream, 0u);
  const std::string id = app.addEntry(EntryType::expense, "12.5");
  // A save elsewhere on the device reaches the page as a change, as another process's would.
  screens.storeChanged();
  app.runtime().runUntilIdle();
  web::WebResponse balance = screens.answer(pageLoad("/"));
  EXPECT_EQ(balance.status, 200);
  EXPECT_NE(balance.body.find("$12.50"), std::string::npos);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().first, stream.stream);
  EXPECT_NE(sent.back().second.find("event: changed"), std::string::npos);

  screens.closeStream(stream.stream);
  const std::size_t before = sent.size();
  screens.storeChanged();
  app.runtime().runUntilIdle();
  EXPECT_EQ(sent.size(), before);  // a closed stream hears nothing more
}

}  // namespace
}  // namespace brellow::device
