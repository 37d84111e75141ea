/*
 * Builds the feedback mail's address from the settings, the app version and a system line. The
 * system line is guessed from the User-Agent header first, and the platform hint is used only when
 * no known system is found there. The body then joins version and system below room for the user's
 * text, and each part is percent-encoded on its own before being joined.
 */
#include "screens/feedback_mail.h"

#include <cctype>
#include <optional>

#include "platform/strings.h"

namespace brellow::web {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The version after `marker` ("OS 17_4 like" gives "17.4"): digits with "_" or "." between.
std::optional<std::string> versionAfter(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = at + marker.size(); i < text.size(); ++i) {
    const char c = text[i];
    // A separator counts only between digits: "10_15_7)" gives "10.15.7", while "14;" stops at
    // "14".
    if (isDigit(c))
      out += c;
    else if ((c == '_' || c == '.') && !out.empty() && i + 1 < text.size() && isDigit(text[i + 1]))
      out += '.';
    else
      break;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string named(std::string_view name, const std::optional<std::string>& version) {
  return version ? std::string(name) + ": " + *version : std::string(name);
}

// Takes an unsigned char because isalnum is undefined for negative values, which bytes above 127
// can be as plain char.
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

std::string percentEncoded(std::string_view text, std::string_view keep = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A lone line feed becomes the CRLF that mailto bodies use. One that follows a carriage return
    // is encoded by itself below, so the pair is not doubled.
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += "%0D%0A";
    } else if (unreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first, then the low four: a space, 0x20, becomes %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string systemLine(std::string_view ua, std::string_view platformHint) {
  // The order matters: iPhone headers also contain "like Mac OS X", and Android ones usually
  // contain "Linux", so the specific names are tested before the general ones.
  if (contains(ua, "iPhone") || contains(ua, "iPad") || contains(ua, "iPod"))
    return named("iOS", versionAfter(ua, " OS "));
  if (contains(ua, "Android")) return named("Android", versionAfter(ua, "Android "));
  if (contains(ua, "CrOS")) return "ChromeOS";
  if (contains(ua, "Mac OS X")) return named("macOS", versionAfter(ua, "Mac OS X "));
  if (contains(ua, "Windows NT")) return named("Windows", versionAfter(ua, "Windows NT "));
  if (contains(ua, "Linux")) return "Linux";
  std::string hint(platformHint);
  // The hint arrives as a quoted string, so "Windows" loses its surrounding quotes here.
  if (hint.size() >= 2 && hint.front() == '"' && hint.back() == '"') hint = hint.substr(1, hint.size() - 2);
  // A control character, such as a line break, or an inner quote rejects the hint, which keeps the
  // system to one line of the mail.
  for (char c : hint)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"') return "Unknown";
  return hint.empty() ? "Unknown" : hint;
}

std::string feedbackMailBody(const AppVersion& version, std::string_view system) {
  // The leading line breaks leave the user space to write above the separator.
  return "\n\n---------------------------\nApp version: " + version.shortVersion.value_or("Unknown") + " (" +
         version.build.value_or("Unknown") + ")\n" + std::string(system);
}

std::string feedbackMailto(const Settings& settings, std::string_view system, const AppVersion& version) {
  if (!settings.supportEmail || settings.supportEmail->empty()) return {};
  // "@" and "+" stay literal in the address only. In the subject and body "&" is encoded as %26,
  // so text there cannot begin another field.
  return "mailto:" + percentEncoded(*settings.supportEmail, "@+") +
         "?subject=" + percentEncoded(localized("Brellow app feedback")) +
         "&body=" + percentEncoded(feedbackMailBody(version, system));
}

}  // namespace brellow::web
