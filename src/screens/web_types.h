#pragma once

// A request and its answer as the app's handlers see them, apart from any HTTP library.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/request_rules.h"

namespace brellow::web {

struct WebRequest {
  std::string method = "GET";
  std::string path = "/";
  std::map<std::string, std::string> params;  // query and form fields, decoded
  std::optional<std::string> sessionId;       // from the session cookie
  HostAccess access = HostAccess::local;
  FetchMetadata fetch;  // as from curl unless a test or a browser says otherwise
  std::string client;   // whom a login attempt counts against (see clientAddress)
  bool htmx = false;    // sent by htmx: answer with a fragment
  bool secure = false;  // reached through HTTPS at a proxy in front
  std::optional<std::string> lastEventId;
  std::string userAgent;     // the User-Agent header
  std::string platformHint;  // the Sec-CH-UA-Platform header
  std::string upload;        // the "file" part of a multipart form post
  std::string page;          // the page load that sent it (X-Brellow-Page), if any
  std::string shown;         // the tag of what the asking region shows now (X-Brellow-Shown)
  // The browser could not run the in-browser device it was offered.
  bool serverInstead = false;
};

struct WebResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set by WebApp::begin: the browser whose answer is open, and whether to wait for its model's
  // work before ending it (a change).
  std::string answeringFor;
  bool settleFirst = false;

  static WebResponse redirect(std::string location) {
    WebResponse r;
    r.status = 303;
    r.body.clear();
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }
};

inline constexpr std::string_view kSessionCookie = "brellow_session";

}  // namespace brellow::web
