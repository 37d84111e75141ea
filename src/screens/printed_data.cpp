#include "screens/printed_data.h"

#include <functional>

namespace brellow::web {
namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::uint64_t textPrint(std::string_view text) { return mix(std::hash<std::string_view>{}(text)); }

std::uint64_t addPrint(std::uint64_t before, std::uint64_t value) {
  return mix(before ^ mix(value + 0x9e3779b97f4a7c15ULL));
}

void PrintedData::set(std::string_view key, std::string value) {
  print_ = addPrint(addPrint(print_, textPrint(key)), textPrint(value));
  data_.set(std::string(key), text(std::move(value)));
}

void PrintedData::set(std::string_view key, bool value) {
  // A flag never prints like a text: "true" as text and true as a flag are different values.
  print_ = addPrint(addPrint(print_, textPrint(key)), value ? 1 : 2);
  data_.set(std::string(key), value);
}

}  // namespace brellow::web
