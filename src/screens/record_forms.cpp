/*
 * Answers shared by the record screens: it wraps route handlers, reads form fields and builds
 * responses and row values. Routes added through `StoreScreenRoutes` pass through
 * `readingTheStore`, which turns a `StoreError` thrown by the handler into a logged 400 answer.
 * Field readers return a null pointer, an empty optional or a `valid` flag instead of throwing, so
 * a handler decides what to refuse.
 */
#include "screens/record_forms.h"

#include <charconv>

#include "platform/log.h"
#include "platform/object_store.h"
#include "platform/strings.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

// Replaces the first "%@" of the localized text, so each translation puts the name where its
// grammar needs it: "Move %@ up" with "Cash" gives "Move Cash up". A text without the placeholder
// comes back unchanged.
std::string withName(std::string_view key, const std::string& name) {
  std::string out = localized(key);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

}  // namespace

RouteHandler readingTheStore(const Templates& templates, std::string what, std::string unreadable,
                             std::function<WebResponse(const RouteCall&)> handler) {
  // The returned handler keeps this pointer, so the templates must outlive every route made here.
  const Templates* t = &templates;
  return [t, what = std::move(what), unreadable = std::move(unreadable),
          handler = std::move(handler)](const RouteCall& call) {
    try {
      return handler(call);
    } catch (const StoreError& e) {
      logLine("Failed loading " + what + ": " + e.what());
      // `unreadable` is a key looked up at the time of the failure, so the message follows the
      // language in use then.
      return refusal(*t, localized(unreadable));
    }
  };
}

StoreScreenRoutes::StoreScreenRoutes(RouteTable& routes, const Templates& templates, std::string what,
                                     std::string unreadable)
    : routes_(routes), templates_(templates), what_(std::move(what)), unreadable_(std::move(unreadable)) {}

// `what_` and `unreadable_` are copied into each handler, so this object may go once its routes
// are added.
void StoreScreenRoutes::get(std::string path, std::function<WebResponse(const RouteCall&)> handler) {
  routes_.get(std::move(path), readingTheStore(templates_, what_, unreadable_, std::move(handler)));
}

void StoreScreenRoutes::post(std::string path, std::function<WebResponse(const RouteCall&)> handler) {
  routes_.post(std::move(path), readingTheStore(templates_, what_, unreadable_, std::move(handler)));
}

// Null means the field was not sent, which differs from an empty one. The pointer is into the
// request and lasts no longer than it.
const std::string* formField(const WebRequest& request, std::string_view name) {
  auto it = request.params.find(std::string(name));
  return it == request.params.end() ? nullptr : &it->second;
}

WebResponse answer(const Templates& templates, std::string_view name, const TemplateData& data, int status) {
  WebResponse r;
  r.status = status;
  r.body = templates.render(name, data);
  return r;
}

// `post` tells which method was refused, so the Allow header names the other one.
WebResponse methodNotAllowed(const Templates& templates, bool post) {
  WebResponse r =
      answer(templates, "error", errorData(405, localized("This address does not take that kind of request.")), 405);
  r.headers.emplace_back("Allow", post ? "GET" : "POST");
  return r;
}

WebResponse refusal(const Templates& templates, const std::string& message) {
  TemplateData d;
  d.set("message", text(message));
  return answer(templates, "accounts-refusal", d, 400);
}

IdField idField(const WebRequest& request) {
  const std::string* value = formField(request, "id");
  // The empty result has `valid` true and no id, while a failed parse has `valid` false and no id.
  // Callers must look at `valid` before taking a missing id for a new record.
  if (!value || value->empty()) return {};
  auto id = Uuid::parse(*value);
  return {id.has_value(), id};
}

std::optional<std::size_t> positionField(const WebRequest& request, std::size_t count) {
  const std::string* value = formField(request, "position");
  // Nine digits are at most 999999999, which fits even a 32-bit size.
  if (!value || value->empty() || value->size() > 9) return std::nullopt;
  std::size_t position = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), position);
  // The whole field must be the number, so "3x" is refused. With `count` 3, "2" passes and "3"
  // does not; with `count` 0 nothing passes.
  if (error != std::errc() || end != value->data() + value->size() || position >= count) return std::nullopt;
  return position;
}

void setMoveButtons(TemplateData& row, std::size_t index, std::size_t count, const std::string& label) {
  row.set("position", text(std::to_string(index)));
  row.set("canMoveUp", index > 0);
  row.set("canMoveDown", index + 1 < count);
  // The unsigned index would wrap below zero at the top row, so that row keeps 0. At index 2 of 3,
  // `down` is 3, but `canMoveDown` is false there.
  row.set("up", text(std::to_string(index > 0 ? index - 1 : 0)));
  row.set("down", text(std::to_string(index + 1)));
  row.set("moveUpLabel", text(withName("Move %@ up", label)));
  row.set("moveDownLabel", text(withName("Move %@ down", label)));
}

}  // namespace brellow::web
