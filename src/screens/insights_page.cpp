/*
 * Turns the view model's insights states into template data: the period choice, the slider's
 * cards, a ring or twelve month bars, and the category rows. insightsData picks the monthly or
 * yearly state and passes it to the helpers, which take shapes from the chart functions and
 * amounts from moneyText. The chosen card sets the currency for the whole chart and its spoken
 * description, with USD when there is no card. Nothing is kept between calls, so each page
 * reflects the model at that moment.
 */
#include "screens/insights_page.h"

#include <cmath>

#include "core/money.h"
#include "core/recurrence.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "screens/feedback_banner.h"
#include "screens/insights_chart.h"
#include "screens/mini_pie.h"

namespace brellow::web {
namespace {

// The ring is 300 units across and its band is 38 thick (150 - 112).
constexpr double kPieRadius = 150;
constexpr double kPieInner = 112;
constexpr BarBox kBars{};

TemplateData t(std::string_view key) { return text(localized(key)); }

// Puts the values into the "%@" marks from left to right. For "Categories in %@: %@" with "May"
// first, the mark at 14 is replaced and `from` becomes 17, so the next mark, now at 19, takes the
// second value. Surplus values are dropped and surplus marks stay.
std::string fill(std::string format, std::initializer_list<std::string> values) {
  std::size_t from = 0;
  for (const auto& value : values) {
    auto at = format.find("%@");
    if (at == std::string::npos || at < from) break;
    format.replace(at, 2, value);
    from = at + value.size();
  }
  return format;
}

// The card whose id is the state's index, else the last card, else null when there are no slides.
// The pointer leads into `state` and holds only while its slides stay unchanged.
const StatsState* chosenCard(const InsightsState& state) {
  for (const auto& card : state.slides)
    if (card.id == state.index) return &card;
  return state.slides.empty() ? nullptr : &state.slides.back();
}

// The colour name doubles as the text key, except that "budget" marks the unspent part and needs
// words of its own.
std::string colourWord(const std::string& colour) { return localized(colour == "budget" ? "budget left" : colour); }

// A store failure is logged and treated as no budget, so the yearly chart still appears, without
// its rule.
std::optional<double> firstBudget(AppViewModel& vm) {
  try {
    if (const Budget* budget = fetchMonthlyBudget(vm.mainContext())) return budget->amount();
  } catch (const StoreError& e) {
    logLine(std::string("Failed reading the budget: ") + e.what());
  }
  return std::nullopt;
}

TemplateData cardData(const StatsState& card, bool displayCoins) {
  TemplateData d;
  d.set("id", text(std::to_string(card.id)));
  d.set("title", text(card.title.value_or("")));
  d.set("amount", text(moneyText(card.amount, card.currencyCode, card.isShortSymbol, displayCoins)));
  auto line = budgetLine(card, displayCoins);
  d.set("hasBudget", line.has_value());
  d.set("budgetLine", text(line.value_or("")));
  // The subtitle is what remains of the budget, so a negative one means overspent; without a
  // budget this stays false.
  d.set("over", card.subtitle && *card.subtitle < 0);
  d.set("setBudget", t("Set Budget"));
  return d;
}

TemplateData pieData(const InsightsState& state, bool displayCoins, const StatsState* card) {
  TemplateData d;
  d.set("size", text(svgNumber(2 * kPieRadius)));
  d.set("label", text(pieDescription(state, displayCoins)));
  TemplateList sectors;
  const std::string code = card ? card->currencyCode : "USD";
  const bool shortSymbol = card && card->isShortSymbol;
  // With an amount of 0, sectors that are still drawn stand for no spending or income, so their
  // title says so instead of naming a sum.
  const bool empty = !card || card->amount == 0;
  for (const auto& s : pieSectors(state.chart, kPieRadius, kPieInner)) {
    TemplateData sd;
    sd.set("path", text(s.path));
    sd.set("color", text(s.color));
    sd.set("title", text(empty ? localized("Nothing yet")
                               : colourWord(s.color) + ": " + moneyText(s.value, code, shortSymbol, displayCoins)));
    sectors.push_back(sd);
  }
  d.set("sectors", sectors);
  return d;
}

TemplateData barsData(const InsightsState& state, std::optional<double> budget, bool displayCoins,
                      const StatsState* card) {
  const MonthBars bars = monthBars(state.chart, budget, kBars);
  const std::string code = card ? card->currencyCode : "USD";
  const bool shortSymbol = card && card->isShortSymbol;
  // The index counts years from the present one: 0 is this year, and -1 in 2025 gives the start of
  // 2024.
  const Date yearStart = startOfYear(addYears(now(), int(state.index)));
  TemplateData d;
  d.set("width", text(svgNumber(kBars.width)));
  // The extra 18 units below the bars hold the month letters, whose baseline lies 14 units down:
  // 178 high in all, with letters at 174.
  d.set("height", text(svgNumber(kBars.height + 18)));
  d.set("label", text(barsDescription(state, budget, displayCoins)));
  TemplateList months;
  for (const auto& bar : bars.months) {
    TemplateData m;
    // Numbered by month, which keeps the clip ids distinct within the chart.
    m.set("clipId", text("bar-" + std::to_string(bar.month)));
    m.set("x", text(svgNumber(bar.x)));
    m.set("labelX", text(svgNumber(bar.x + kBars.barWidth / 2)));
    m.set("labelY", text(svgNumber(kBars.height + 14)));
    m.set("width", text(svgNumber(kBars.barWidth)));
    m.set("top", text(svgNumber(bar.top)));
    // SVG's y grows downwards, so a height is the floor minus the top: a top at 40 in the box of
    // 160 gives 120.
    m.set("stackHeight", text(svgNumber(kBars.height - bar.top)));
    m.set("baseY", text(svgNumber(kBars.height - bars.baseHeight)));
    m.set("baseHeight", text(svgNumber(bars.baseHeight)));
    const Date month = addMonths(yearStart, bar.month);
    // Five letters ask for the narrow month name, usually one character, and four for the full
    // name.
    m.set("symbol", text(formatSkeleton(month, "LLLLL")));
    m.set("monthName", text(formatSkeleton(month, "LLLL")));
    TemplateList segments;
    for (const auto& s : bar.segments) {
      TemplateData sd;
      sd.set("y", text(svgNumber(s.y)));
      sd.set("height", text(svgNumber(s.height)));
      sd.set("color", text(s.color));
      sd.set("title", text(formatSkeleton(month, "LLLL") + ", " + colourWord(s.color) + ": " +
                           moneyText(s.value, code, shortSymbol, displayCoins)));
      segments.push_back(sd);
    }
    m.set("segments", segments);
    m.set("hasSegments", !bar.segments.empty());
    months.push_back(m);
  }
  d.set("months", months);
  d.set("hasRule", bars.ruleY.has_value());
  // The 0 is only a filler for a missing rule; `hasRule` tells the two apart.
  d.set("ruleY", text(svgNumber(bars.ruleY.value_or(0))));
  return d;
}

TemplateData rowData(const RowState& row) {
  // A row with a budget starts from the small pie's values and gets the row's own added; others
  // start empty.
  TemplateData d = row.budget ? miniPieData(*row.budget) : TemplateData();
  d.set("id", text(row.id ? row.id->toString() : ""));
  d.set("color", text(row.color.value_or("grey")));
  // Lets the template tell a category that is really grey from one that fell back to grey above.
  d.set("hasColor", row.color.has_value());
  d.set("hasBudget", row.budget.has_value());
  d.set("icon", text(row.icon));
  d.set("label", text(row.label));
  d.set("hasCounter", row.counter.has_value());
  d.set("counter", text(std::to_string(row.counter.value_or(0))));
  d.set("value", text(row.value.value_or("")));
  return d;
}

}  // namespace

// The request's word wins when it is one of the two known ones. Anything else, or no word, falls
// back to the stored period, where all but yearly counts as monthly.
Period insightsSpan(const AppPreferences& prefs, const std::optional<std::string>& word) {
  if (word == "monthly") return Period::monthly;
  if (word == "yearly") return Period::yearly;
  return prefs.insightsPeriod() == Period::yearly ? Period::yearly : Period::monthly;
}

std::optional<std::string> budgetLine(const StatsState& card, bool displayCoins) {
  if (!card.subtitle) return std::nullopt;
  const double left = *card.subtitle;
  // The sign moves into the word: -20 becomes the amount 20 with " over", while exactly 0 reads as
  // " left".
  return moneyText(std::fabs(left), card.currencyCode, card.isShortSymbol, displayCoins) +
         localized(left < 0 ? " over" : " left");
}

std::string pieDescription(const InsightsState& state, bool displayCoins) {
  const StatsState* card = chosenCard(state);
  const std::string code = card ? card->currencyCode : "USD";
  const bool shortSymbol = card && card->isShortSymbol;
  const std::string title = card ? card->title.value_or("") : "";
  std::string parts;
  if (card && card->amount != 0) {
    for (const auto& p : state.chart) {
      // Leaves out the same points that pieSectors leaves out, so the text and the ring name the
      // same sectors; written this way it also skips NaN.
      if (!(p.value > 0)) continue;
      if (!parts.empty()) parts += ", ";
      parts += colourWord(p.color.value_or("grey")) + " " + moneyText(p.value, code, shortSymbol, displayCoins);
    }
  }
  if (parts.empty()) return fill(localized("Categories in %@: nothing yet"), {title});
  return fill(localized("Categories in %@: %@"), {title, parts});
}

std::string barsDescription(const InsightsState& state, std::optional<double> budget, bool displayCoins) {
  const StatsState* card = chosenCard(state);
  const std::string code = card ? card->currencyCode : "USD";
  const bool shortSymbol = card && card->isShortSymbol;
  const Date yearStart = startOfYear(addYears(now(), int(state.index)));
  // One total per month across all colours: 30 and 20 at index 2 make 50 for March. The range test
  // keeps a stray index from writing outside the twelve.
  std::vector<double> totals(12, 0);
  for (const auto& p : state.chart)
    if (p.index >= 0 && p.index < 12 && p.value > 0) totals[p.index] += p.value;
  std::string parts;
  // Months without entries are read out too, with a zero amount, just as the chart shows all
  // twelve.
  for (int m = 0; m < 12; ++m) {
    if (!parts.empty()) parts += ", ";
    parts +=
        formatSkeleton(addMonths(yearStart, m), "LLLL") + " " + moneyText(totals[m], code, shortSymbol, displayCoins);
  }
  std::string out = fill(localized("Months of %@: %@"), {card ? card->title.value_or("") : "", parts});
  if (budget && *budget > 0)
    out += "; " + fill(localized("monthly budget %@"), {moneyText(*budget, code, shortSymbol, displayCoins)});
  return out;
}

TemplateData insightsData(AppViewModel& vm, Period span, bool isHome) {
  const bool yearly = span == Period::yearly;
  const InsightsState& state = yearly ? vm.yearly() : vm.monthly();
  const bool displayCoins = vm.prefs().displayCoinsForScreens();
  const bool syncing = vm.cloudKit() && vm.cloudKit()->isImporting();
  // Looks at both periods, so an empty month in a year with entries still gets the period choice
  // and its chart.
  const bool empty = !vm.monthly().hasEntries && !vm.yearly().hasEntries;
  const std::string spanWord(word(span));

  TemplateData d;
  d.set("insightsScreen", true);
  d.set("screenLabel", t("Insights"));
  d.set("span", text(spanWord));
  d.set("scope", text(spanWord));
  d.set("url", text(std::string(isHome ? "/" : "/insights") + "?period=" + spanWord));
  d.set("isHome", isHome);
  d.set("empty", empty);
  d.set("syncing", syncing);
  if (empty) {
    d.set("title", t(syncing ? "Syncing from Cloud" : "No Data Yet"));
    d.set("line", t(syncing ? "Your data will appear shortly" : "Add transactions to see insights"));
    // Ends before the period choice, cards and chart are set, so the template must test `empty`
    // before using them.
    return d;
  }
  d.set("syncingLine", t("Syncing from Cloud"));
  d.set("spansLabel", t("Insights period"));
  TemplateList spans;
  for (Period p : {Period::monthly, Period::yearly}) {
    TemplateData b;
    b.set("word", text(std::string(word(p))));
    b.set("label", text(shortLabel(p)));
    b.set("selected", p == span);
    b.set("url", text(std::string(isHome ? "/" : "/insights") + "?period=" + std::string(word(p))));
    spans.push_back(b);
  }
  d.set("spans", spans);
  d.set("sliderLabel", t(yearly ? "Years" : "Months"));
  TemplateList cards;
  for (const auto& card : state.slides) {
    TemplateData c = cardData(card, displayCoins);
    c.set("chosen", card.id == state.index);
    cards.push_back(c);
  }
  d.set("cards", cards);
  d.set("index", text(std::to_string(state.index)));
  const StatsState* card = chosenCard(state);
  d.set("monthly", !yearly);
  // The budget is fetched only for the bars, which draw it as a rule; the ring needs nothing
  // beyond the state's own points.
  if (yearly)
    d.set("bars", barsData(state, firstBudget(vm), displayCoins, card));
  else
    d.set("pie", pieData(state, displayCoins, card));
  TemplateList rows;
  for (const auto& row : state.rows) rows.push_back(rowData(row));
  d.set("rows", rows);
  d.set("hasRows", !state.rows.empty());
  d.set("topCategories", t("Top Categories"));
  if (isHome) setFeedbackPlace(d, vm);
  return d;
}

TemplateData metricData(AppViewModel& vm) {
  const Metric chosen = vm.prefs().metric();
  TemplateData d;
  d.set("label", t("Metric"));
  // The top bar shows the metric picker instead of a title; the screen's heading stays for
  // those who cannot see it.
  d.set("heading", t("Insights"));
  TemplateList items;
  for (Metric m : {Metric::expense, Metric::income}) {
    TemplateData item;
    item.set("word", text(std::string(word(m))));
    item.set("title", t(m == Metric::expense ? "Expense" : "Income"));
    item.set("selected", m == chosen);
    items.push_back(item);
  }
  d.set("items", items);
  return d;
}

// Goes by the stored period, not by a word in the address, so a newly chosen period has to be
// stored before this is called for the two to agree. Without rows in that period the button is
// hidden.
TemplateData clockData(AppViewModel& vm) {
  const InsightsState& state = vm.prefs().insightsPeriod() == Period::yearly ? vm.yearly() : vm.monthly();
  TemplateData d;
  d.set("show", !state.rows.empty());
  d.set("label", t("All transactions of the period"));
  return d;
}

}  // namespace brellow::web
