/*
 * Serves the entry list, recurrings and search screens as full pages and as fragments. A page
 * handler checks its input, sends the load or search action, and only then builds its values,
 * because the data functions merely read the model's current state. Fragments skip the action and
 * draw what the model already holds. Search results are also cut to a row budget that travels with
 * a mark of the query it was counted for.
 */
#include "screens/list_screens.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/money.h"
#include "editing/input_rules.h"
#include "platform/strings.h"
#include "screens/entry_rows.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

// Counted in bytes, so text outside ASCII reaches the limit with fewer characters.
constexpr std::size_t kMaxSearch = 200;
// Search results are drawn a page at a time: a short text can match most of the store, and
// drawing every match at once would keep the first rows waiting. The rest come as the list
// scrolls to its end.
constexpr std::size_t kSearchPage = 150;

TemplateData t(std::string_view key) { return text(localized(key)); }

// Null means the parameter is absent, which differs from present but empty. The pointer refers
// into the request and must not outlive it.
const std::string* param(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  return it == request.params.end() ? nullptr : &it->second;
}

// Without a cloudKit object nothing can be importing, so the answer is false.
bool syncing(AppViewModel& vm) { return vm.cloudKit() && vm.cloudKit()->isImporting(); }

// Each section is built with its index and the screen's prefix. The recurrings and entry list draw
// all their rows; searchData has its own loop because it must limit them.
void setSections(TemplateData& d, const std::vector<EntrySection>& sections, bool displayCoins,
                 std::string_view prefix) {
  TemplateList list;
  for (std::size_t i = 0; i < sections.size(); ++i)
    list.push_back(entrySectionData(sections[i], i, displayCoins, prefix));
  d.set("sections", list);
  d.set("hasSections", !sections.empty());
  setEntryRowTexts(d);
}

// While an import runs, both given texts give way to the syncing ones, since an empty list may
// then only mean that the data has not arrived yet.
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
  // After this check the value is one of two exact words, which lets the choice below treat
  // anything but "income" as expense.
  if (!value || (*value != "expense" && *value != "income"))
    return refusedResponse(templates, localized("Choose Expense or Income."));
  vm.send(action::SelectMetric{*value == "income" ? Metric::income : Metric::expense});
  // Built at once, so the answer already shows the chosen metric's list; the rebuild that
  // selectMetric starts brings the same state later.
  vm.send(action::LoadRecurrings{});
  return renderedResponse(templates, "lists-recurrings", recurringsData(vm));
}

// A missing `q` is searched as empty text. The answer carries no rows: they are read from the
// model's search state by searchData.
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

bool isListScreenFragment(std::string_view name) {
  return name == "entryList" || name == "recurrings" || name == "search";
}

// Reads the list loaded last and loads nothing itself, so a caller that wants another category
// must send LoadEntryList first.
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

// The metric buttons follow the stored preference while the rows come from the recurrings state,
// so after a metric change LoadRecurrings has to run before this for the two to agree.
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

// Which search a list's address belongs to; a number, so the address needs no encoding.
std::string searchMark(const std::string& query) { return std::to_string(std::hash<std::string>{}(query)); }

// How many result rows the page shows: what it asks for, in whole pages, at least one page. A
// list scrolled far for an earlier text starts again at one page for a new one.
std::size_t searchRows(const WebRequest* request, const std::string& query) {
  // Without a request, or when `for` marks another query, `rows` is not even read and the result
  // is one page.
  const std::string* mark = request ? param(*request, "for") : nullptr;
  const std::string* value = request && mark && *mark == searchMark(query) ? param(*request, "rows") : nullptr;
  std::size_t rows = 0;
  if (value) {
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), rows);
    // A number followed by other characters, such as "300x", or one out of range counts as no
    // request for rows at all.
    if (ec != std::errc() || end != value->data() + value->size()) rows = 0;
  }
  // Rounds up to whole pages: 300 gives 449 / 150 = 2 pages, 301 gives 450 / 150 = 3 pages or 450
  // rows, and 0 is raised to one page. The upper bound holds the result at 1,500,000 rows.
  const std::size_t pages = std::clamp<std::size_t>((rows + kSearchPage - 1) / kSearchPage, 1, 10'000);
  return pages * kSearchPage;
}

