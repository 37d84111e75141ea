#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace brellow {
namespace {

struct Utf8Case {
  const char* text;
  bool valid;
  const char* replaced;
};

TEST(Utf8, JudgesAndRepairsSequences) {
  const Utf8Case cases[] = {
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xF0\x9F\x8D\x95 pizza", true, "\xF0\x9F\x8D\x95 pizza"},
      {"caf\xE9", false, "caf\xEF\xBF\xBD"},                                            // Latin-1
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"ab\xE2\x82", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},                              // cut short
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(replacingInvalidUtf8(c.text), c.replaced) << c.text;
    EXPECT_TRUE(isValidUtf8(replacingInvalidUtf8(c.text)));
  }
}

}  // namespace
}  // namespace brellow
