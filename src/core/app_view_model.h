#pragma once

// The one app model: the view state of every screen, the root screen's presentation state,
// the actions screens send, and the general refresh that rebuilds the screens in the background.
//
// Front ends change it only through `send` and the named operations below; every state has a
// getter and private setter. Work done in the background comes back through one place that
// drops what was built from inputs that have changed since.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/accounts_overview.h"
#include "core/app_actions.h"
#include "core/balance_and_insights.h"
#include "core/balance_feed.h"
#include "core/entry_edits.h"
#include "core/entry_lists.h"
#include "core/insights.h"
#include "core/recurrings.h"
#include "core/view_states.h"
#include "platform/observer_list.h"
#include "platform/runtime.h"
#include "records/preference_keys.h"

namespace brellow {

class AppViewModel;

enum class AppProperty {
  updateTimestamp,
  balance,
  monthly,
  yearly,
  entryList,
  entry,
  recurrings,
  currencies,
  accounts,
  search,
  showFAB,
  sheet,
  showDeleteConfirmation,
  entryToDelete,
  emailResult,
  dataRefreshTask,
  isFeedbackBanner,
};

// How a change should be shown: at once, with the default animation, or with the app's spring.
enum class Animation { none, standard, app };

// The builders the app model calls; tests may replace them. They run on worker threads too.
struct AppBuilders {
  std::function<BalanceState(std::optional<std::int64_t>, Context&, const AppPreferences&)> balance = buildBalance;
  std::function<FeedPage(std::int64_t, Context&, const AppPreferences&)> feedRows = addFeedRows;
  std::function<Insights(Metric, std::int64_t, std::int64_t, Context&, const AppPreferences&)> insights = buildInsights;
  // The general refresh's balance and insights in one pass; when none, it calls the two above.
  std::function<BalanceAndInsights(std::optional<std::int64_t>, Metric, std::int64_t, std::int64_t, Context&,
                                   const AppPreferences&)>
      balanceAndInsights = buildBalanceAndInsights;
  std::function<EntryListState(Period, const std::optional<Uuid>&, std::int64_t, Context&, const AppPreferences&)>
      entryList = buildEntryList;
  std::function<RecurringsState(Context&, const AppPreferences&)> recurrings = buildRecurrings;
  std::function<AccountsState(Context&, const AppPreferences&)> accounts = buildAccounts;
  std::function<std::vector<EntrySection>(const std::string&, bool, Context&)> search = searchEntries;
  std::function<void(Container&)> materialize;  // default: materializeRecurringEntries
};

// What a change through the editing or currency layers answers: done, or why not.
struct ChangeResult {
  std::optional<std::string> error;  // for the user
  std::string reason;                // the store's own words (may name files): logs and the command line only
  explicit operator bool() const { return !error; }
};

// What the editing and currency layers do for the app model. They compute on the main context
// and return values; the app model applies them.
struct AppHooks {
  // The editor state for the transaction of an entry sheet (a stored one, or a new one from the
  // preset category and type and the remembered choices). Throws StoreError; none when a stored
  // transaction does not exist.
  std::function<std::optional<EntryState>(Context&, AppPreferences&, const ContentSheet::EntryCase&)> loadEntry;
  // Writes the editor state into the transaction (both legs, balances, remembered choices) and saves.
  std::function<ChangeResult(Context&, AppPreferences&, const ContentSheet::EntryCase&, const EntryState&)> saveEntry;
  // Deletes the transaction with its transfer leg, taking back its effect on the balances.
  std::function<ChangeResult(Context&, const Uuid&)> deleteEntry;
  // The editor state after one change of the entry screen's controls, or why it is refused.
  std::function<std::variant<EntryState, std::string>(const EntryState&, const EntryEdit&)> editEntry;
  // Select or deselect a currency by code on the given state; none when nothing changed.
  std::function<std::optional<CurrenciesState>(const CurrenciesState&, Context&, const std::string&)> addCurrency;
  std::function<std::optional<CurrenciesState>(const CurrenciesState&, Context&, const std::string&)> removeCurrency;
  // Builds the currency screen's state on the main context; throws StoreError.
  std::function<CurrenciesState(Context&, const AppPreferences&)> currencies;
};

// The sync monitor as the app model sees it.
class CloudSync {
 public:
  virtual ~CloudSync() = default;
  // Handlers run on the main thread: changes from the cloud have settled; a cloud import ended.
  virtual void setHandlers(std::function<void()> onDataChange, std::function<void()> onImportFinished) = 0;
  virtual bool isImporting() const = 0;
  // Observers hear of `isImporting` only when its value changes. Main thread.
  using ImportingObserver = std::function<void(bool)>;
  virtual int observeImporting(ImportingObserver observer) = 0;
  virtual void unobserveImporting(int id) = 0;
};

class AppViewModel {
 public:
  // The balance feed's first page: what `loadBalance` shows.
  static constexpr std::int64_t kFirstFeedRows = 20;

