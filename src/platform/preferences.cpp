#include "platform/preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/decimal_text.h"

// File layout: one JSON object, key -> value. Booleans, texts and doubles are plain
// JSON values; a date is {"date": <microseconds since 1970 UTC>} so it stays exact.
// Values of any other shape (written by hand or by a later version) are kept as they
// are and read as absent.

namespace brellow {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kDateMember = "date";

std::string errnoText() { return std::strerror(errno); }

// Which version of the file a loaded copy came from. Every write renames a fresh file
// into place, so the inode changes too, even when size and time happen to match.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st) {
  return FileStamp{true, st.st_dev, st.st_ino, st.st_size,
                   std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Json toJson(const PreferenceValue& value) {
  struct Visitor {
    Json operator()(bool b) const { return b; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(double d) const { return d; }
    Json operator()(Date d) const { return Json{{kDateMember, microsOf(d)}}; }
  };
  return std::visit(Visitor{}, value);
}

std::optional<PreferenceValue> fromJson(const Json& j) {
  if (j.is_boolean()) return PreferenceValue(j.get<bool>());
  if (j.is_string()) return PreferenceValue(j.get<std::string>());
  if (j.is_number()) return PreferenceValue(j.get<double>());
  if (j.is_object() && j.size() == 1) {
    auto it = j.find(kDateMember);
    if (it != j.end() && it->is_number_integer()) {
      if (it->is_number_unsigned() &&
          it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
      return PreferenceValue(dateFromMicros(it->get<std::int64_t>()));
    }
  }
  return std::nullopt;
}

std::optional<double> parseNumber(const std::string& text) {
  double d = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = decimalFromChars(text.data(), end, d);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return d;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw PreferencesError(errnoText());
    }
    data.remove_prefix(std::size_t(n));
  }
}

}  // namespace

struct Preferences::Impl {
  explicit Impl(std::filesystem::path f)
      : file(std::move(f)),
        tempFile(file.string() + ".tmp"),
        lockFile(file.string() + ".lock"),
        badFile(file.string() + ".bad") {}
  ~Impl() {
    if (lockFd >= 0) ::close(lockFd);
  }

  const std::filesystem::path file, tempFile, lockFile, badFile;

  mutable std::mutex mutex;
  mutable Json values = Json::object();
  mutable std::optional<FileStamp> loaded;  // none until the first read
  mutable bool unreadable = false;          // the file on disk is not ours to overwrite blindly
  int lockFd = -1;

  std::mutex observerMutex;
  std::map<ObserverId, Observer> observers;
  ObserverId nextObserverId = 1;

  // Brings `values` up to date with the file. Caller holds `mutex`.
  void refresh() const {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) {
        if (!loaded || loaded->exists) values = Json::object();
        loaded = FileStamp{};
        unreadable = false;
        return;
      }
      std::string why = errnoText();
      struct stat st {};
      FileStamp stamp = ::stat(file.c_str(), &st) == 0 ? stampOf(st) : FileStamp{};
      if (loaded && *loaded == stamp) return;
      markUnreadable(stamp, why);
      return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return;  // keep what we have; next read tries again
    FileStamp stamp = stampOf(st);
    if (loaded && *loaded == stamp) return;

