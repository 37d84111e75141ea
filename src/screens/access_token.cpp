/*
 * Keeps one random access token in a file in the data folder, so that it stays the same between
 * starts. The first start creates and writes the file, and later ones read it back and check its
 * form.
 */
#include "screens/access_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace brellow::web {
namespace {

constexpr std::size_t kTokenBytes = 32;

// Accepts exactly 64 lowercase hex digits, the form randomHex gives for 32 bytes.
bool isTokenText(const std::string& s) {
  if (s.size() != kTokenBytes * 2) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string readToken(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  // A file that cannot be opened, is empty or was altered ends here instead of being replaced.
  if (!in || !isTokenText(s))
    throw std::runtime_error("the access token file in the data folder is not readable; remove it to make a new one");
  return s;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // getentropy (at most 256 bytes a call) is there natively and in the browser's module too.
  for (std::size_t got = 0; got < bytes; got += 256) {
    // Asks for 600 bytes as 256, 256 and 88.
    if (getentropy(buf.data() + got, std::min<std::size_t>(256, bytes - got)) != 0)
      throw std::runtime_error(std::string("no random numbers: ") + std::strerror(errno));
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    // High half first: the byte 0xAF becomes "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

AccessToken loadOrCreateAccessToken(const std::filesystem::path& dataFolder) {
  const std::filesystem::path file = dataFolder / kAccessTokenFile;
  std::string token = randomHex(kTokenBytes);
  // O_EXCL: two servers starting at once agree on the one that was written first.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EEXIST) throw std::runtime_error("cannot create the access token file in the data folder");
    // False tells the caller that the token was already there; a new one returns true.
    return {readToken(file), false};
  }
  std::string line = token + "\n";
  // A short write counts as a failure, and fsync must succeed before the token is handed out.
  bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    // A partial file left behind would make each later start fail in readToken.
    std::filesystem::remove(file);
    throw std::runtime_error("cannot write the access token file in the data folder");
  }
  return {token, true};
}

}  // namespace brellow::web
