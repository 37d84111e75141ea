#include "core/app_view_model.h"

#include <algorithm>

#include "core/recurrence.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr std::int64_t kFirstFeedLimit = 20;

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

void logFailure(std::string_view message, const std::exception& e) { logLine(std::string(message) + e.what()); }

// The banner asks for feedback once the user has some history, at most every three months.
bool feedbackBannerFlag(Context& ctx, const AppPreferences& prefs) {
  try {
    if (ctx.fetchCount<Entry>() < 4) return false;
  } catch (const std::exception&) {
    return false;
  }
  auto review = prefs.reviewTimestamp();
  return !review || *review < addMonths(now(), -3);
}

}  // namespace

struct AppViewModel::RefreshInputs {
  std::optional<std::int64_t> rowLimit;
  Metric metric = Metric::expense;
  std::int64_t yearlyIndex = 0;
  std::int64_t monthlyIndex = 0;
  std::optional<Period> listPeriod;
  std::optional<Uuid> listId;
  std::optional<std::string> selectedAccountId;

  std::int64_t listIndex() const { return listPeriod == Period::yearly ? yearlyIndex : monthlyIndex; }
};

struct AppViewModel::RefreshResults {
  BalanceState balance;
  bool banner = false;
  Insights insights;
  std::optional<EntryListState> list;
  RecurringsState recurrings;
};

AppViewModel::AppViewModel(Dependencies deps)
    : container_(deps.container),
      preferences_(deps.preferences),
      prefs_(deps.preferences),
      runtime_(deps.runtime),
      hooks_(std::move(deps.hooks)),
      builders_(std::move(deps.builders)),
      cloudKit_(std::move(deps.cloudKit)),
      updateTimestamp_(now()) {
  if (!builders_.materialize) builders_.materialize = brellow::materializeRecurringEntries;
  entryList_.title = localized("Undefined");
  entry_.date = now();
  if (cloudKit_) {
    std::weak_ptr<bool> alive = alive_;
    cloudKit_->setHandlers(
        [this, alive] {
          if (alive.lock()) reloadAll();
        },
        [this, alive] {
          if (alive.lock()) materializeRecurringEntries();
        });
    prefs_.removeCurrenciesNumberToSync();
  }
}

AppViewModel::~AppViewModel() {
  alive_.reset();
  if (dataRefreshTask_) dataRefreshTask_->cancel();
}

// ---- observation ----

int AppViewModel::observe(Observer observer) { return observers_.add(std::move(observer)); }

void AppViewModel::unobserve(int id) { observers_.remove(id); }

void AppViewModel::notify(AppProperty p, Animation a) { observers_.notify(p, a); }

void AppViewModel::setUpdateTimestamp(Date v) {
  updateTimestamp_ = v;
  notify(AppProperty::updateTimestamp, Animation::none);
}
void AppViewModel::setBalance(BalanceState v, Animation a) {
  balance_ = std::move(v);
  notify(AppProperty::balance, a);
}
void AppViewModel::setMonthly(InsightsState v, Animation a) {
  monthly_ = std::move(v);
  notify(AppProperty::monthly, a);
}
void AppViewModel::setYearly(InsightsState v, Animation a) {
  yearly_ = std::move(v);
  notify(AppProperty::yearly, a);
}
void AppViewModel::setEntryList(EntryListState v, Animation a) {
  entryList_ = std::move(v);
  notify(AppProperty::entryList, a);
}
void AppViewModel::setEntry(EntryState v, Animation a) {
  entry_ = std::move(v);
  notify(AppProperty::entry, a);
}
void AppViewModel::setRecurrings(RecurringsState v, Animation a) {
  recurrings_ = std::move(v);
  notify(AppProperty::recurrings, a);
}
void AppViewModel::setCurrencies(CurrenciesState v, Animation a) {
  currencies_ = std::move(v);
  notify(AppProperty::currencies, a);
}
void AppViewModel::setAccounts(AccountsState v, Animation a) {
  accounts_ = std::move(v);
  notify(AppProperty::accounts, a);
}
void AppViewModel::setSearch(SearchState v, Animation a) {
  search_ = std::move(v);
  notify(AppProperty::search, a);
}
void AppViewModel::setShowFAB(bool v) {
  showFAB_ = v;
  notify(AppProperty::showFAB, Animation::none);
}
void AppViewModel::setSheet(std::optional<ContentSheet> v) {
  sheet_ = std::move(v);
  notify(AppProperty::sheet, Animation::none);
}
void AppViewModel::setShowDeleteConfirmation(bool v) {
  showDeleteConfirmation_ = v;
  notify(AppProperty::showDeleteConfirmation, Animation::none);
}
void AppViewModel::setEntryToDelete(std::optional<Uuid> v) {
  entryToDelete_ = v;
  notify(AppProperty::entryToDelete, Animation::none);
}
void AppViewModel::setEmailResult(std::optional<std::string> v) {
  emailResult_ = std::move(v);
  notify(AppProperty::emailResult, Animation::none);
}
void AppViewModel::setDataRefreshTask(std::optional<TaskHandle> v) {
  dataRefreshTask_ = std::move(v);
  notify(AppProperty::dataRefreshTask, Animation::none);
}
void AppViewModel::setIsFeedbackBanner(bool v) {
  isFeedbackBanner_ = v;
  notify(AppProperty::isFeedbackBanner, Animation::none);
}

