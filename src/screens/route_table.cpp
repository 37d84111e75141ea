/*
 * Collects routes in a list and finds the best one for a method and path. The public adders all go
 * through `add`, which rejects duplicates and wraps the handler in the guards active at that
 * moment. Guards are therefore fixed when a route is added, and `find` knows nothing of them.
 */
#include "screens/route_table.h"

#include <stdexcept>

namespace brellow::web {

void RouteTable::get(std::string path, RouteHandler handler) { add("GET", std::move(path), false, std::move(handler)); }

void RouteTable::post(std::string path, RouteHandler handler) {
  add("POST", std::move(path), false, std::move(handler));
}

void RouteTable::getUnder(std::string prefix, RouteHandler handler) {
  add("GET", std::move(prefix), true, std::move(handler));
}

// Calls may nest: the guard stays on the stack only while `add` runs, and routes added later are
// free of it.
void RouteTable::guarded(Guard guard, const std::function<void()>& add) {
  guards_.push_back(std::move(guard));
  add();
  guards_.pop_back();
}

void RouteTable::add(std::string method, std::string path, bool prefix, RouteHandler handler) {
  for (const Route& r : routes_)
    if (r.method == method && r.path == path && r.prefix == prefix)
      throw std::logic_error("a second route for " + method + " " + path);
  // Wrapping starts with the innermost guard, so the outermost ends up outside and is asked first.
  for (auto guard = guards_.rbegin(); guard != guards_.rend(); ++guard)
    handler = [g = *guard, inner = std::move(handler)](const RouteCall& call) {
      if (auto answer = g(call)) return std::move(*answer);
      return inner(call);
    };
  routes_.push_back({std::move(method), std::move(path), prefix, std::move(handler)});
}

RouteTable::Found RouteTable::find(std::string_view method, std::string_view path) const {
  // HEAD is answered as GET (without its body, by the server).
  const std::string_view wanted = method == "HEAD" ? "GET" : method;
  // The handler pointer leads into `routes_`, so it must not be kept while routes are added. No
  // handler and an empty `allowed` mean the path is unknown.
  Found found;
  const Route* best = nullptr;
  auto matches = [&](const Route& r) { return r.prefix ? path.starts_with(r.path) : path == r.path; };
  for (const Route& r : routes_) {
    if (!matches(r)) continue;
    // An exact path wins over a prefix, and a longer prefix over a shorter one.
    if (r.method == wanted && (!best || (best->prefix && (!r.prefix || r.path.size() > best->path.size())))) best = &r;
    if (found.allowed.find(r.method) == std::string::npos)
      found.allowed += (found.allowed.empty() ? "" : ", ") + r.method;
  }
  if (best) found.handler = &best->handler;
  return found;
}

}  // namespace brellow::web
