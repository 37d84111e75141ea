/*
 * Exercises the settings area of the web app in-process: the feedback mail link, the page's rows
 * and switches, erase and reset, export, import and the choice of language. The fixture seeds a
 * store, pins the clock and starts the app; tests then send requests with handle() and look at the
 * answer, the preferences or the store. Import work is queued, so its result shows after
 * runtime.runUntilIdle(). Values in settings are set before start().
 */
#include <gtest/gtest.h>

#include "exchange/csv_format.h"
#include "exchange/export_manager.h"
#include "platform/locale.h"
#include "records/sample_data.h"
#include "screens/feedback_mail.h"
#include "screens/import_screen.h"
#include "screens/language_settings.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

using test::has;
using namespace std::chrono_literals;

// Names are matched with exact case and the first match wins. A missing header gives an empty
// string, so comparing with an expected value also proves the header is there.
std::string header(const WebResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

TEST(FeedbackMail, SystemLineFromTheUserAgent) {
  // Version underscores become dots, as in 17_4_1 to 17.4.1. The hint, stripped of its quotes,
  // names the system when the user agent does not. A hint with a line break is dropped for
  // Unknown, so it cannot add lines to the mail.
  struct Case {
    const char* userAgent;
    const char* hint;
    const char* line;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_4_1 like Mac OS X) AppleWebKit/605.1.15", "", "iOS: 17.4.1"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", "\"Android\"", "Android: 14"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36", "", "macOS: 10.15.7"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "", "Windows: 10.0"},
      {"Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/120.0", "\"Linux\"", "Linux"},
      {"curl/8.0", "\"Fuchsia\"", "Fuchsia"},
      {"", "", "Unknown"},
      {"", "\"bad\nline\"", "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(systemLine(c.userAgent, c.hint), c.line) << c.userAgent;
}

TEST(FeedbackMail, MailtoCarriesTheEncodedSubjectAndBody) {
  Settings settings;
  // An address that is unset and one that is empty both give no link.
  EXPECT_EQ(feedbackMailto(settings, "iOS: 17.4", {"1.2", "7"}), "");
  settings.supportEmail = "";
  EXPECT_EQ(feedbackMailto(settings, "iOS: 17.4", {"1.2", "7"}), "");

  settings.supportEmail = "help+brellow@example.org";
  // Each line break of the body becomes %0D%0A and each space %20, since a plus sign would be read
  // literally in a mailto link. Version "1.2" and "7" are shown as 1.2 (7).
  EXPECT_EQ(feedbackMailto(settings, "iOS: 17.4", {"1.2", "7"}),
            "mailto:help+brellow@example.org?subject=Brellow%20app%20feedback"
            "&body=%0D%0A%0D%0A---------------------------%0D%0AApp%20version%3A%201.2%20%287%29%0D%0AiOS%3A%2017.4");
  EXPECT_EQ(feedbackMailBody({}, "Linux"), "\n\n---------------------------\nApp version: Unknown (Unknown)\nLinux");
  // Nothing in the address can end it early or add fields.
  settings.supportEmail = "a@b.org?cc=x@y.org&body=hi";
  // rfind from position 0 compared with 0 means "starts with". The ?, = and & of the address come
  // out as %3F, %3D and %26, so the first real ? is the one before subject.
  EXPECT_EQ(feedbackMailto(settings, "Linux", {}).rfind("mailto:a@b.org%3Fcc%3Dx@y.org%26body%3Dhi?subject=", 0), 0u);
}

// The web app in-process, seeded, with one expense of 12 dollars on 28 May 2026.
class SettingsScreenTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  // This second is 28 May 2026, 20:26:40 UTC; the export's file name depends on it.
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};

  // The order matters: seeding supplies the currency that the entry needs, and the entry is saved
  // before the app starts on the same store. The WebHarness:: prefix is required because this
  // start() hides the inherited one.
  void start() {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    Category* home = make.addCategory("Snacks", "expense", {.icon = "🍪"});
    make.addEntry(12, clock.now(), {.category = home, .currency = mainCurrencyOf()});
    ctx.save();
    userAgent = "Mozilla/5.0 (X11; Linux x86_64)";
    WebHarness::start(*store, prefStore, "/");
    runtime.runUntilIdle();
  }
  // Gives null when no currency is marked current.
  Currency* mainCurrencyOf() {
    for (Currency* c : ctx.fetch<Currency>())
      if (c->isCurrent()) return c;
    return nullptr;
  }

  // A new context sees what was saved, not what is pending in ctx, so the count proves that a
  // change reached the store.
  std::size_t storedEntries() { return store->newContext()->fetchCount<Entry>(); }
};

