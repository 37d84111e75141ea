#include "platform/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SettingsTest : public ::testing::Test {
 protected:
  void writeConfig(std::string_view text) { std::ofstream(scratch.path() / "config.json") << text; }

  test::TempDir scratch;
  // Tests start from a clean environment whatever the machine has set.
  test::ScopedEnv noUrl{"BRELLOW_RATES_URL", std::nullopt};
  test::ScopedEnv noAppId{"BRELLOW_RATES_APP_ID", std::nullopt};
  test::ScopedEnv noReference{"BRELLOW_ECB_RATES_URL", std::nullopt};
  test::ScopedEnv noCloud{"BRELLOW_CLOUD_URL", std::nullopt};
};

TEST_F(SettingsTest, MissingFileMeansDefaults) {
  Settings s = loadSettings(scratch.path());
  EXPECT_EQ(s.ratesUrl, "https://openexchangerates.org");
  EXPECT_TRUE(s.ratesAppId.empty());
  EXPECT_EQ(s.ecbRatesUrl, "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml");
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(s.supportEmail, std::nullopt);
  EXPECT_EQ(s.privacyPolicyUrl, std::nullopt);
}

TEST_F(SettingsTest, FileValuesReplaceDefaults) {
  writeConfig(R"({
    "ratesUrl": "http://localhost:9000/",
    "ratesAppId": "0123456789abcdef0123456789abcdef",
    "supportEmail": "help@example.org",
    "developerPageUrl": "https://example.org",
    "storePageUrl": null,
    "privacyPolicyUrl": "https://example.org/privacy",
    "termsOfUseUrl": "",
    "host": "0.0.0.0",
    "port": 9090,
    "publicHosts": ["money.example.org"]
  })");
  Settings s = loadSettings(scratch.path());
  EXPECT_EQ(s.ratesUrl, "http://localhost:9000");  // no trailing slash to double up with the path
  EXPECT_EQ(s.ratesAppId.reveal(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.supportEmail, "help@example.org");
  EXPECT_EQ(s.developerPageUrl, "https://example.org");
  EXPECT_EQ(s.storePageUrl, std::nullopt);
  EXPECT_EQ(s.privacyPolicyUrl, "https://example.org/privacy");
  EXPECT_EQ(s.termsOfUseUrl, std::nullopt);
  EXPECT_EQ(s.host, "0.0.0.0");
  EXPECT_EQ(s.port, 9090);
  EXPECT_EQ(s.publicHosts, std::vector<std::string>{"money.example.org"});
}

TEST_F(SettingsTest, MalformedFilesAreClearErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "not valid JSON"},
      {"{\"port\": 80,}", "not valid JSON"},
      {"[]", "must hold a JSON object"},
      {R"({"hots": "x"})", "\"hots\" is not a known setting"},
      {R"({"port": "8080"})", "\"port\" must be a whole number from 1 to 65535"},
      {R"({"port": 0})", "\"port\" must be a whole number"},
      {R"({"port": 65536})", "\"port\" must be a whole number"},
      {R"({"port": 80.5})", "\"port\" must be a whole number"},
      {R"({"host": ""})", "\"host\" must be a non-empty text"},
      {R"({"ratesUrl": "openexchangerates.org"})", "\"ratesUrl\" must start with https://"},
      {R"({"privacyPolicyUrl": "ftp://x"})", "\"privacyPolicyUrl\" must start with https://"},
      {R"({"ecbRatesUrl": "www.ecb.europa.eu"})", "\"ecbRatesUrl\" must start with https://"},
      {R"({"ratesAppId": 42})", "\"ratesAppId\" must be a text or null"},
      {R"({"publicHosts": "a.example"})", "\"publicHosts\" must be a list of non-empty texts"},
      {R"({"publicHosts": ["a.example", ""]})", "\"publicHosts\" must be a list of non-empty texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeConfig(c.text);
    try {
      loadSettings(scratch.path());
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr("config.json"));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST_F(SettingsTest, TextThatIsNotUtf8IsAClearError) {
  writeConfig("{\"supportEmail\": \"caf\xE9@example.org\"}");
  try {
    loadSettings(scratch.path());
    ADD_FAILURE() << "accepted";
  } catch (const SettingsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("config.json: not valid UTF-8"));
  }
  writeConfig("{}");
  for (const char* name : {"BRELLOW_RATES_URL", "BRELLOW_RATES_APP_ID"}) {
    test::ScopedEnv bad(name, std::string("https://caf\xE9.example"));
    try {
      loadSettings(scratch.path());
      ADD_FAILURE() << name << " accepted";
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string(name) + " is not valid UTF-8"));
    }
  }
}