    std::string text;
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        markUnreadable(stamp, errnoText());
        return;
      }
      text.append(buffer, std::size_t(n));
    }
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      markUnreadable(stamp, parsed.is_discarded() ? "not valid JSON" : "not a JSON object");
      return;
    }
    values = std::move(parsed);
    loaded = stamp;
    unreadable = false;
  }

  void markUnreadable(const FileStamp& stamp, const std::string& why) const {
    std::cerr << "brellow: cannot read preferences " << file << " (" << why
              << "); using defaults, the file is backed up on the next change\n";
    values = Json::object();
    loaded = stamp;
    unreadable = true;
  }

  // Applies `change` to a fresh copy of the stored values and writes the result, all
  // under the cross-process lock. `change` returns false when nothing changes.
  // Caller holds `mutex`.
  bool update(const std::function<bool(Json&)>& change) {
    if (lockFd < 0) {
      lockFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (lockFd < 0) throw PreferencesError("cannot write preferences " + file.string() + ": " + errnoText());
    }
    while (::flock(lockFd, LOCK_EX) != 0) {
      if (errno != EINTR) throw PreferencesError("cannot lock preferences " + file.string() + ": " + errnoText());
    }
    struct Unlock {
      int fd;
      ~Unlock() { ::flock(fd, LOCK_UN); }
    } unlock{lockFd};

    refresh();
    Json next = values;
    if (!change(next)) return false;
    if (unreadable && loaded && loaded->exists) {
      std::error_code ec;
      std::filesystem::copy_file(file, badFile, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) throw PreferencesError("cannot back up unreadable preferences " + file.string() + ": " + ec.message());
    }
    // A remembered name copied from a record that is not UTF-8 must not block every later write.
    loaded = writeAtomically(next.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    values = std::move(next);
    unreadable = false;
    return true;
  }

  // Write to a temporary file beside the real one, flush it to disk, then rename it
  // over the real one: a crash leaves either the old file or the new one.
  FileStamp writeAtomically(std::string_view text) const {
    auto fail = [&](const std::string& why) {
      ::unlink(tempFile.c_str());
      return PreferencesError("cannot write preferences " + file.string() + ": " + why);
    };
    Fd fd(::open(tempFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw fail(errnoText());
    try {
      writeAll(fd.get(), text);
    } catch (const PreferencesError& e) {
      throw fail(e.what());
    }
    struct stat st {};
    if (::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0) throw fail(errnoText());
    if (::close(fd.release()) != 0) throw fail(errnoText());
    if (::rename(tempFile.c_str(), file.c_str()) != 0) throw fail(errnoText());
    // Make the rename itself durable.
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return stampOf(st);
  }

  void notify(std::string_view key) {
    std::vector<Observer> toCall;
    {
      std::lock_guard lock(observerMutex);
      for (auto& [id, observer] : observers) toCall.push_back(observer);
    }
    for (auto& observer : toCall) observer(key);
  }
};

Preferences::Preferences(std::filesystem::path file) : impl_(std::make_unique<Impl>(std::move(file))) {}
Preferences::~Preferences() = default;

const std::filesystem::path& Preferences::file() const { return impl_->file; }

std::optional<PreferenceValue> Preferences::object(std::string_view key) const {
  std::lock_guard lock(impl_->mutex);
  impl_->refresh();
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) return std::nullopt;
  return fromJson(*it);
}

bool Preferences::boolValue(std::string_view key) const {
  auto v = object(key);
  const bool* b = v ? std::get_if<bool>(&*v) : nullptr;
  return b && *b;
}

std::optional<std::string> Preferences::string(std::string_view key) const {
  auto v = object(key);
  if (auto* s = v ? std::get_if<std::string>(&*v) : nullptr) return std::move(*s);
  return std::nullopt;
}

double Preferences::doubleValue(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  if (auto* d = std::get_if<double>(&*v)) return *d;
  if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&*v)) return parseNumber(*s).value_or(0);
  return 0;
}

std::optional<Date> Preferences::date(std::string_view key) const {
  auto v = object(key);
  if (auto* d = v ? std::get_if<Date>(&*v) : nullptr) return *d;
  return std::nullopt;
}

void Preferences::set(std::string_view key, const PreferenceValue& value) {
  if (auto* d = std::get_if<double>(&value); d && !std::isfinite(*d))
    throw std::invalid_argument("preference \"" + std::string(key) + "\": a number must be finite");
  Json j = toJson(value);
  bool changed;
  {
    std::lock_guard lock(impl_->mutex);
    changed = impl_->update([&](Json& values) {
      auto it = values.find(key);
      // Compare types too: 1.0 and true are different values here.
      if (it != values.end() && it->type() == j.type() && *it == j) return false;
      values[std::string(key)] = j;
      return true;
    });
  }
  if (changed) impl_->notify(key);
}

void Preferences::remove(std::string_view key) {
  bool changed;
  {
    std::lock_guard lock(impl_->mutex);
    changed = impl_->update([&](Json& values) { return values.erase(std::string(key)) > 0; });
  }
  if (changed) impl_->notify(key);
}

Preferences::ObserverId Preferences::observe(Observer observer) {
  std::lock_guard lock(impl_->observerMutex);
  ObserverId id = impl_->nextObserverId++;
  impl_->observers.emplace(id, std::move(observer));
  return id;
}

void Preferences::unobserve(ObserverId id) {
  std::lock_guard lock(impl_->observerMutex);
  impl_->observers.erase(id);
}

}  // namespace brellow