TEST_F(SettingsScreenTest, TheFourSectionsInOrderWithTheirRowsAndLinks) {
  settings.supportEmail = "help@example.org";
  settings.privacyPolicyUrl = "https://example.org/privacy?a=1&b=2";
  start();
  EXPECT_TRUE(has(handle("GET", "/").body, "href=\"/settings\" role=\"menuitem\""));
  WebResponse page = handle("GET", "/settings");
  ASSERT_EQ(page.status, 200);
  const std::string& b = page.body;
  // Each search begins where the previous label was found, so a label out of order fails as if it
  // were missing.
  std::size_t at = 0;
  for (const char* part :
       {"Configuration", "Currency", "USD", "Display Coins", "Categories", "Use Accounts", "href=\"/accounts\"",
        "Export", "Import", "Quick links", "href=\"/settings/language\"", "Privacy Policy", "App info",
        "Contact Developer", "App Version", "Danger zone", "Erase All Transactions", "Reset All Settings"}) {
    const auto found = b.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found;
  }
  // Inside an HTML attribute the link's own & must be written as &amp;.
  EXPECT_TRUE(has(b, "href=\"mailto:help@example.org?subject=Brellow%20app%20feedback&amp;body="));
  EXPECT_TRUE(has(b, "href=\"https://example.org/privacy?a=1&amp;b=2\""));
  // Not configured: not offered.
  EXPECT_FALSE(has(b, "Rate the App"));
  EXPECT_FALSE(has(b, "Terms of Use"));
  EXPECT_FALSE(has(b, ">Developer<"));
  EXPECT_TRUE(has(b, "Are you sure you want to erase all transactions and reset categories &amp; accounts?"));
  EXPECT_FALSE(app->sessions().model(*app->sessions().find(session, clock.now())).showFAB());
}

TEST_F(SettingsScreenTest, WithoutASupportAddressTheDeveloperPageIsOffered) {
  settings.developerPageUrl = "https://example.org/dev";
  start();
  const std::string b = handle("GET", "/settings").body;
  EXPECT_FALSE(has(b, "mailto:"));
  EXPECT_TRUE(has(b, "href=\"https://example.org/dev\""));
  EXPECT_TRUE(has(b, ">Developer<"));
}

TEST_F(SettingsScreenTest, SwitchesWriteTheirPreferenceAndTheAccountsRowFollows) {
  start();
  // A GET must not flip a switch, or merely following a link would change a preference.
  EXPECT_EQ(handle("GET", "/settings/display-coins").status, 405);
  // A browser sends no field for an unchecked box, so a post without "on" means off.
  WebResponse off = handle("POST", "/settings/display-coins");
  EXPECT_FALSE(prefs.displayCoinsForScreens());
  EXPECT_FALSE(has(off.body, "value=\"true\" checked hx-post=\"/settings/display-coins\""));
  handle("POST", "/settings/display-coins", {{"on", "true"}});
  EXPECT_TRUE(prefs.displayCoinsForScreens());

  WebResponse noAccounts = handle("POST", "/settings/use-accounts");
  EXPECT_FALSE(prefs.useAccounts());
  // The row goes in the same answer that carries the switch, without a reload of the page.
  EXPECT_FALSE(has(noAccounts.body, "href=\"/accounts\""));
  WebResponse accounts = handle("POST", "/settings/use-accounts", {{"on", "true"}});
  EXPECT_TRUE(prefs.useAccounts());
  EXPECT_TRUE(has(accounts.body, "href=\"/accounts\""));
}