// Spends `rows` across the sections in order. With 150 rows and sections of 100, 80 and 20, the
// first takes 100, the second is given the remaining 50 and sets `more`, and the third is not
// built. Sections of 100 and 50 use the budget up exactly, and `more` stays false.
TemplateData searchData(AppViewModel& vm, std::size_t rows) {
  const SearchState& state = vm.search();
  const bool displayCoins = vm.prefs().displayCoinsForScreens();
  TemplateData d;
  d.set("screenLabel", t("Search results"));
  d.set("query", text(state.query));
  d.set("hasQuery", !state.query.empty());
  TemplateList sections;
  std::size_t left = rows;
  bool more = false;
  for (std::size_t i = 0; i < state.sections.size(); ++i) {
    // Reached only when a further section exists after the budget is spent, so something is
    // certainly left to show.
    if (left == 0) {
      more = true;
      break;
    }
    const auto& section = state.sections[i];
    sections.push_back(entrySectionData(section, i, displayCoins, "found-", left));
    more = more || section.rows.size() > left;
    left -= std::min(left, section.rows.size());
  }
  d.set("sections", sections);
  d.set("hasSections", !state.sections.empty());
  setEntryRowTexts(d);
  d.set("rows", text(std::to_string(rows)));
  // Sent back as `for` together with a row count, this lets searchRows recognise the same query.
  d.set("for", text(searchMark(state.query)));
  d.set("more", more);
  d.set("moreRows", text(std::to_string(rows + kSearchPage)));
  d.set("emptyTitle", t("No Results Found"));
  d.set("emptyLine", t("No matching transactions found"));
  return d;
}

namespace {

// An absent and an empty category both load the list without an id. An unreadable id is refused
// before any action is sent, so the model keeps its previous list.
WebResponse entriesPage(const WebRequest& request, AppViewModel& vm, const Templates& templates, TemplateData frame) {
  frame.set("backLabel", t("Back"));
  std::optional<Uuid> id;
  if (const std::string* c = param(request, "category"); c && !c->empty()) {
    id = Uuid::parse(*c);
    if (!id) return refusedResponse(templates, localized("That is not a category's id."));
  }
  vm.send(action::LoadEntryList{id});
  frame.set("entryList", entryListData(vm));
  frame.set("category", text(id ? id->toString() : ""));
  frame.set("pageTitle", text(vm.entryList().title));
  return renderedResponse(templates, "lists", frame);
}

WebResponse recurringsPage(AppViewModel& vm, const Templates& templates, TemplateData frame) {
  frame.set("backLabel", t("Back"));
  vm.send(action::LoadRecurrings{});
  frame.set("recurrings", recurringsData(vm));
  frame.set("pageTitle", t("Recurrings"));
  return renderedResponse(templates, "lists", frame);
}

// The row count is worked out after the search action, because its mark is compared with the query
// the model now holds. `field` keeps the text exactly as the address gave it, beside the model's
// own `query`.
WebResponse searchPage(const WebRequest& request, AppViewModel& vm, const Templates& templates, TemplateData frame) {
  frame.set("backLabel", t("Back"));
  const std::string* q = param(request, "q");
  const std::string text_ = q ? *q : "";
  if (text_.size() > kMaxSearch || textError(text_, "the search text"))
    return refusedResponse(templates, localized("The search text is too long."));
  vm.send(action::Search{text_});
  TemplateData s = searchData(vm, searchRows(&request, vm.search().query));
  s.set("field", text(text_));
  frame.set("search", s);
  frame.set("pageTitle", t("Search"));
  frame.set("prompt", t("Search transactions"));
  // The floating bar stays away while searching.
  frame.set("fab", false);
  return renderedResponse(templates, "lists", frame);
}

}  // namespace

// The handlers keep a pointer to the templates, which must outlive the routes, and their own copy
// of `frame`. It is called anew for each page request, before the handler checks the address; the
// two posts do without it.
void addListScreenRoutes(RouteTable& routes, const Templates& templates,
                         std::function<TemplateData(const RouteCall&)> frame) {
  const Templates* t = &templates;
  routes.get("/entries", [t, frame](const RouteCall& c) { return entriesPage(c.request, c.model(), *t, frame(c)); });
  routes.get("/recurrings", [t, frame](const RouteCall& c) { return recurringsPage(c.model(), *t, frame(c)); });
  routes.get("/search", [t, frame](const RouteCall& c) { return searchPage(c.request, c.model(), *t, frame(c)); });
  routes.post("/recurrings/metric", [t](const RouteCall& c) { return chooseMetric(c.request, c.model(), *t); });
  routes.post("/search/query", [t](const RouteCall& c) { return search(c.request, c.model(), *t); });
}

// A name other than the first two falls through to search, so callers should test it with
// isListScreenFragment first.
WebResponse listScreenFragment(const WebRequest& request, std::string_view name, AppViewModel& vm,
                               const Templates& templates) {
  if (name == "entryList") return renderedResponse(templates, "lists-entries", entryListData(vm));
  if (name == "recurrings") return renderedResponse(templates, "lists-recurrings", recurringsData(vm));
  return renderedResponse(templates, "lists-search", searchData(vm, searchRows(&request, vm.search().query)));
}

}  // namespace brellow::web