TEST_F(SettingsTest, EnvironmentOverridesTheFile) {
  writeConfig(R"({"ratesUrl": "https://file.example", "ratesAppId": "from-file"})");
  {
    test::ScopedEnv url("BRELLOW_RATES_URL", "https://env.example/");
    test::ScopedEnv appId("BRELLOW_RATES_APP_ID", "from-env");
    Settings s = loadSettings(scratch.path());
    EXPECT_EQ(s.ratesUrl, "https://env.example");
    EXPECT_EQ(s.ratesAppId.reveal(), "from-env");
  }
  {
    test::ScopedEnv url("BRELLOW_RATES_URL", "");
    test::ScopedEnv appId("BRELLOW_RATES_APP_ID", "");
    Settings s = loadSettings(scratch.path());
    EXPECT_EQ(s.ratesUrl, "https://file.example");
    EXPECT_EQ(s.ratesAppId.reveal(), "from-file");
  }
  {
    test::ScopedEnv url("BRELLOW_RATES_URL", "env.example");
    EXPECT_THROW(loadSettings(scratch.path()), SettingsError);
  }
}

TEST_F(SettingsTest, TheReferenceRatesAddressCanBeMovedOrTurnedOff) {
  struct Case {
    const char* file;
    std::optional<std::string> env;
    const char* address;
  } cases[] = {
      {R"({"ecbRatesUrl": "http://127.0.0.1:9000/daily.xml"})", std::nullopt, "http://127.0.0.1:9000/daily.xml"},
      {R"({"ecbRatesUrl": null})", std::nullopt, ""},
      {R"({"ecbRatesUrl": ""})", std::nullopt, ""},
      {R"({"ecbRatesUrl": null})", "http://127.0.0.1:9001/x.xml", "http://127.0.0.1:9001/x.xml"},
      {"{}", "", "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeConfig(c.file);
    test::ScopedEnv env("BRELLOW_ECB_RATES_URL", c.env);
    EXPECT_EQ(loadSettings(scratch.path()).ecbRatesUrl, c.address);
  }
  test::ScopedEnv bad("BRELLOW_ECB_RATES_URL", "www.ecb.europa.eu");
  EXPECT_THROW(loadSettings(scratch.path()), SettingsError);
}

TEST_F(SettingsTest, DescriptionNeverShowsTheAppId) {
  Settings s;
  EXPECT_THAT(s.describe(), HasSubstr("app id (not set)"));
  s.ratesAppId = Secret("0123456789abcdef0123456789abcdef");
  std::string text = s.describe();
  EXPECT_THAT(text, Not(HasSubstr("0123456789abcdef")));
  EXPECT_THAT(text, HasSubstr("(set, 32 characters)"));
  EXPECT_THAT(text, HasSubstr("127.0.0.1:8080"));
}

TEST_F(SettingsTest, CloudAddressFromFileOrEnvironmentShowsOnlyHostAndDatabase) {
  EXPECT_EQ(loadSettings(scratch.path()).cloud.has_value(), false);
  writeConfig(R"({"cloud": {"url": "host=db.example.org dbname=money user=me sslmode=require"}})");
  Settings s = loadSettings(scratch.path());
  ASSERT_TRUE(s.cloud);
  EXPECT_EQ(s.cloud->host, "db.example.org");
  EXPECT_EQ(s.cloud->database, "money");
  EXPECT_THAT(s.describe(), HasSubstr("cloud db.example.org database money"));
  EXPECT_THAT(s.describe(), Not(HasSubstr("user=me")));

  test::ScopedEnv url("BRELLOW_CLOUD_URL", "postgresql://me@other.example:6543/books");
  s = loadSettings(scratch.path());
  EXPECT_EQ(s.cloud->host, "other.example");
  EXPECT_EQ(s.cloud->database, "books");
  EXPECT_EQ(s.cloud->connection.reveal(), "postgresql://me@other.example:6543/books");
}

TEST_F(SettingsTest, CloudTimeoutFromFileOrEnvironment) {
  writeConfig(R"({"cloud": {"url": "host=db dbname=money"}})");
  EXPECT_EQ(loadSettings(scratch.path()).cloud->timeoutSeconds, 30);
  writeConfig(R"({"cloud": {"timeout": 5, "url": "host=db dbname=money"}})");
  EXPECT_EQ(loadSettings(scratch.path()).cloud->timeoutSeconds, 5);
  {
    test::ScopedEnv url("BRELLOW_CLOUD_URL", "host=other dbname=books");
    EXPECT_EQ(loadSettings(scratch.path()).cloud->timeoutSeconds, 5) << "the file's timeout stays";
    test::ScopedEnv timeout("BRELLOW_CLOUD_TIMEOUT", "2");
    EXPECT_EQ(loadSettings(scratch.path()).cloud->timeoutSeconds, 2);
  }
  for (const char* bad :
       {R"({"cloud": {"url": "host=db", "timeout": 0}})", R"({"cloud": {"url": "host=db", "timeout": "5"}})"}) {
    writeConfig(bad);
    EXPECT_THROW(loadSettings(scratch.path()), SettingsError) << bad;
  }
  writeConfig(R"({"cloud": {"url": "host=db dbname=money"}})");
  test::ScopedEnv timeout("BRELLOW_CLOUD_TIMEOUT", "soon");
  EXPECT_THROW(loadSettings(scratch.path()), SettingsError);
}

TEST_F(SettingsTest, CloudAddressWithAPasswordOrMalformedIsRefusedWithoutRepeatingIt) {
  const char* cases[] = {
      R"({"cloud": {"url": "host=db.example.org password=hunter2"}})",
      R"({"cloud": {"url": "postgresql://me:hunter2@db.example.org/money"}})",
      R"({"cloud": {"url": "host='hunter2"}})",
      R"({"cloud": {"address": "host=db"}})",
      R"({"cloud": "host=db"})",
  };
  for (const char* text : cases) {
    writeConfig(text);
    try {
      loadSettings(scratch.path());
      ADD_FAILURE() << text;
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr("cloud")) << text;
      EXPECT_THAT(e.what(), Not(HasSubstr("hunter2"))) << text;
    }
  }
  std::filesystem::remove(scratch.path() / "config.json");
  test::ScopedEnv url("BRELLOW_CLOUD_URL", "postgres://me:hunter2@db/money");
  try {
    loadSettings(scratch.path());
    ADD_FAILURE() << "a password in the environment's address was taken";
  } catch (const SettingsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("password"));
    EXPECT_THAT(e.what(), Not(HasSubstr("hunter2")));
  }
}

// A hub's access token never crosses a network in plain text.
TEST_F(SettingsTest, AHubTokenGoesOnlyOverHttpsOrToThisMachine) {
  test::ScopedEnv noToken("BRELLOW_CLOUD_TOKEN", std::nullopt);
  struct Case {
    const char* config;
    bool taken;
  } cases[] = {
      {R"({"cloud": {"url": "https://money.example.org/", "token": "s3cret"}})", true},
      {R"({"cloud": {"url": "http://127.0.0.1:8080/", "token": "s3cret"}})", true},
      {R"({"cloud": {"url": "http://localhost:8080/", "token": "s3cret"}})", true},
      {R"({"cloud": {"url": "http://money.example.org/"}})", true},  // no token: the server says what it asks
      {R"({"cloud": {"url": "http://money.example.org/", "token": "s3cret"}})", false},
      {R"({"cloud": {"url": "http://192.168.1.20:8080/", "token": "s3cret"}})", false},
  };
  for (const auto& c : cases) {
    writeConfig(c.config);
    try {
      loadSettings(scratch.path());
      EXPECT_TRUE(c.taken) << c.config;
    } catch (const SettingsError& e) {
      EXPECT_FALSE(c.taken) << c.config << ": " << e.what();
      EXPECT_THAT(e.what(), HasSubstr("https://"));
      EXPECT_THAT(e.what(), Not(HasSubstr("s3cret")));
    }
  }
  writeConfig(R"({"cloud": {"url": "http://money.example.org/"}})");
  test::ScopedEnv token("BRELLOW_CLOUD_TOKEN", "s3cret");
  EXPECT_THROW(loadSettings(scratch.path()), SettingsError) << "nor from the environment";
}

TEST_F(SettingsTest, AnUnreadableConfigIsAnError) {
  std::filesystem::create_directory(scratch.path() / "config.json");
  EXPECT_THROW(loadSettings(scratch.path()), SettingsError);
}

}  // namespace
}  // namespace brellow