TEST_F(SettingsScreenTest, EraseAndResetAreConfirmedPosts) {
  start();
  EXPECT_EQ(handle("GET", "/settings/erase").status, 405);
  // The refused GET must have left the one entry in place.
  EXPECT_EQ(storedEntries(), 1u);
  EXPECT_EQ(handle("POST", "/settings/erase").status, 200);
  EXPECT_EQ(storedEntries(), 0u);
  // Gives the reset something of the user's to remove; it has to be saved for the app to see it.
  test::RecordMaker(ctx).addAccount("Mine", nullptr, 5);
  ctx.save();
  EXPECT_EQ(handle("POST", "/settings/reset").status, 200);
  auto after = store->newContext();
  for (Account* a : after->fetch<Account>()) EXPECT_NE(a->name(), "Mine");
}

TEST_F(SettingsScreenTest, ExportDownloadsTheFileOfTheStore) {
  start();
  WebResponse r = handle("GET", "/export");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/csv; charset=utf-8");
  EXPECT_EQ(header(r, "Content-Disposition"), "attachment; filename=\"brellow_28-05-2026.csv\"");
  // The download must equal what the exporter writes for the same store, byte for byte.
  EXPECT_EQ(r.body, ExportManager::contextCsvText(*store->newContext()));
  EXPECT_TRUE(r.body.starts_with(kCsvHeader));

  WebResponse t = handle("GET", "/import/template");
  EXPECT_EQ(header(t, "Content-Disposition"), "attachment; filename=\"brellow-template.csv\"");
  EXPECT_TRUE(t.body.starts_with(kCsvHeader));
}

TEST_F(SettingsScreenTest, ImportReadsInTheBackgroundShowsTheCountsAndSavesOnRequest) {
  start();
  // The middle row has no valid date and is left out, so two transactions remain. Both use Vault,
  // hence one new account. Snacks already exists from start(), which leaves Presents as the one
  // new category.
  std::string file(kCsvHeader);
  file += "\n2026/05/01,🏦,Vault,,Snacks,,5.5,USD,expense,";
  file += "\nnot a day,🏦,Vault,,Snacks,,1,USD,expense,";
  file += "\n2026/05/02,🏦,Vault,🎁,Presents,,7,USD,expense,";

  // Nothing to post to before the sheet is open.
  EXPECT_EQ(header(handle("POST", "/import/file", {}, file), "HX-Redirect"), "/import");
  WebResponse sheet = handle("GET", "/import");
  ASSERT_EQ(sheet.status, 200);
  EXPECT_TRUE(has(sheet.body, "id=\"import-sheet\""));
  EXPECT_TRUE(has(sheet.body, "Import data"));

  WebResponse reading = handle("POST", "/import/file", {}, file);
  EXPECT_TRUE(has(reading.body, "role=\"progressbar\""));
  EXPECT_TRUE(has(reading.body, "hx-get=\"/import/status\""));
  // The answer above shows progress only; the file is read when the queued work runs here.
  runtime.runUntilIdle();
  WebResponse counts = handle("GET", "/import/status");
  EXPECT_TRUE(has(counts.body, "File Contains"));
  for (const char* row : {"New Accounts</span><span class=\"settings-value settings-number\">1",
                          "New Transactions</span><span class=\"settings-value settings-number\">2",
                          "New Categories</span><span class=\"settings-value settings-number\">1"})
    EXPECT_TRUE(has(counts.body, row)) << counts.body;
  // The finished sheet no longer asks for its status, which ends the polling.
  EXPECT_FALSE(has(counts.body, "/import/status"));
  // Reading alone must not write: the store still holds just the entry from start().
  EXPECT_EQ(storedEntries(), 1u);

  handle("POST", "/import/save");
  // Saving is queued as well, so the count stays at 1 until the work runs and then becomes 1 + 2 =
  // 3.
  EXPECT_EQ(storedEntries(), 1u);
  runtime.runUntilIdle();
  EXPECT_EQ(storedEntries(), 3u);
  WebResponse closed = handle("GET", "/import/status");
  EXPECT_EQ(header(closed, "HX-Redirect"), "/settings");
  EXPECT_FALSE(app->sessions().model(*app->sessions().find(session, clock.now())).sheet().has_value());
}

