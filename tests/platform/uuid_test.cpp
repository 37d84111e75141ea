/*
 * Checks random, parsed and name-derived UUIDs together with the positive 64-bit keys that go with
 * them. The random tests draw many values and judge them as a set, while the text and key tests
 * compare against fixed literals. Parsing yields an optional-like result, so refusal shows as a
 * false value rather than an exception.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace brellow {
namespace {

// A free bit that is truly random keeps one value over 2000 draws with a probability of 2^-1999,
// so the checks on many samples do not fail by chance.
constexpr int kSamples = 2000;

TEST(Uuid, RandomIdsAreVersion4WithTheRfc4122Variant) {
  std::set<Uuid> seen;
  // anyOne collects the OR of the ids and starts at zero. allOnes collects the AND and has to
  // start at 0xFF, because an AND begun at zero stays zero and could never reveal a bit that is
  // always set.
  std::array<std::uint8_t, 16> anyOne{}, allOnes;
  allOnes.fill(0xFF);
  for (int n = 0; n < kSamples; ++n) {
    const Uuid u = Uuid::random();
    const auto& b = u.bytes();
    ASSERT_EQ(b[6] >> 4, 4) << u.toString();
    ASSERT_EQ(b[8] & 0xC0, 0x80) << u.toString();
    const std::string text = u.toString();
    // Character 14 opens the third group (8 digits, a hyphen, 4 digits, a hyphen) and shows the
    // high half of byte 6. Character 19 opens the fourth group, where the top bits 10 leave 8, 9,
    // A or B.
    ASSERT_EQ(text[14], '4') << text;
    ASSERT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    seen.insert(u);
    for (int i = 0; i < 16; ++i) {
      anyOne[i] |= b[i];
      allOnes[i] &= b[i];
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSamples));
  // Apart from the version and variant bits, every bit takes both values over many ids.
  for (int i = 0; i < 16; ++i) {
    // Without the mask byte 6 would fail both checks: its high half is 4 in each id, so the OR
    // reaches 0x4F at most and the AND keeps 0x40.
    const std::uint8_t fixedMask = i == 6 ? 0xF0 : i == 8 ? 0xC0 : 0x00;
    EXPECT_EQ(anyOne[i] | fixedMask, 0xFF) << "byte " << i << " has bits that never get set";
    EXPECT_EQ(allOnes[i] & ~fixedMask & 0xFF, 0) << "byte " << i << " has bits that are always set";
  }
}

TEST(Uuid, TextIsUpperCaseAndParsesBack) {
  auto known = Uuid::parse("0c1f5e2a-9b3d-4e7f-a816-00ffabcdef12");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->toString(), "0C1F5E2A-9B3D-4E7F-A816-00FFABCDEF12");
  const std::array<std::uint8_t, 16> bytes{0x0C, 0x1F, 0x5E, 0x2A, 0x9B, 0x3D, 0x4E, 0x7F,
                                           0xA8, 0x16, 0x00, 0xFF, 0xAB, 0xCD, 0xEF, 0x12};
  EXPECT_EQ(known->bytes(), bytes);
  EXPECT_EQ(Uuid::parse("0C1F5E2A-9B3D-4E7F-A816-00FFABCDEF12"), known);

  for (int n = 0; n < 100; ++n) {
    const Uuid u = Uuid::random();
    const std::string text = u.toString();
    ASSERT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    ASSERT_EQ(Uuid::parse(text), u) << text;
  }

  EXPECT_TRUE(Uuid().isNil());
  EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(known->isNil());
}

TEST(Uuid, NamedIdsFollowVersion5AndGiveAPositiveKey) {
  const Uuid dns = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(Uuid::named(dns, "python.org").toString(), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
  EXPECT_EQ(Uuid::named(dns, "python.org"), Uuid::named(dns, "python.org"));
  EXPECT_NE(Uuid::named(dns, "python.org"), Uuid::named(dns, "python.net"));
  // 0x886313E13B8A5372 shifted right by one gives 0x443189F09DC529B9. The shift clears the sign
  // bit, so even an id that starts with all ones gives a positive key.
  EXPECT_EQ(keyFromUuid(*Uuid::parse("886313E1-3B8A-5372-9B90-0C9AEE199E5D")), 0x443189F09DC529B9LL)
      << "the first 64 bits, halved";
  // The first 64 bits of the nil id halve to 0, which is replaced by 1.
  EXPECT_EQ(keyFromUuid(Uuid()), 1) << "never the key that means none";
  EXPECT_GT(keyFromUuid(*Uuid::parse("FFFFFFFF-FFFF-5FFF-BFFF-FFFFFFFFFFFF")), 0);
}

TEST(Uuid, RefusesMalformedText) {
  // From the moved hyphen on, the entries keep the valid length of 36, so a check of the length
  // alone would accept them.
  const char* bad[] = {
      "",
      "0C1F5E2A-9B3D-4E7F-A816-00FFABCDEF1",    // one digit short
      "0C1F5E2A-9B3D-4E7F-A816-00FFABCDEF123",  // one digit too many
      "0C1F5E2A9B3D4E7FA81600FFABCDEF12",       // no hyphens
      "0C1F5E2A-9B3D-4E7F-A81600FFABCDEF12-",   // a hyphen moved to the end
      "0C1F5E2-A9B3D-4E7F-A816-00FFABCDEF12",   // a hyphen one place early
      "0C1F5E2A+9B3D-4E7F-A816-00FFABCDEF12",   // not a hyphen
      "0C1F5E2A-9B3D-4E7F-A816-00FFABCDEF1G",   // not hexadecimal
      "0C1F5E2A-9B3D-4E7F-A816-00FFABCDEF 2",   // a space
      "-C1F5E2A-9B3D-4E7F-A816-00FFABCDEF12",   // a hyphen in place of a digit
      "{C1F5E2A-9B3D-4E7F-A816-00FFABCDEF1}",   // braces
      " C1F5E2A-9B3D-4E7F-A816-00FFABCDEF12",   // leading space
  };
  for (const char* text : bad) EXPECT_FALSE(Uuid::parse(text)) << '"' << text << '"';
}

TEST(Uuid, RandomKeysArePositiveAndDistinct) {
  std::set<std::int64_t> keys;
  for (int n = 0; n < kSamples; ++n) {
    const std::int64_t k = randomKey();
    ASSERT_GT(k, 0);
    keys.insert(k);
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kSamples));
}

}  // namespace
}  // namespace brellow
