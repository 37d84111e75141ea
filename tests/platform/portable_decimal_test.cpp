#include "platform/portable_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brellow {
namespace {

std::string written(double v, int format, bool portable) {
  char buffer[512];
  std::to_chars_result r{};
  if (format == 0)
    r = portable ? portable::decimalToChars(buffer, buffer + sizeof buffer, v)
                 : std::to_chars(buffer, buffer + sizeof buffer, v);
  else {
    const auto f = static_cast<std::chars_format>(format);
    r = portable ? portable::decimalToChars(buffer, buffer + sizeof buffer, v, f)
                 : std::to_chars(buffer, buffer + sizeof buffer, v, f);
  }
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : "error";
}

struct Read {
  std::size_t used;
  std::errc error;
  double value;
  bool operator==(const Read& o) const {
    return used == o.used && error == o.error &&
           (std::memcmp(&value, &o.value, sizeof value) == 0 || (std::isnan(value) && std::isnan(o.value)));
  }
};

Read read(const std::string& text, std::chars_format format, bool portable) {
  double value = -12345.0;  // left as it is when nothing is read
  auto r = portable ? portable::decimalFromChars(text.data(), text.data() + text.size(), value, format)
                    : std::from_chars(text.data(), text.data() + text.size(), value, format);
  return {static_cast<std::size_t>(r.ptr - text.data()), r.ec, value};
}

std::vector<double> samples() {
  std::vector<double> v{0.0,
                        -0.0,
                        1.0,
                        0.1,
                        0.3,
                        12.5,
                        -12.5,
                        100.0,
                        1e20,
                        1e21,
                        1e22,
                        1e23,
                        123456.0,
                        1e-4,
                        1.5e-5,
                        0.00012,
                        9007199254740992.0,
                        9007199254740993.0,
                        123456789012345678.0,
                        5e-324,
                        2.2250738585072014e-308,
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        1.7976931348623157e308,
                        0.000001,
                        1234.56,
                        99.99,
                        1e15,
                        1e16,
                        1e17,
                        4.35,
                        2.675,
                        1.005};
  std::mt19937_64 gen(7);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_int_distribution<long long> cents(-100000000000LL, 100000000000LL);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t b = bits(gen);
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (!std::isnan(d)) v.push_back(d);
    v.push_back(static_cast<double>(cents(gen)) / 100.0);
    v.push_back(static_cast<double>(cents(gen)) / 1e6);
  }
  return v;
}

TEST(PortableDecimalTest, WritesWhatTheStandardLibraryWrites) {
  for (double v : samples()) {
    for (int format :
         {0, static_cast<int>(std::chars_format::fixed), static_cast<int>(std::chars_format::scientific)}) {
      const std::string expected = written(v, format, false);
      ASSERT_EQ(written(v, format, true), expected) << "format " << format;
    }
  }
}

TEST(PortableDecimalTest, ReadsWhatTheStandardLibraryReads) {
  std::vector<std::string> texts{"",
                                 "-",
                                 ".",
                                 "-.",
                                 "1",
                                 "-1",
                                 "1.",
                                 ".5",
                                 "1.5e3",
                                 "1e",
                                 "1e+",
                                 "1e-2x",
                                 "1E5",
                                 "+1",
                                 " 1",
                                 "1 ",
                                 "0x1p3",
                                 "inf",
                                 "-INF",
                                 "infinity",
                                 "infin",
                                 "nan",
                                 "NaN(abc)",
                                 "nan(",
                                 "nan()x",
                                 "1e400",
                                 "-1e400",
                                 "1e-400",
                                 "0e-400",
                                 "000.000",
                                 "12,5",
                                 "1.2.3",
                                 "1e5.5",
                                 "4.9e-324",
                                 "2.4e-324",
                                 "123456789012345678901234567890",
                                 "0.1000000000000000055511151231257827"};
  for (double v : samples())
    for (int format : {0, static_cast<int>(std::chars_format::fixed), static_cast<int>(std::chars_format::scientific)})
      texts.push_back(written(v, format, false));
  for (const std::string& text : texts) {
    for (auto format : {std::chars_format::general, std::chars_format::fixed, std::chars_format::scientific}) {
      const Read expected = read(text, format, false);
      const Read got = read(text, format, true);
      ASSERT_TRUE(got == expected) << '"' << text << "\" format " << static_cast<int>(format) << ": used " << got.used
                                   << " vs " << expected.used << ", error " << static_cast<int>(got.error) << " vs "
                                   << static_cast<int>(expected.error) << ", value " << got.value << " vs "
                                   << expected.value;
    }
  }
}

}  // namespace
}  // namespace brellow
