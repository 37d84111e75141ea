/*
 * Checks the insights screen's posted fields against the words and card ids it accepts, then turns
 * them into model actions. Each handler validates before it sends anything, so a refused post
 * leaves the model untouched. The metric and period handlers answer with freshly rendered values,
 * while a card choice answers with an empty 204.
 */
#include "screens/insights_routes.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "editing/input_rules.h"
#include "platform/strings.h"
#include "screens/insights_page.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

constexpr std::size_t kMaxField = 32;

WebResponse refused(const Templates& templates, std::string_view key) {
  return refusedResponse(templates, localized(key));
}

// A missing, over-long or textError-rejected field gives nullopt in each case, so callers have a
// single failure to handle.
std::optional<std::string> field(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  if (it == request.params.end() || it->second.size() > kMaxField || textError(it->second, name)) return std::nullopt;
  return it->second;
}

std::optional<Period> spanFromWord(const std::optional<std::string>& w) {
  if (w == "monthly") return Period::monthly;
  if (w == "yearly") return Period::yearly;
  return std::nullopt;
}

WebResponse chooseMetric(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  auto value = field(request, "metric");
  auto metric = value ? metricFromWord(*value) : std::nullopt;
  if (!metric) return refused(templates, "Choose Expense or Income.");
  vm.send(action::SelectMetric{*metric});
  return renderedResponse(templates, "insights-metric", metricData(vm));
}

// The answer is built from the span just checked, not from a stored choice read back.
WebResponse chooseSpan(const WebRequest& request, AppViewModel& vm, const Templates& templates, bool isHome) {
  auto span = spanFromWord(field(request, "period"));
  if (!span) return refused(templates, "Choose 1M or 1Y.");
  vm.send(action::SelectInsightsPeriod{*span});
  return renderedResponse(templates, "insights", insightsData(vm, *span, isHome));
}

WebResponse chooseCard(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  auto span = spanFromWord(field(request, "scope"));
  auto value = field(request, "index");
  std::int64_t index = 0;
  // from_chars must stop exactly at the end, so "12x" is refused. The empty check is needed
  // because an empty value also stops at its end and would pass as index 0.
  const bool number =
      value && !value->empty() &&
      std::from_chars(value->data(), value->data() + value->size(), index).ptr == value->data() + value->size();
  if (!span || !number) return refused(templates, "Choose one of the period cards.");
  // The posted index is matched against the slides' ids within the named scope, not against their
  // positions.
  const InsightsState& state = *span == Period::yearly ? vm.yearly() : vm.monthly();
  const bool known =
      std::any_of(state.slides.begin(), state.slides.end(), [&](const StatsState& s) { return s.id == index; });
  if (!known) return refused(templates, "Choose one of the period cards.");
  // Posting the card already selected sends no action and still answers 204.
  if (index != state.index) {
    vm.send(
        action::SelectInsightsIndex{*span == Period::yearly ? InsightsScope::yearly : InsightsScope::monthly, index});
    vm.send(action::UpdateInsights{});
  }
  WebResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

}  // namespace

void addInsightsRoutes(RouteTable& routes, const Templates& templates, std::function<bool()> isHome) {
  // Handlers keep this pointer, so the templates must outlive the routes. isHome is copied and
  // asked again on each period post.
  const Templates* t = &templates;
  routes.post("/insights/metric", [t](const RouteCall& c) { return chooseMetric(c.request, c.model(), *t); });
  routes.post("/insights/period",
              [t, isHome](const RouteCall& c) { return chooseSpan(c.request, c.model(), *t, isHome()); });
  routes.post("/insights/index", [t](const RouteCall& c) { return chooseCard(c.request, c.model(), *t); });
}

}  // namespace brellow::web
