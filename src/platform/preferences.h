#pragma once

// The per-device preferences: a flat map from text keys to typed values, kept in one
// JSON file. Writes replace the file atomically under an advisory lock, and reads
// pick up changes another process made to the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/date.h"

namespace brellow {

using PreferenceValue = std::variant<bool, std::string, double, Date>;

// A preference could not be written; the stored values are unchanged.
class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Preferences {
 public:
  using Observer = std::function<void(std::string_view key)>;
  using ObserverId = std::uint64_t;

  // The file need not exist yet; its folder must. Nothing is read until first use.
  explicit Preferences(std::filesystem::path file);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  const std::filesystem::path& file() const;

  // Reads never fail: a missing key, a value of another type or an unreadable file
  // read as absent.
  std::optional<PreferenceValue> object(std::string_view key) const;
  // Only a stored Boolean reads true.
  bool boolValue(std::string_view key) const;
  // Only stored text; numbers are not turned into text.
  std::optional<std::string> string(std::string_view key) const;
  // A double as stored; a Boolean as 1 or 0; text that is wholly a number as that
  // number; anything else (or nothing) as 0.
  double doubleValue(std::string_view key) const;
  std::optional<Date> date(std::string_view key) const;

  // Throws PreferencesError when the file cannot be written, std::invalid_argument
  // for a double that is not finite (the file could not hold it).
  void set(std::string_view key, const PreferenceValue& value);
  void remove(std::string_view key);

  // Called on the writing thread, after the file holds the change, once per key whose
  // value actually changed through this object. Changes made by other processes are
  // seen by the next read but not announced. Observers must not throw.
  ObserverId observe(Observer observer);
  void unobserve(ObserverId id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brellow
