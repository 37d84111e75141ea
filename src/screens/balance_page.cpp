/*
 * Turns the app model's balance, accounts and preferences into template values for the home
 * screen, and works out the smallest answer to a page's refresh. balanceData fills the whole
 * screen and balanceTopData the part above the feed, whose mark is a print of its own rendered
 * text. A page sends its marks back, and balanceRefresh compares them with newly built ones to
 * replace just what differs. An empty screen has no such parts and is drawn whole.
 */
#include "screens/balance_page.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "assembly/first_start.h"
#include "core/money.h"
#include "core/recurrence.h"
#include "platform/strings.h"
#include "screens/balance_feed_view.h"
#include "screens/entry_rows.h"
#include "screens/feedback_banner.h"
#include "screens/line_chart.h"

namespace brellow::web {
namespace {

// Counted in characters as a reader sees them, not in bytes or code units.
constexpr std::size_t kPickerNameLength = 10;
constexpr ChartBox kChartBox{};

TemplateData t(std::string_view key) { return text(localized(key)); }

// Replaces each "%@" of a localized text with the next value.
std::string fill(std::string format, std::initializer_list<std::string> values) {
  // The search goes on behind the inserted text, so a "%@" inside a value isn't filled in turn.
  // Values without a place left are dropped, and places without a value stay as they are.
  std::size_t from = 0;
  for (const auto& value : values) {
    auto at = format.find("%@", from);
    if (at == std::string::npos) break;
    format.replace(at, 2, value);
    from = at + value.size();
  }
  return format;
}

std::string_view periodWords(Period p) {
  switch (p) {
    case Period::weekly:
      return "the past week";
    case Period::monthly:
      return "the past month";
    case Period::quarterly:
      return "the past quarter";
    case Period::yearly:
      return "the past year";
    case Period::all:
      return "all time";
  }
  return "";
}

// Gives null when the state holds no chart for the period; balanceTopData then shows the card
// without a chart. The pointer leads into `state` and is good just as long as its charts aren't
// replaced.
const BalanceChart* chartOf(const BalanceState& state, Period period) {
  for (const auto& chart : state.charts)
    if (chart.period == period) return &chart;
  return nullptr;
}

// The card's amount and, if there is one, its change. The change is written without a sign and its
// direction travels separately: -20 gives the text for 20, "changeDown" and the label "Down ...".
// A change of 0 is labelled "Up ..." but also sets "changeZero".
TemplateData cardData(const StatsState& stats, bool displayCoins) {
  TemplateData d;
  d.set("amount", text(moneyText(stats.amount, stats.currencyCode, stats.isShortSymbol, displayCoins)));
  d.set("hasChange", stats.subtitle.has_value());
  if (stats.subtitle) {
    const double change = *stats.subtitle;
    d.set("change", text(moneyText(std::fabs(change), stats.currencyCode, stats.isShortSymbol, displayCoins)));
    d.set("changeDown", change < 0);
    d.set("changeZero", change == 0);
    // An opacity of 0 keeps the change's text in the values and merely flags it as hidden, which
    // is different from having no change at all.
    d.set("changeHidden", stats.subtitleOpacity == 0);
    d.set("changeLabel",
          text(fill(localized(change < 0 ? "Down %@" : "Up %@"),
                    {moneyText(std::fabs(change), stats.currencyCode, stats.isShortSymbol, displayCoins)})));
  }
  return d;
}

bool screenIsEmpty(const AppViewModel& vm) {
  return balanceIsEmpty(vm.accounts().stats.amount, vm.accounts().rows.size(), vm.balance().sections.size());
}

TemplateData chartData(const BalanceChart& chart, bool displayCoins) {
  // The points are laid out in the same box whose size is handed to the template, so the paths and
  // the drawing area must keep using kChartBox together.
  const auto positions = chartPositions(chart.points, kChartBox);
  TemplateData d;
  d.set("width", text(std::to_string(int(kChartBox.width))));
  d.set("height", text(std::to_string(int(kChartBox.height))));
  d.set("line", text(linePath(positions)));
  d.set("area", text(areaPath(positions, kChartBox)));
  d.set("label", text(chartDescription(chart, displayCoins)));
  return d;
}

}  // namespace

bool balanceIsEmpty(double accountsTotal, std::size_t accountCount, std::size_t sectionCount) {
  // The total is compared exactly, without tolerance, and isn't enough by itself: accounts of 50
  // and -50 add up to 0, yet one section in the feed makes the screen count as filled.
  return accountsTotal == 0 && accountCount <= 2 && sectionCount == 0;
}

// Counts with ICU's character boundaries, so an emoji or a letter built from several code points
// counts once and is never cut in half. "Savings Account" has 15 characters and becomes "Savings
// Ac.", while a name of exactly 10 is returned whole.
std::string pickerAccountName(std::string_view name) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the full name is returned: a long label is better than one cut at a
  // wrong place.
  if (U_FAILURE(status)) return std::string(name);
  characters->setText(u);
  std::size_t count = 0;
  int32_t cut = 0;
  // The first next() already gives the end of the first character, so each round counts one. `cut`
  // remembers the end of the tenth as an offset in UTF-16 units, which is what tempSubString below
  // expects.
  for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
    if (++count == kPickerNameLength) cut = end;
  }
  if (count <= kPickerNameLength) return std::string(name);
  std::string out;
  u.tempSubString(0, cut).toUTF8String(out);
  return out + ".";
}

