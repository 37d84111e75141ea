/*
 * Loads small trees of static files from a temporary folder and checks the names, bodies and
 * packed forms that come out. The common tree and its bundle list are written to disk first, then
 * StaticFiles::load reads the folder, and the tests query the result by address map and by find().
 * To see the effect of a change, a test rewrites files, loads the folder again and compares the
 * two address maps, since a loaded set keeps what it read. The last two tests use no folder: one
 * reads Accept-Encoding values, the other renders a template with and without an address map.
 */
#include "server/static_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>

#include "screens/templates.h"
#include "support/temp_dir.h"

namespace brellow::web {
namespace {

class StaticFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  void write(const std::string& name, const std::string& body) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << body;
  }

  // Must run before load(). The sheet mixes a quoted relative address, a rooted one with query and
  // fragment, a data: address and one whose file is never written. Neither app.css nor one.js ends
  // with a line end, so that joining them has to supply a separator.
  void writeApp() {
    write("css/app.css",
          "@font-face { src: url(\"../fonts/face.woff2\") format(\"woff2\"); }\n"
          "body { background: url(/static/icons/dot.svg?x#y); mask: url(data:image/svg+xml,a); }\n"
          "i { background: url( '../icons/none.svg' ); }");
    write("css/more.css", "p { color: red; }\n");
    write("fonts/face.woff2", "wOF2 font bytes");
    write("icons/dot.svg", "<svg/>");
    write("js/one.js", "var one = 1");  // no semicolon, no line end
    write("js/two.js", "(function () { window.two = 2; })();\n");
    // An unindented line names a bundle; the lines below it, indented by spaces or a tab, name its
    // parts in order. The comment and the blank line must be skipped.
    write("bundles.txt",
          "# a comment\ncss/bundle.css\n  css/app.css\n  css/more.css\n\njs/bundle.js\n  js/one.js\n"
          "\tjs/two.js\n");
  }

  // Returns the very object find() points at, not a copy, so callers may compare addresses. Pass
  // only names that were loaded: a failed EXPECT does not stop the function before the pointer is
  // followed.
  const StaticFile& file(const StaticFiles& files, const std::string& name) {
    auto found = files.find(name);
    EXPECT_EQ(found.match, StaticFiles::Match::plain) << name;
    return *found.file;
  }
};

TEST_F(StaticFilesTest, EveryFileHasANameWithTheHashOfItsBytes) {
  writeApp();
  StaticFiles files = StaticFiles::load(dir.path(), {});
  const std::regex shape(
      R"(/static/(css/app|css/bundle|js/bundle|fonts/face|icons/dot)\.[0-9a-f]{8}\.(css|js|woff2|svg))");
  for (const char* name : {"css/app.css", "css/bundle.css", "js/bundle.js", "fonts/face.woff2", "icons/dot.svg"}) {
    const std::string address = files.addresses().at(name);
    EXPECT_TRUE(std::regex_match(address, shape)) << address;
    EXPECT_EQ(file(files, name).hashedName, address.substr(std::string("/static/").size()));
  }
  EXPECT_EQ(files.addresses().count("bundles.txt"), 0u) << "the list is not served";
  EXPECT_EQ(files.find("bundles.txt").match, StaticFiles::Match::none);

  // Same bytes, same names, after a restart; changed bytes, a new name, and for a sheet that
  // points at a changed file too.
  EXPECT_EQ(StaticFiles::load(dir.path(), {}).addresses(), files.addresses());
  // The font's new hash is written into app.css, which changes that sheet's bytes and so its name;
  // bundle.css contains the sheet and changes in turn.
  write("fonts/face.woff2", "wOF2 other font bytes");
  write("js/two.js", "(function () { window.two = 3; })();\n");
  const auto after = StaticFiles::load(dir.path(), {}).addresses();
  for (const char* name : {"fonts/face.woff2", "css/app.css", "css/bundle.css", "js/bundle.js"})
    EXPECT_NE(after.at(name), files.addresses().at(name)) << name;
  // one.js keeps its name although the bundle around it changed: a name depends on the file's own
  // content, not on who includes it.
  for (const char* name : {"css/more.css", "icons/dot.svg", "js/one.js"})
    EXPECT_EQ(after.at(name), files.addresses().at(name)) << name;
}

