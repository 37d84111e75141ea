#pragma once

// The feedback mail: a mailto: address with the subject and a body that leaves room for the
// user's text above the app version and the user's system.

#include <string>
#include <string_view>

#include "platform/settings.h"
#include "screens/app_version.h"

namespace brellow::web {

// The system line of the mail ("iOS: 17.4", "Android: 14", "Windows: 10.0", "Linux"), read from
// the browser's User-Agent header, else from its Sec-CH-UA-Platform hint; "Unknown" without either.
std::string systemLine(std::string_view userAgent, std::string_view platformHint = {});

// The mail's plain-text body for this version and system line.
std::string feedbackMailBody(const AppVersion& version, std::string_view system);

// "mailto:ADDRESS?subject=...&body=..." to the configured support address, every part
// percent-encoded (line breaks as %0D%0A); empty when no support address is configured.
// `system` is a systemLine.
std::string feedbackMailto(const Settings& settings, std::string_view system, const AppVersion& version = appVersion());

}  // namespace brellow::web