// ---- actions ----

void AppViewModel::send(const AppAction& a) {
  // Records the screens hold may have been saved meanwhile by a background pass.
  mainContext().mergeSavedChanges();
  struct Dispatch {
    AppViewModel& vm;
    void operator()(const action::SaveEntry& x) {
      if (vm.hooks_.saveEntry) vm.hooks_.saveEntry(vm, x.entry);
      vm.refreshScreens();
    }
    void operator()(const action::AddCurrency& x) {
      if (vm.hooks_.addCurrency) vm.hooks_.addCurrency(vm, x.currency);
    }
    void operator()(const action::LoadEntryList& x) { vm.loadEntryList(x.id); }
    void operator()(const action::Search& x) { vm.startSearch(x.text); }
    void operator()(const action::OpenEntry& x) { vm.openEntry(x.id); }
    void operator()(const action::ShowEntryDialog& x) {
      vm.setEntryToDelete(x.id);
      vm.setShowDeleteConfirmation(true);
    }
    void operator()(const action::RemoveCurrency& x) {
      if (vm.hooks_.removeCurrency) vm.hooks_.removeCurrency(vm, x.currency);
      vm.refreshScreens();
    }
    void operator()(const action::LoadData&) { vm.loadData(); }
    void operator()(const action::UpdateData&) {
      vm.materializeRecurringEntries();
      vm.refreshScreens();
    }
    void operator()(const action::LoadBalance&) { vm.loadBalance(); }
    void operator()(const action::UpdateBalance&) { vm.updateBalance(); }
    void operator()(const action::AddFeedRows&) { vm.addFeedRows(); }
    void operator()(const action::UpdateInsights&) { vm.updateInsights(); }
    void operator()(const action::NextCurrency&) { vm.nextCurrency(); }
    void operator()(const action::LoadRecurrings&) { vm.loadRecurrings(); }
    void operator()(const action::UpdateRecurrings&) { vm.updateRecurrings(); }
    void operator()(const action::DeleteEntry&) { vm.deleteEntry(); }
    void operator()(const action::LoadCurrencies&) { vm.loadCurrencies(); }
    void operator()(const action::LoadAccounts&) { vm.loadAccounts(Animation::none); }
  };
  std::visit(Dispatch{*this}, a);
}

void AppViewModel::materializeRecurringEntries() { builders_.materialize(container_); }

void AppViewModel::becameActive() {
  if (!isSameDay(updateTimestamp_, now())) {
    materializeRecurringEntries();
    setUpdateTimestamp(now());
  }
  reloadAll();
}

void AppViewModel::reloadAll() {
  loadCurrencies();
  loadAccounts(Animation::none);
  refreshScreens();
  if (!search_.query.empty()) send(action::Search{search_.query});
}

