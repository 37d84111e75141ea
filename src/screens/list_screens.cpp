#include "screens/list_screens.h"

#include <array>
#include <optional>

#include "core/money.h"
#include "editing/input_rules.h"
#include "platform/strings.h"
#include "screens/entry_rows.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

constexpr std::size_t kMaxSearch = 200;

TemplateData t(std::string_view key) { return text(localized(key)); }

const std::string* param(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  return it == request.params.end() ? nullptr : &it->second;
}

bool syncing(AppViewModel& vm) { return vm.cloudKit() && vm.cloudKit()->isImporting(); }

void setSections(TemplateData& d, const std::vector<EntrySection>& sections, bool displayCoins,
                 std::string_view prefix) {
  TemplateList list;
  for (std::size_t i = 0; i < sections.size(); ++i)
    list.push_back(entrySectionData(sections[i], i, displayCoins, prefix));
  d.set("sections", list);
  d.set("hasSections", !sections.empty());
  setEntryRowTexts(d);
}

void setEmpty(TemplateData& d, AppViewModel& vm, std::string_view title, std::string_view line) {
  const bool sync = syncing(vm);
  d.set("syncing", sync);
  d.set("emptyTitle", t(sync ? "Syncing from Cloud" : title));
  d.set("emptyLine", t(sync ? "Your data will appear shortly" : line));
}

TemplateData metricButton(std::string_view word, std::string_view label, bool selected) {
  TemplateData b;
  b.set("word", text(std::string(word)));
  b.set("label", t(label));
  b.set("selected", selected);
  return b;
}

WebResponse chooseMetric(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const std::string* value = param(request, "metric");
  if (!value || (*value != "expense" && *value != "income"))
    return refusedResponse(templates, localized("Choose Expense or Income."));
  vm.selectMetric(*value == "income" ? Metric::income : Metric::expense);
  // Built at once, so the answer already shows the chosen metric's list; the rebuild that
  // selectMetric starts brings the same state later.
  vm.send(action::LoadRecurrings{});
  return renderedResponse(templates, "lists-recurrings", recurringsData(vm));
}

WebResponse search(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const std::string* value = param(request, "q");
  const std::string q = value ? *value : "";
  if (q.size() > kMaxSearch || textError(q, "the search text"))
    return refusedResponse(templates, localized("The search text is too long."));
  vm.send(action::Search{q});
  WebResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

}  // namespace

bool isListScreenPage(std::string_view path) {
  return path == "/entries" || path == "/recurrings" || path == "/search";
}

bool isListScreenPost(std::string_view path) { return path == "/recurrings/metric" || path == "/search/query"; }

bool isListScreenFragment(std::string_view name) {
  return name == "entryList" || name == "recurrings" || name == "search";
}

TemplateData entryListData(AppViewModel& vm) {
  const EntryListState& state = vm.entryList();
  TemplateData d;
  d.set("title", text(state.title));
  d.set("screenLabel", text(state.title));
  d.set("hasSubtitle", state.subtitle.has_value());
  d.set("subtitle", text(state.subtitle.value_or("")));
  setSections(d, state.sections, vm.prefs().displayCoinsForScreens(), "list-day-");
  return d;
}

TemplateData recurringsData(AppViewModel& vm) {
  const RecurringsState& state = vm.recurrings();
  const bool displayCoins = vm.prefs().displayCoinsForScreens();
  TemplateData d;
  d.set("screenLabel", t("Recurrings"));
  d.set("metricLabel", t("Metric"));
  const bool income = vm.prefs().metric() == Metric::income;
  TemplateList metrics;
  metrics.push_back(metricButton("expense", "Expense", !income));
  metrics.push_back(metricButton("income", "Income", income));
  d.set("metrics", metrics);
  d.set("statsTitle", text(state.stats.title.value_or(localized("Yearly"))));
  d.set("statsAmount",
        text(moneyText(state.stats.amount, state.stats.currencyCode, state.stats.isShortSymbol, displayCoins)));
  setSections(d, state.sections, displayCoins, "recurring-");
  setEmpty(d, vm, "No Recurring Transactions", "Your recurring transactions will appear here");
  return d;
}

TemplateData searchData(AppViewModel& vm) {
  const SearchState& state = vm.search();
  TemplateData d;
  d.set("screenLabel", t("Search results"));
  d.set("query", text(state.query));
  d.set("hasQuery", !state.query.empty());
  setSections(d, state.sections, vm.prefs().displayCoinsForScreens(), "found-");
  d.set("emptyTitle", t("No Results Found"));
  d.set("emptyLine", t("No matching transactions found"));
  return d;
}

WebResponse listScreenPage(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                           TemplateData frame) {
  frame.set("backLabel", t("Back"));
  if (request.path == "/entries") {
    std::optional<Uuid> id;
    if (const std::string* c = param(request, "category"); c && !c->empty()) {
      id = Uuid::parse(*c);
      if (!id) return refusedResponse(templates, localized("That is not a category's id."));
    }
    vm.send(action::LoadEntryList{id});
    frame.set("entryList", entryListData(vm));
    frame.set("category", text(id ? id->toString() : ""));
    frame.set("pageTitle", text(vm.entryList().title));
  } else if (request.path == "/recurrings") {
    vm.send(action::LoadRecurrings{});
    frame.set("recurrings", recurringsData(vm));
    frame.set("pageTitle", t("Recurrings"));
  } else {
    const std::string* q = param(request, "q");
    const std::string text_ = q ? *q : "";
    if (text_.size() > kMaxSearch || textError(text_, "the search text"))
      return refusedResponse(templates, localized("The search text is too long."));
    vm.send(action::Search{text_});
    TemplateData s = searchData(vm);
    s.set("field", text(text_));
    frame.set("search", s);
    frame.set("pageTitle", t("Search"));
    frame.set("prompt", t("Search transactions"));
    // The floating bar stays away while searching.
    frame.set("fab", false);
  }
  return renderedResponse(templates, "lists", frame);
}

WebResponse listScreenPost(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  if (request.path == "/recurrings/metric") return chooseMetric(request, vm, templates);
  return search(request, vm, templates);
}

WebResponse listScreenFragment(std::string_view name, AppViewModel& vm, const Templates& templates) {
  if (name == "entryList") return renderedResponse(templates, "lists-entries", entryListData(vm));
  if (name == "recurrings") return renderedResponse(templates, "lists-recurrings", recurringsData(vm));
  return renderedResponse(templates, "lists-search", searchData(vm));
}

}  // namespace brellow::web