// A read file can hold tens of megabytes: it goes when its sheet is left alone for a while, and
// only a few are kept at once, the least recently touched going first.
TEST_F(SettingsScreenTest, ReadFilesAreLetGoWhenLeftAloneAndOnlyAFewAreKept) {
  start();
  std::string file(kCsvHeader);
  file += "\n2026/05/01,🏦,Vault,,Snacks,,5.5,USD,expense,";
  auto openAndRead = [&] {
    handle("GET", "/import");
    handle("POST", "/import/file", {}, file);
    runtime.runUntilIdle();
  };
  // Asking for the status also counts as a touch and restarts the idle time.
  auto holdsTheFile = [&] { return has(handle("GET", "/import/status").body, "File Contains"); };
  openAndRead();
  // One second short of the limit the sheet must survive the sweep. The check then touches it, and
  // exactly kSheetIdle later it is dropped, so the limit itself already counts as idle.
  clock.set(clock.now() + ImportScreen::kSheetIdle - 1s);
  app->sweep();
  EXPECT_TRUE(holdsTheFile());  // and touched again
  clock.set(clock.now() + ImportScreen::kSheetIdle);
  app->sweep();
  EXPECT_EQ(header(handle("GET", "/import/status"), "HX-Redirect"), "/settings");

  std::vector<std::string> browsers;
  // The <= makes one browser more than may be kept, so exactly one file has to go.
  for (std::size_t i = 0; i <= ImportScreen::kMaxReadSheets; ++i) {
    // Without a session the next request is treated as a new browser and gets a cookie of its own.
    session.clear();
    const WebResponse first = handle("GET", "/");
    // Skips the 16 characters before the id and takes its 64. If no cookie was set, header()
    // returns an empty string and substr throws, failing the test.
    session = header(first, "Set-Cookie").substr(16, 64);
    openAndRead();
    browsers.push_back(session);
    // Spacing the browsers a second apart gives a clear order of last touch.
    clock.set(clock.now() + 1s);
  }
  session = browsers.front();
  EXPECT_EQ(header(handle("GET", "/import/status"), "HX-Redirect"), "/settings");
  for (std::size_t i = 1; i < browsers.size(); ++i) {
    session = browsers[i];
    EXPECT_TRUE(holdsTheFile()) << i;
  }
}

TEST_F(SettingsScreenTest, AFileThatIsNotATemplateShowsTheErrorScreen) {
  start();
  handle("GET", "/import");
  handle("POST", "/import/file", {}, "Date,Amount\n2026/05/01,3");
  runtime.runUntilIdle();
  WebResponse r = handle("GET", "/import/status");
  EXPECT_TRUE(has(r.body, "Failed File Reading"));
  EXPECT_TRUE(has(r.body, "The file doesn’t match the Brellow template."));
  EXPECT_FALSE(has(r.body, "columns"));  // the reader's own words stay in the log
  // Going back from the error returns to the first step, so another file can be tried.
  EXPECT_TRUE(has(handle("POST", "/import/back").body, "Import data"));
}

TEST_F(SettingsScreenTest, ChoosingALanguageFormatsMoneyAtOnceAndIsKept) {
  start();
  // The locale calls take no app or session, so the setting is process-wide. Starting from en_US
  // in UTC makes the expected $1,234.56 independent of the machine.
  LocaleScope restore("en_US", "UTC");
  EXPECT_TRUE(has(handle("GET", "/settings/language").body, "$1,234.56"));
  EXPECT_EQ(handle("POST", "/settings/language", {{"locale", "xx_nowhere"}, {"zone", "UTC"}}).status, 400);
  // A refused choice must leave the current locale as it was.
  EXPECT_EQ(currentLocaleId(), "en_US");
  WebResponse german = handle("POST", "/settings/language", {{"locale", "de_DE"}, {"zone", "Europe/Berlin"}});
  ASSERT_EQ(german.status, 200);
  // German swaps the two separators and puts the sign last, after a no-break space.
  EXPECT_TRUE(has(german.body, "1.234,56\u00a0$")) << german.body;
  EXPECT_EQ(prefStore.string(kLocaleKey), "de_DE");
  EXPECT_EQ(prefStore.string(kTimeZoneKey), "Europe/Berlin");

  // Plays a restart: the locale is set back, then read from the preferences. With these flags the
  // stored de_DE is applied, while the zone stays UTC although Europe/Berlin is stored.
  setupLocale("en_US", "UTC");
  applyStoredLanguage(prefStore, false, true);
  EXPECT_EQ(currentLocaleId(), "de_DE");
  EXPECT_EQ(currentTimeZoneId(), "UTC");
}

}  // namespace
}  // namespace brellow::web