void AppViewModel::loadEntryList(const std::optional<Uuid>& id) {
  Period period = prefs_.insightsPeriod();
  std::int64_t index = period == Period::yearly ? yearly_.index : monthly_.index;
  try {
    setEntryList(builders_.entryList(period, id, index, mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading entry list: ", e);
  }
}

void AppViewModel::startSearch(const std::string& text) {
  std::string query = trimmed(text);
  if (query.empty()) {
    setSearch({}, Animation::standard);
    return;
  }
  SearchState s = search_;
  s.query = query;
  setSearch(std::move(s));
  bool coins = prefs_.displayCoinsForBuilders();
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([this, alive, query, coins](const CancelToken&) -> Closure {
    std::vector<EntrySection> sections;
    try {
      auto ctx = container_.newContext();
      sections = builders_.search(query, coins, *ctx);
    } catch (const std::exception& e) {
      logFailure("Failed searching entries: ", e);
      return {};
    }
    return [this, alive, query, sections = std::move(sections)]() mutable {
      if (!alive.lock() || search_.query != query) return;  // a newer search owns the screen
      SearchState s = search_;
      s.sections = std::move(sections);
      setSearch(std::move(s), Animation::standard);
    };
  });
}

void AppViewModel::openEntry(const Uuid& id) {
  try {
    if (Entry* e = fetchEntry(mainContext(), id))
      setSheet(ContentSheet{ContentSheet::EntryCase{Record::handle(e), std::nullopt, std::nullopt}});
  } catch (const std::exception&) {
    // An entry that cannot be read is not opened.
  }
}

void AppViewModel::loadData() {
  materializeRecurringEntries();
  loadCurrencies();
  loadAccounts(Animation::none);
  try {
    Insights insights = builders_.insights(prefs_.metric(), 0, 0, mainContext(), prefs_);
    setMonthly(std::move(insights.monthly));
    setYearly(std::move(insights.yearly));
  } catch (const std::exception& e) {
    logFailure("Failed loading insights: ", e);
  }
  if (prefs_.useAccounts()) loadBalance();
}

void AppViewModel::loadBalance() {
  try {
    setBalance(builders_.balance(kFirstFeedLimit, mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading balance: ", e);
  }
}

void AppViewModel::updateBalance() {
  auto limit = balance_.rowLimit;
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([this, alive, limit](const CancelToken&) -> Closure {
    BalanceState built;
    try {
      auto ctx = container_.newContext();
      built = builders_.balance(limit, *ctx, prefs_);
    } catch (const std::exception& e) {
      logFailure("Failed updating balance: ", e);
      return {};
    }
    return [this, alive, built = std::move(built)]() mutable {
      if (alive.lock()) setBalance(std::move(built), Animation::app);
    };
  });
}

void AppViewModel::addFeedRows() {
  std::int64_t current = 0;
  if (balance_.rowLimit) {
    current = *balance_.rowLimit;
  } else {
    for (const auto& s : balance_.sections) current += static_cast<std::int64_t>(s.rows.size());
  }
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([this, alive, current](const CancelToken&) -> Closure {
    FeedPage page;
    try {
      auto ctx = container_.newContext();
      page = builders_.feedRows(current, *ctx, prefs_);
    } catch (const std::exception& e) {
      logFailure("Failed adding feed rows: ", e);
      return {};
    }
    return [this, alive, page = std::move(page)]() mutable {
      if (!alive.lock()) return;
      BalanceState b = balance_;
      b.sections = std::move(page.sections);
      b.rowLimit = page.rowLimit;
      setBalance(std::move(b));
    };
  });
}

void AppViewModel::updateInsights() {
  Metric metric = prefs_.metric();
  std::int64_t yearlyIndex = yearly_.index, monthlyIndex = monthly_.index;
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([this, alive, metric, yearlyIndex, monthlyIndex](const CancelToken&) -> Closure {
    Insights insights;
    RecurringsState recurrings;
    try {
      auto ctx = container_.newContext();
      insights = builders_.insights(metric, yearlyIndex, monthlyIndex, *ctx, prefs_);
      recurrings = builders_.recurrings(*ctx, prefs_);
    } catch (const std::exception& e) {
      logFailure("Failed updating screen: ", e);
      return {};
    }
    return [this, alive, metric, insights = std::move(insights), recurrings = std::move(recurrings)]() mutable {
      if (!alive.lock() || prefs_.metric() != metric) return;
      setMonthly(std::move(insights.monthly), Animation::app);
      setYearly(std::move(insights.yearly), Animation::app);
      setRecurrings(std::move(recurrings), Animation::app);
    };
  });
}

void AppViewModel::nextCurrency() {
  const auto& selected = currencies_.selected;
  if (selected.size() <= 1 || !entry_.currency) return;
  auto it = std::find(selected.begin(), selected.end(), entry_.currency);
  if (it == selected.end()) return;
  ++it;
  EntryState s = entry_;
  s.currency = it == selected.end() ? selected.front() : *it;
  setEntry(std::move(s), Animation::standard);
}

void AppViewModel::loadRecurrings() {
  try {
    setRecurrings(builders_.recurrings(mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading recurrings: ", e);
  }
}

void AppViewModel::updateRecurrings() {
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([this, alive](const CancelToken&) -> Closure {
    RecurringsState built;
    try {
      auto ctx = container_.newContext();
      built = builders_.recurrings(*ctx, prefs_);
    } catch (const std::exception& e) {
      logFailure("Failed updating recurring entries: ", e);
      return {};
    }
    return [this, alive, built = std::move(built)]() mutable {
      if (alive.lock()) setRecurrings(std::move(built), Animation::standard);
    };
  });
}

void AppViewModel::deleteEntry() {
  if (entryToDelete_ && hooks_.deleteEntry) hooks_.deleteEntry(*this);
  loadAccounts(Animation::standard);
  refreshScreens();
}

void AppViewModel::loadCurrencies() {
  if (!hooks_.currencies) return;
  try {
    setCurrencies(hooks_.currencies(mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading currencies: ", e);
  }
}

void AppViewModel::loadAccounts(Animation a) {
  try {
    setAccounts(builders_.accounts(mainContext(), prefs_), a);
  } catch (const std::exception& e) {
    logFailure("Failed loading accounts: ", e);
  }
}

// ---- the general refresh ----

void AppViewModel::refreshScreens() {
  if (dataRefreshTask_) dataRefreshTask_->cancel();

  RefreshInputs in;
  in.rowLimit = balance_.rowLimit;
  in.metric = prefs_.metric();
  in.yearlyIndex = yearly_.index;
  in.monthlyIndex = monthly_.index;
  in.listPeriod = entryList_.period;
  in.listId = entryList_.id;
  in.selectedAccountId = prefs_.selectedAccountId();

  std::weak_ptr<bool> alive = alive_;
  TaskHandle task = runtime_.background([this, alive, in](const CancelToken& token) -> Closure {
    if (token.isCancelled()) return {};
    auto results = std::make_shared<RefreshResults>();
    try {
      auto ctx = container_.newContext();
      results->balance = builders_.balance(in.rowLimit, *ctx, prefs_);
      results->banner = feedbackBannerFlag(*ctx, prefs_);
      if (token.isCancelled()) return {};
      results->insights = builders_.insights(in.metric, in.yearlyIndex, in.monthlyIndex, *ctx, prefs_);
      if (in.listPeriod) results->list = builders_.entryList(*in.listPeriod, in.listId, in.listIndex(), *ctx, prefs_);
      if (token.isCancelled()) return {};
      results->recurrings = builders_.recurrings(*ctx, prefs_);
    } catch (const std::exception& e) {
      logFailure("Failed updating screens: ", e);
      return {};
    }
    return [this, alive, in, results, token] {
      if (!alive.lock() || token.isCancelled()) return;
      applyRefresh(in, *results);
    };
  });
  setDataRefreshTask(task);
}

void AppViewModel::applyRefresh(const RefreshInputs& in, RefreshResults& out) {
  // Each result goes in only if what it was built from is still what the screens show.
  if (prefs_.selectedAccountId() == in.selectedAccountId && balance_.rowLimit == in.rowLimit)
    setBalance(std::move(out.balance), Animation::app);
  if (prefs_.metric() == in.metric) {
    if (monthly_.index == in.monthlyIndex) setMonthly(std::move(out.insights.monthly), Animation::app);
    if (yearly_.index == in.yearlyIndex) setYearly(std::move(out.insights.yearly), Animation::app);
    if (out.list && entryList_.id == in.listId && entryList_.period == in.listPeriod) {
      std::int64_t shownIndex = entryList_.period == Period::yearly ? yearly_.index : monthly_.index;
      if (shownIndex == in.listIndex()) setEntryList(std::move(*out.list), Animation::app);
    }
  }
  setRecurrings(std::move(out.recurrings), Animation::app);
  if (isFeedbackBanner_ != out.banner) setIsFeedbackBanner(out.banner);
}

}  // namespace brellow
