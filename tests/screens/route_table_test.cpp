/*
 * Checks how a request's method and path are matched to a handler, and how a guard can answer in
 * its place. Handlers are built by named() and run through answer(), so a test compares plain
 * strings to see which one was chosen. Routes are added first and looked up afterwards.
 */
#include "screens/route_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "screens/browser_sessions.h"

namespace brellow::web {
namespace {

// Each handler answers its own name in the body.
RouteHandler named(std::string name) {
  // The name is captured by value because the handler outlives this call and its parameter.
  return [name](const RouteCall&) {
    WebResponse r;
    r.body = name;
    return r;
  };
}

std::string answer(const RouteTable& routes, const char* method, const char* path) {
  const RouteTable::Found found = routes.find(method, path);
  // Not found becomes an empty string, which is why the table's null handler is compared as "".
  if (!found.handler) return "";
  WebRequest request;
  request.method = method;
  request.path = path;
  BrowserSession session;
  return (*found.handler)(RouteCall{request, session, session.id, {}, {}}).body;
}

TEST(RouteTableTest, AMethodAndPathFindTheirHandlerAndOtherMethodsAreNamed) {
  RouteTable routes;
  routes.get("/settings", named("page"));
  routes.post("/settings/erase", named("erase"));
  routes.get("/settings/language", named("language page"));
  routes.post("/settings/language", named("choose language"));
  routes.getUnder("/fragments/", named("fragment"));
  routes.get("/fragments/special", named("special"));
  // allowed is filled even when no handler is found: POST /settings finds none but still names
  // GET. It is empty when the path itself is unknown. HEAD is served by the GET handler and not
  // listed.
  struct Case {
    const char* method;
    const char* path;
    const char* handler;  // none: not found
    const char* allowed;
  } cases[] = {
      {"GET", "/settings", "page", "GET"},
      {"HEAD", "/settings", "page", "GET"},
      {"POST", "/settings", nullptr, "GET"},
      {"GET", "/settings/erase", nullptr, "POST"},
      {"POST", "/settings/language", "choose language", "GET, POST"},
      {"GET", "/fragments/balance", "fragment", "GET"},
      {"GET", "/fragments/special", "special", "GET"},  // an exact path before a prefix
      {"GET", "/fragments", nullptr, ""},
      {"GET", "/settingsx", nullptr, ""},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.method) + " " + c.path;
    EXPECT_EQ(answer(routes, c.method, c.path), c.handler ? c.handler : "") << label;
    EXPECT_EQ(routes.find(c.method, c.path).allowed, c.allowed) << label;
  }
  // The same method and path twice is refused when added, not settled by order.
  EXPECT_THROW(routes.post("/settings/erase", named("again")), std::logic_error);
}

// A guard answers for the routes added under it, and only for them.
TEST(RouteTableTest, AGuardAnswersForTheRoutesAddedUnderIt) {
  RouteTable routes;
  // The guard reads this by reference on each request, so opening it later needs no new routes.
  bool open = false;
  routes.guarded(
      [&](const RouteCall& c) -> std::optional<WebResponse> {
        if (open) return std::nullopt;
        WebResponse r;
        r.body = "guarded " + c.request.path;
        return r;
      },
      [&] { routes.get("/budget", named("budget")); });
  routes.get("/", named("home"));
  EXPECT_EQ(answer(routes, "GET", "/budget"), "guarded /budget");
  EXPECT_EQ(answer(routes, "GET", "/"), "home");
  // With the guard returning nullopt, the same route reaches its own handler.
  open = true;
  EXPECT_EQ(answer(routes, "GET", "/budget"), "budget");
}

}  // namespace
}  // namespace brellow::web
