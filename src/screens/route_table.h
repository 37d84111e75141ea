#pragma once

// The web app's addresses in one table: a route is a method, a path (or a path prefix) and the
// handler that answers it. An address the table holds only for another method is 405 with the
// methods it takes; one it does not hold at all is for the caller to answer (404).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/web_types.h"

namespace brellow {
class AppViewModel;
}

namespace brellow::web {

struct BrowserSession;

// What a handler is given: the request, the browser's session, and its app model (made when
// first asked for); `shownModel` is the model to draw a page from, which for a browser's very
// first request is a shared one (see BrowserSessions::firstLookModel).
struct RouteCall {
  const WebRequest& request;
  BrowserSession& session;
  const std::string& sessionId;  // the session's, for the screens that keep something per browser
  std::function<AppViewModel&()> model;
  std::function<AppViewModel&()> shownModel;
};
using RouteHandler = std::function<WebResponse(const RouteCall&)>;

class RouteTable {
 public:
  void get(std::string path, RouteHandler handler);
  void post(std::string path, RouteHandler handler);
  // Every path that starts with `prefix`, for GET.
  void getUnder(std::string prefix, RouteHandler handler);

  // The routes that `add` adds answer what `guard` answers, when it answers (a screen that needs
  // the onboarding done, say), instead of their own.
  using Guard = std::function<std::optional<WebResponse>(const RouteCall&)>;
  void guarded(Guard guard, const std::function<void()>& add);

  struct Found {
    const RouteHandler* handler = nullptr;  // none: no route of this method
    std::string allowed;                    // the methods the path takes, for a 405 ("GET", "POST", "GET, POST")
  };
  Found find(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    bool prefix = false;
    RouteHandler handler;
  };
  void add(std::string method, std::string path, bool prefix, RouteHandler handler);
  std::vector<Route> routes_;
  std::vector<Guard> guards_;
};

}  // namespace brellow::web
