#pragma once

// What the accounts and categories screens share: reading their form fields, answering with a
// template, refusing input with a message the open editor shows, and the rows' move buttons.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uuid.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

const std::string* formField(const WebRequest& request, std::string_view name);

WebResponse answer(const Templates& templates, std::string_view name, const TemplateData& data, int status = 200);
WebResponse methodNotAllowed(const Templates& templates, bool post);
// `handler`, with a store that cannot be read answered by `unreadable` (logged with `what`).
RouteHandler readingTheStore(const Templates& templates, std::string what, std::string unreadable,
                             std::function<WebResponse(const RouteCall&)> handler);
// Adds a screen's routes, each read through `readingTheStore`.
class StoreScreenRoutes {
 public:
  StoreScreenRoutes(RouteTable& routes, const Templates& templates, std::string what, std::string unreadable);
  void get(std::string path, std::function<WebResponse(const RouteCall&)> handler);
  void post(std::string path, std::function<WebResponse(const RouteCall&)> handler);

 private:
  RouteTable& routes_;
  const Templates& templates_;
  std::string what_;
  std::string unreadable_;
};
// 400 with the one-line reason; the page shows it in the editor (or above the list).
WebResponse refusal(const Templates& templates, const std::string& message);

// The field `id`: none (a new record) when absent or empty; `valid` false when it is no id.
struct IdField {
  bool valid = true;
  std::optional<Uuid> id;
};
IdField idField(const WebRequest& request);

// A new place in a list of `count` rows, from the field `position` (0 is the top).
std::optional<std::size_t> positionField(const WebRequest& request, std::size_t count);

// The values of a row's move buttons and its place, for a row at `index` of `count` named `label`.
void setMoveButtons(TemplateData& row, std::size_t index, std::size_t count, const std::string& label);

}  // namespace brellow::web
