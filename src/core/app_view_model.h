#pragma once

// The one app model: the view state of every screen, the root screen's presentation state,
// the actions screens send, and the general refresh that rebuilds the screens in the background.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts_overview.h"
#include "core/app_actions.h"
#include "core/balance_feed.h"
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

// The builders the app model calls; tests may replace them.
struct AppBuilders {
  std::function<BalanceState(std::optional<std::int64_t>, Context&, const AppPreferences&)> balance = buildBalance;
  std::function<FeedPage(std::int64_t, Context&, const AppPreferences&)> feedRows = addFeedRows;
  std::function<Insights(Metric, std::int64_t, std::int64_t, Context&, const AppPreferences&)> insights = buildInsights;
  std::function<EntryListState(Period, const std::optional<Uuid>&, std::int64_t, Context&, const AppPreferences&)>
      entryList = buildEntryList;
  std::function<RecurringsState(Context&, const AppPreferences&)> recurrings = buildRecurrings;
  std::function<AccountsState(Context&, const AppPreferences&)> accounts = buildAccounts;
  std::function<std::vector<EntrySection>(const std::string&, bool, Context&)> search = searchEntries;
  std::function<void(Container&)> materialize;  // default: materializeRecurringEntries
};

// What the editing and currency layers do for the app model's actions.
struct AppHooks {
  // Writes the editor state into the entry and saves (balances, transfer legs, remembered choices).
  std::function<void(AppViewModel&, const std::shared_ptr<Entry>&)> saveEntry;
  // Deletes the transaction of `entryToDelete` (and its leg); clears `entryToDelete` and the confirmation.
  std::function<void(AppViewModel&)> deleteEntry;
  std::function<void(AppViewModel&, Currency*)> addCurrency;
  std::function<void(AppViewModel&, Currency*)> removeCurrency;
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
  struct Dependencies {
    Container& container;
    Preferences& preferences;
    Runtime& runtime;
    AppHooks hooks = {};
    AppBuilders builders = {};
    std::unique_ptr<CloudSync> cloudKit = nullptr;
  };
  explicit AppViewModel(Dependencies deps);
  ~AppViewModel();
  AppViewModel(const AppViewModel&) = delete;
  AppViewModel& operator=(const AppViewModel&) = delete;

  // The one entry point for screens. Main thread.
  void send(const AppAction& action);

  void refreshScreens();
  void reloadAll();
  void materializeRecurringEntries();
  // The app became active again: materialise once a day, then reload every screen.
  void becameActive();

  // Observers hear of every property assignment, after it happened.
  using Observer = std::function<void(AppProperty, Animation)>;
  int observe(Observer observer);
  void unobserve(int id);

  Container& container() const { return container_; }
  Context& mainContext() const { return container_.mainContext(); }
  AppPreferences& prefs() { return prefs_; }
  const AppPreferences& prefs() const { return prefs_; }
  Runtime& runtime() const { return runtime_; }
  CloudSync* cloudKit() const { return cloudKit_.get(); }
  // Expires with the model: work that finishes later checks it before touching the model.
  std::weak_ptr<bool> aliveToken() const { return alive_; }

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
  void setIsFeedbackBanner(bool v);

 private:
  struct RefreshInputs;
  struct RefreshResults;

  void notify(AppProperty p, Animation a);
  void setDataRefreshTask(std::optional<TaskHandle> v);

  void loadEntryList(const std::optional<Uuid>& id);
  void startSearch(const std::string& text);
  void openEntry(const Uuid& id);
  void loadData();
  void loadBalance();
  void updateBalance();
  void addFeedRows();
  void updateInsights();
  void nextCurrency();
  void loadRecurrings();
  void updateRecurrings();
  void deleteEntry();
  void loadCurrencies();
  void loadAccounts(Animation a);
  void applyRefresh(const RefreshInputs& in, RefreshResults& out);

  Container& container_;
  Preferences& preferences_;
  AppPreferences prefs_;
  Runtime& runtime_;
  AppHooks hooks_;
  AppBuilders builders_;
  std::unique_ptr<CloudSync> cloudKit_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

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

  ObserverList<AppProperty, Animation> observers_;
};

}  // namespace brellow