std::string chartDescription(const BalanceChart& chart, bool displayCoins) {
  const auto money = [&](double v) {
    return moneyText(v, chart.stats.currencyCode, chart.stats.isShortSymbol, displayCoins);
  };
  // Has to come before the lookups below: front(), back() and the lowest and highest values don't
  // exist for a chart without points.
  if (chart.points.empty())
    return fill(localized("Balance chart for %@, no values"), {localized(periodWords(chart.period))});
  auto [low, high] = std::minmax_element(chart.points.begin(), chart.points.end(),
                                         [](const auto& a, const auto& b) { return a.value < b.value; });
  return fill(localized("Balance chart for %@: starts at %@, ends at %@, lowest %@, highest %@"),
              {localized(periodWords(chart.period)), money(chart.points.front().value),
               money(chart.points.back().value), money(low->value), money(high->value)});
}

TemplateData balanceTopData(AppViewModel& vm, const Templates& templates) {
  const BalanceState& state = vm.balance();
  const bool displayCoins = vm.prefs().displayCoinsForScreens();
  TemplateData d;
  d.set("syncing", vm.cloudKit() && vm.cloudKit()->isImporting());
  d.set("syncingLine", t("Syncing from Cloud"));
  const Period chosen = vm.prefs().period();
  // The chart's own figures go on the card when the chosen period has a chart; otherwise the card
  // falls back on the accounts' figures and "chart" is left unset.
  if (const BalanceChart* chart = chartOf(state, chosen)) {
    d.set("card", cardData(chart->stats, displayCoins));
    d.set("chart", chartData(*chart, displayCoins));
  } else {
    d.set("card", cardData(vm.accounts().stats, displayCoins));
  }
  d.set("periodsLabel", t("Chart period"));
  TemplateList periods;
  for (Period p : kPeriods) {
    TemplateData b;
    b.set("word", text(std::string(word(p))));
    b.set("label", text(shortLabel(p)));
    b.set("selected", p == chosen);
    periods.push_back(b);
  }
  d.set("periods", periods);
  // The mark is part of the template, so it is emptied before the print is taken. The print then
  // depends on the other values alone, and the same content gives the same mark on the next
  // refresh; with an old mark inside, the comparison in balanceRefresh would never settle.
  d.set("mark", text(""));
  d.set("mark", text(partMark(textPrint(templates.render("balance-top", d)))));
  return d;
}

