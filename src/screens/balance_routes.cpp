/*
 * Answers the balance screen's posts in one pattern: read a field of the form, check it, send an
 * action to the browser's model, then render the changed part from that model. The check comes
 * before the send, so a refused request leaves the model untouched, and the render comes after it,
 * so the answer shows the new state. Adding feed rows and refreshing the feed differ: the first
 * answers without a body and the second sends no action.
 */
#include "screens/balance_routes.h"

#include <array>

#include "editing/input_rules.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/balance_page.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

// A longer value counts as missing, so it gets the same refusal as an absent field. An id in the
// usual 36-character form fits.
constexpr std::size_t kMaxField = 64;
// The page's marks of the part above the feed and of the feed's sections: far below the form cap.
constexpr std::size_t kMaxTopMark = 16;
constexpr std::size_t kMaxSectionMarks = 15000;

WebResponse refused(const Templates& templates, std::string_view key) {
  return refusedResponse(templates, localized(key));
}

// The field's text when it is present, short and well-formed.
std::optional<std::string> field(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  if (it == request.params.end() || it->second.size() > kMaxField || textError(it->second, name)) return std::nullopt;
  return it->second;
}

// A store that cannot be read counts as a missing entry: the failure is logged and askDelete
// refuses instead of failing.
bool entryExists(AppViewModel& vm, const Uuid& id) {
  try {
    return fetchEntry(vm.mainContext(), id) != nullptr;
  } catch (const StoreError& e) {
    logLine(std::string("Failed finding the transaction: ") + e.what());
    return false;
  }
}

WebResponse choosePeriod(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  auto value = field(request, "period");
  auto period = value ? periodFromWord(*value) : std::nullopt;
  if (!period) return refused(templates, "Choose one of the chart periods.");
  vm.send(action::SelectChartPeriod{*period});
  return renderedResponse(templates, "balance-top", balanceTopData(vm, templates));
}

WebResponse chooseAccount(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  auto value = field(request, "account");
  if (!value) return refused(templates, "Choose an account or All Accounts.");
  // An empty field means All Accounts and is sent on as no id. Other text has to parse and match
  // an active row, so an id that exists but is not active is refused too.
  std::optional<Uuid> id;
  if (!value->empty()) {
    id = Uuid::parse(*value);
    const auto& active = vm.accounts().activeRows;
    const bool known =
        id && std::any_of(active.begin(), active.end(), [&](const RowState& row) { return row.id == id; });
    if (!known) return refused(templates, "That account is not among the active accounts.");
  }
  vm.send(action::SelectAccount{id});
  return renderedResponse(templates, "balance-picker", pickerData(vm));
}

WebResponse noContent() {
  WebResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

WebResponse moreRows(AppViewModel& vm) {
  vm.send(action::AddFeedRows{});
  return noContent();
}

// What the page shows is read back from its marks; a mark it cannot have made only costs it the
// whole feed.
WebResponse refreshFeed(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  // Unlike field, this allows longer values and does not check the text. An overlong mark becomes
  // nullopt, just like an absent one.
  auto shownField = [&](const std::string& name, std::size_t limit) -> std::optional<std::string> {
    auto it = request.params.find(name);
    if (it == request.params.end() || it->second.size() > limit) return std::nullopt;
    return it->second;
  };
  // Insights as home has a refresh of its own.
  if (!vm.prefs().useAccounts()) return noContent();
  WebResponse r;
  r.body = balanceRefresh(vm, templates, {shownField("top", kMaxTopMark), shownField("shown", kMaxSectionMarks)});
  return r;
}

WebResponse askDelete(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  auto value = field(request, "id");
  auto id = value ? Uuid::parse(*value) : std::nullopt;
  if (!id) return refused(templates, "That is not a transaction's id.");
  if (!entryExists(vm, *id)) return refused(templates, "That transaction does not exist any more.");
  // confirmationData gets only the model, so the entry to confirm has to be in it before the
  // render.
  vm.send(action::ShowEntryDialog{*id});
  return renderedResponse(templates, "confirmation", confirmationData(vm));
}

}  // namespace

void addBalanceRoutes(RouteTable& routes, const Templates& templates) {
  // The handlers keep this pointer, not a copy, so the templates must outlive the route table.
  const Templates* t = &templates;
  routes.post("/balance/period", [t](const RouteCall& c) { return choosePeriod(c.request, c.model(), *t); });
  routes.post("/balance/account", [t](const RouteCall& c) { return chooseAccount(c.request, c.model(), *t); });
  routes.post("/balance/more", [](const RouteCall& c) { return moreRows(c.model()); });
  routes.post("/balance/feed", [t](const RouteCall& c) { return refreshFeed(c.request, c.model(), *t); });
  routes.post("/entry/ask-delete", [t](const RouteCall& c) { return askDelete(c.request, c.model(), *t); });
}

}  // namespace brellow::web