TEST_F(StaticFilesTest, ABundleJoinsItsFilesInOrderAndSheetsPointAtHashedNames) {
  writeApp();
  StaticFiles files = StaticFiles::load(dir.path(), {});
  const auto addresses = files.addresses();
  const std::string& sheet = file(files, "css/app.css").body;
  EXPECT_NE(sheet.find("url(\"" + addresses.at("fonts/face.woff2") + "\") format(\"woff2\")"), std::string::npos)
      << sheet;
  // Only the path is swapped for the hashed address; the query and fragment stay behind it.
  EXPECT_NE(sheet.find("url(" + addresses.at("icons/dot.svg") + "?x#y)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("url(data:image/svg+xml,a)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("url( '../icons/none.svg' )"), std::string::npos) << "a missing file stays as written";

  // The bundle takes the sheet with its addresses already rewritten. The newline in the middle is
  // added by the join, while more.css keeps its single one.
  EXPECT_EQ(file(files, "css/bundle.css").body, sheet + "\n" + "p { color: red; }\n");
  // Without the line holding a semicolon, the parenthesis that opens two.js would continue "var
  // one = 1" as a call of 1.
  EXPECT_EQ(file(files, "js/bundle.js").body, "var one = 1\n;\n(function () { window.two = 2; })();\n");
  EXPECT_EQ(file(files, "js/bundle.js").contentType, "text/javascript; charset=utf-8");
}

TEST_F(StaticFilesTest, FindTellsPlainHashedAndOutdatedNamesApart) {
  writeApp();
  StaticFiles files = StaticFiles::load(dir.path(), {});
  const std::string hashed = file(files, "css/app.css").hashedName;
  // Makes a name of the right shape with a hash that is not the file's; the ASSERT below fails if
  // nothing was replaced.
  const std::string other = std::regex_replace(hashed, std::regex(R"(\.[0-9a-f]{8}\.)"), ".0badc0de.");
  ASSERT_NE(other, hashed);
  const std::string font = file(files, "fonts/face.woff2").hashedName;
  // An outdated name still finds the current file. Upper-case digits or seven digits instead of
  // eight do not count as a hash, and a well-formed hash on an unknown stem finds nothing.
  struct Case {
    std::string path;
    StaticFiles::Match match;
    std::string name;  // whose file it is
  } cases[] = {
      {"css/app.css", StaticFiles::Match::plain, "css/app.css"},
      {hashed, StaticFiles::Match::hashed, "css/app.css"},
      {other, StaticFiles::Match::outdated, "css/app.css"},
      {font, StaticFiles::Match::hashed, "fonts/face.woff2"},
      {"css/app.0BADC0DE.css", StaticFiles::Match::none, ""},
      {"css/app.0badc0d.css", StaticFiles::Match::none, ""},
      {"css/nothing.0badc0de.css", StaticFiles::Match::none, ""},
      {"css/", StaticFiles::Match::none, ""},
      {"", StaticFiles::Match::none, ""},
  };
  for (const auto& c : cases) {
    auto found = files.find(c.path);
    EXPECT_EQ(found.match, c.match) << c.path;
    if (!c.name.empty()) {
      EXPECT_EQ(found.file, &file(files, c.name)) << c.path;
    }
  }
}

TEST_F(StaticFilesTest, TextIsGzippedOnceAndPackedFilesAreNot) {
  writeApp();
  std::string noise(4096, '\0');
  // A fixed seed gives the same bytes in every run, and random bytes do not shrink under gzip.
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  write("fonts/packed.woff2", noise);
  write("js/long.js", std::string(4000, ';'));
  StaticFiles files = StaticFiles::load(dir.path(), {});
  const StaticFile& text = file(files, "js/long.js");
  ASSERT_GE(text.gzipped.size(), 2u);
  EXPECT_LT(text.gzipped.size(), 100u);
  EXPECT_EQ(text.gzipped.substr(0, 2), "\x1f\x8b") << "a gzip member";
  // An empty string means that no packed form is held.
  EXPECT_EQ(file(files, "fonts/packed.woff2").gzipped, "");
  EXPECT_EQ(file(files, "fonts/packed.woff2").contentType, "font/woff2");
}

TEST_F(StaticFilesTest, AMissingOrMisplacedFileIsAnError) {
  writeApp();
  EXPECT_THROW(StaticFiles::load(dir.path(), {"js/none.js"}), std::runtime_error);
  // Each write replaces the whole list, so each load meets one mistake: a part that does not
  // exist, a part before any bundle name, then a bundle named like a file on disk.
  write("bundles.txt", "js/bundle.js\n  js/one.js\n  js/gone.js\n");
  EXPECT_THROW(StaticFiles::load(dir.path(), {}), std::runtime_error);
  write("bundles.txt", "  js/one.js\n");
  EXPECT_THROW(StaticFiles::load(dir.path(), {}), std::runtime_error);
  write("bundles.txt", "js/one.js\n  js/two.js\n");
  EXPECT_THROW(StaticFiles::load(dir.path(), {}), std::runtime_error) << "a bundle may not hide a file";
}

TEST(AcceptsGzipTest, ReadsTheHeader) {
  // An entry for gzip itself outweighs the star, so "gzip; q=0.0, *" is a no, while a star alone
  // is a yes. Case does not matter and x-gzip counts as gzip.
  struct Case {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip, deflate, br, zstd", true},
      {"GZIP", true},
      {"deflate, x-gzip", true},
      {"gzip;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.0, *", false},
      {"*", true},
      {"br, *;q=0", false},
      {"", false},
      {"identity", false},
      {"br;q=1, deflate", false},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptsGzip(c.header), c.gzip) << c.header;
}

TEST(AssetHelperTest, TemplatesAskForHashedNames) {
  Templates t(Templates::Sources{{"head",
                                  "<link href=\"{{#asset}}css/bundle.css{{/asset}}\">"
                                  "<script src=\"{{#asset}} js/x.js {{/asset}}\"></script>"}});
  EXPECT_EQ(t.render("head", TemplateData()),
            "<link href=\"/static/css/bundle.css\"><script src=\"/static/js/x.js\"></script>");
  // The map takes effect on templates that are already loaded. js/x.js is not in it and keeps the
  // plain address, with the spaces around its name trimmed as before.
  t.useAssets({{"css/bundle.css", "/static/css/bundle.0badc0de.css"}});
  EXPECT_EQ(t.render("head", TemplateData()),
            "<link href=\"/static/css/bundle.0badc0de.css\"><script src=\"/static/js/x.js\"></script>");
}

}  // namespace
}  // namespace brellow::web