  struct Dependencies {
    Container& container;
    Preferences& preferences;
    Runtime& runtime;
    AppHooks hooks = {};
    AppBuilders builders = {};
    std::unique_ptr<CloudSync> cloudKit = nullptr;
    // A context of the model's own, for a front end that runs several models on one container
    // (one per browser); without it the model works on the container's main context.
    std::unique_ptr<Context> context = nullptr;
  };
  // The container and the preferences must outlive the model and the background work it starts;
  // the model may go before its runtime has finished that work.
  explicit AppViewModel(Dependencies deps);
  ~AppViewModel();
  AppViewModel(const AppViewModel&) = delete;
  AppViewModel& operator=(const AppViewModel&) = delete;

  // The one door: every change of the model is an action sent here. Main thread. It changes the
  // states (`update`) and then does the work the action left (`run`).
  ActionResult send(const AppAction& action);

  // What an action changes at once, and the work it leaves to be done (background builds, the
  // repeating transactions, a later action), as values. Saves and deletions through the editing
  // layer happen here, at once: a change is in the store before anyone is told of it.
  struct Update {
    ActionResult result;
    std::vector<Effect> effects;
  };
  Update update(const AppAction& action);
  void run(const std::vector<Effect>& effects);

  // What the last SaveEntry or DeleteEntry answered (the front end shows a refusal).
  const ChangeResult& lastChange() const { return lastChange_; }
  using FeedbackAnswer = brellow::FeedbackAnswer;

  // Observers hear of every property assignment, after it happened.
  using Observer = std::function<void(AppProperty, Animation)>;
  int observe(Observer observer);
  void unobserve(int id);

  Container& container() const { return container_; }
  Context& mainContext() const { return context_ ? *context_ : container_.mainContext(); }
  AppPreferences& prefs() { return prefs_; }
  const AppPreferences& prefs() const { return prefs_; }
  Runtime& runtime() const { return runtime_; }
  CloudSync* cloudKit() const { return cloudKit_.get(); }
  // Expires with the model: work that finishes later checks it before touching the model.
  std::weak_ptr<bool> aliveToken() const { return alive_; }
  // True while background work the model started has not yet been applied or dropped: a front
  // end that answers a change with what it changed waits for this to turn false.
  bool isBuilding() const { return *building_ > 0; }
  // Whether the store has been written through another connection than the model's own context
  // since the model started or last asked: a write of its own needs no reload. Main thread.
  bool noticeOutsideChanges();

  Date updateTimestamp() const { return updateTimestamp_; }
  const BalanceState& balance() const { return balance_; }
  const InsightsState& monthly() const { return monthly_; }
  const InsightsState& yearly() const { return yearly_; }
  const EntryListState& entryList() const { return entryList_; }
  const EntryState& entry() const { return entry_; }
  const RecurringsState& recurrings() const { return recurrings_; }
  const CurrenciesState& currencies() const { return currencies_; }
  const AccountsState& accounts() const { return accounts_; }
  const SearchState& search() const { return search_; }
  bool showFAB() const { return showFAB_; }
  const std::optional<ContentSheet>& sheet() const { return sheet_; }
  bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
  const std::optional<Uuid>& entryToDelete() const { return entryToDelete_; }
  const std::optional<std::string>& emailResult() const { return emailResult_; }
  const std::optional<TaskHandle>& dataRefreshTask() const { return dataRefreshTask_; }
  bool isFeedbackBanner() const { return isFeedbackBanner_; }

  // What background work was built from; a result is applied only while it still holds.
  struct Inputs {
    std::optional<std::int64_t> rowLimit;
    std::optional<std::string> selectedAccountId;
    Metric metric = Metric::expense;
    std::int64_t yearlyIndex = 0;
    std::int64_t monthlyIndex = 0;
    std::optional<Period> listPeriod;
    std::optional<Uuid> listId;
    std::string query;

    std::int64_t listIndex() const { return listPeriod == Period::yearly ? yearlyIndex : monthlyIndex; }
  };
  // What one piece of background work built, with the animation to show it with.
  struct Built {
    std::optional<BalanceState> balance;
    std::optional<FeedPage> feedPage;
    std::optional<InsightsState> monthly;
    std::optional<InsightsState> yearly;
    std::optional<EntryListState> entryList;
    std::optional<RecurringsState> recurrings;
    std::optional<std::vector<EntrySection>> searchSections;
    std::optional<bool> feedbackBanner;
    Animation animation = Animation::app;
  };
  Inputs currentInputs() const;
  // Applies each part of `built` whose inputs are unchanged: the balance (and a feed page) while the
  // selected account and row limit are; insights while the metric and their index are; the entry
  // list while the metric, its category, period and index are; search results while the query is;
  // recurrings and the feedback flag always. Main thread.
  void applyBuilt(const Inputs& builtFrom, Built built);