TemplateData balanceData(AppViewModel& vm, const Templates& templates) {
  const bool syncing = vm.cloudKit() && vm.cloudKit()->isImporting();
  const bool empty = screenIsEmpty(vm);

  TemplateData d;
  d.set("balanceScreen", true);
  d.set("screenLabel", t("Balance"));
  d.set("empty", empty);
  d.set("syncing", syncing);
  // An empty screen returns early with its two lines of text and has neither "top" nor "sections".
  // That is why its page can't report a mark for the top later on.
  if (empty) {
    d.set("title", t(syncing ? "Syncing from Cloud" : "No Transactions Yet"));
    d.set("line",
          t(syncing ? "Your data will appear shortly" : "Add your first transaction to start tracking your finances"));
    // Starting offline is offered just while an import is running and the first start is still
    // waiting for it.
    if (syncing && firstStartWaiting(vm.container())) {
      d.set("startOffline", true);
      d.set("offlineLine", t("Cloud cannot be reached. Start with the default accounts and categories now: they "
                             "join the cloud's when it is back."));
      d.set("offlineButton", t("Start Offline"));
    }
    return d;
  }
  d.set("top", balanceTopData(vm, templates));
  d.set("sections", feedView(vm.balance().sections, vm.prefs().displayCoinsForScreens(), templates).sections);
  d.set("moreLabel", t("Loading more transactions"));
  setFeedbackPlace(d, vm);
  return d;
}

std::string balanceRefresh(AppViewModel& vm, const Templates& templates, const ShownBalance& shown) {
  // A page that showed the empty screen, or will, is drawn anew: it is small either way.
  if (!shown.top || screenIsEmpty(vm))
    return partialSwap("home", "innerHTML", templates.render("balance-body", balanceData(vm, templates)));
  std::string out;
  const TemplateData top = balanceTopData(vm, templates);
  // Equal marks mean the page already shows this card, chart and choice of period, so nothing is
  // sent for them. The feed is compared separately, so a new entry can change one part without the
  // other.
  if (top.get("mark")->string_value() != *shown.top)
    out += partialSwap("balance-top", "outerHTML", templates.render("balance-top", top));
  const FeedView view = feedView(vm.balance().sections, vm.prefs().displayCoinsForScreens(), templates);
  // Missing marks and unreadable ones both arrive as none, and feedUpdate then has to manage
  // without knowing what the page shows.
  out += feedUpdate(view, shown.sections ? readSectionMarks(*shown.sections) : std::nullopt, templates);
  return out;
}

// The toolbar's label and menu. The stored choice counts just while it matches an active account:
// if that account turns inactive or is deleted, no row matches and "All Accounts" is marked as
// chosen instead.
TemplateData pickerData(AppViewModel& vm) {
  const auto& rows = vm.accounts().activeRows;
  std::optional<Uuid> chosen;
  if (auto id = vm.prefs().selectedAccountId()) chosen = Uuid::parse(*id);
  const RowState* chosenRow = nullptr;
  // The test of `chosen` matters because two empty optionals compare equal: without it, a row that
  // has no id would pass for the chosen one when no account is selected.
  for (const auto& row : rows)
    if (chosen && row.id == chosen) chosenRow = &row;

  TemplateData d;
  d.set("title", t("Balance"));
  d.set("hasAccount", chosenRow != nullptr);
  d.set("account", text(chosenRow ? pickerAccountName(chosenRow->label) : ""));
  d.set("menuLabel", t("Accounts"));
  TemplateList items;
  TemplateData all;
  // The empty id stands for all accounts, as opposed to the id of a single one.
  all.set("id", text(""));
  all.set("name", t("All Accounts"));
  all.set("hasIcon", false);
  all.set("chosen", chosenRow == nullptr);
  items.push_back(all);
  for (const auto& row : rows) {
    TemplateData item;
    item.set("id", text(row.id ? row.id->toString() : ""));
    item.set("name", text(row.label));
    item.set("hasIcon", true);
    item.set("icon", text(row.icon));
    // Compares addresses and not labels, so of two accounts with the same name just the selected
    // one is marked. This works because the loop goes over the same rows that `chosenRow` points
    // into.
    item.set("chosen", &row == chosenRow);
    items.push_back(item);
  }
  d.set("items", items);
  d.set("insightsLabel", t("Insights"));
  return d;
}

}  // namespace brellow::web