 private:
  struct Shared;

  void notify(AppProperty p, Animation a);
  using Build = std::function<Built(const Shared&, Context&, const Inputs&, const CancelToken&)>;
  // A part of a task of several: the task's token, and the inputs all its parts are built from.
  struct Part {
    CancelToken token;
    Inputs inputs;
  };
  // Runs `build` on a worker with a fresh context and applies what it returns through applyBuilt.
  // As a part of a task, a failure cancels the task, so that its other parts apply nothing more.
  TaskHandle startBuild(std::string failure, Build build, std::optional<Part> partOf = std::nullopt);

  void setUpdateTimestamp(Date v);
  void setBalance(BalanceState v, Animation a = Animation::none);
  void setMonthly(InsightsState v, Animation a = Animation::none);
  void setYearly(InsightsState v, Animation a = Animation::none);
  void setEntryList(EntryListState v, Animation a = Animation::none);
  void setEntry(EntryState v, Animation a = Animation::none);
  void setRecurrings(RecurringsState v, Animation a = Animation::none);
  void setCurrencies(CurrenciesState v, Animation a = Animation::none);
  void setAccounts(AccountsState v, Animation a = Animation::none);
  void setSearch(SearchState v, Animation a = Animation::none);
  void setShowFAB(bool v);
  void setSheet(std::optional<ContentSheet> v);
  void setShowDeleteConfirmation(bool v);
  void setEntryToDelete(std::optional<Uuid> v);
  void setEmailResult(std::optional<std::string> v);
  void setDataRefreshTask(std::optional<TaskHandle> v);
  void setIsFeedbackBanner(bool v);

  // The handlers of the actions, during `update`; what they leave to do goes to `effects_`.
  void saveEntry(const Uuid& id);
  void addCurrency(const std::string& code);
  void removeCurrency(const std::string& code);
  void loadEntryList(const std::optional<Uuid>& id);
  void startSearch(const std::string& text);
  void openEntry(const Uuid& id);
  void loadData();
  void loadBalance();
  void nextCurrency();
  void loadRecurrings();
  void deleteEntry();
  void loadCurrencies();
  void loadAccounts(Animation a);
  void reloadAll();
  void becameActive();
  bool loadEntry();
  std::optional<std::string> editEntry(const EntryEdit& edit);
  void selectInsightsIndex(InsightsScope scope, std::int64_t index);
  void selectMetric(Metric metric);
  void checkFeedbackBanner();
  void answerFeedbackBanner(FeedbackAnswer answer);
  void leave(Effect effect);

  // The work of the effects.
  void startRefresh();
  void startBalance();
  void startFeedRows();
  void startInsights();
  void startRecurrings();
  void startSearchBuild();

  Container& container_;
  Preferences& preferences_;
  AppPreferences prefs_;
  Runtime& runtime_;
  AppHooks hooks_;
  // What background work needs, kept alive by that work rather than by the model.
  std::shared_ptr<const Shared> shared_;
  std::unique_ptr<CloudSync> cloudKit_;
  std::unique_ptr<Context> context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Builds started and not yet applied or dropped; shared with the work, which may outlive the model.
  std::shared_ptr<std::atomic<int>> building_ = std::make_shared<std::atomic<int>>(0);

  Date updateTimestamp_;
  BalanceState balance_;
  InsightsState monthly_;
  InsightsState yearly_;
  EntryListState entryList_;
  EntryState entry_;
  RecurringsState recurrings_;
  CurrenciesState currencies_;
  AccountsState accounts_;
  SearchState search_;
  bool showFAB_ = true;
  std::optional<ContentSheet> sheet_;
  bool showDeleteConfirmation_ = false;
  std::optional<Uuid> entryToDelete_;
  std::optional<std::string> emailResult_;
  std::optional<TaskHandle> dataRefreshTask_;
  bool isFeedbackBanner_ = false;
  ChangeResult lastChange_;
  std::int64_t storeVersion_ = 0;  // the store as the model last took it in (see noticeOutsideChanges)
  // The entry sheet whose transaction `entry_` was loaded for.
  std::optional<ContentSheet::EntryCase> editing_;
  std::vector<Effect>* effects_ = nullptr;  // while an update runs

  ObserverList<AppProperty, Animation> observers_;
};

}  // namespace brellow
