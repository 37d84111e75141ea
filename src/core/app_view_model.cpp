/*
 * Turns each action a screen sends into state changes at once, plus background work that rebuilds
 * the slower states. send calls update, where a handler changes states through setters that tell
 * observers, while follow-up work collects as effects that run then carries out in order.
 * Background builds go through startBuild, which gives a worker a snapshot of the inputs, a fresh
 * context and the shared builders, and brings the result back to applyBuilt, where parts built
 * from outdated inputs are dropped. alive_ guards callbacks that may arrive after the model is
 * gone. Editing needs an order: a sheet is presented, LoadEntry fills the editor state, edits
 * change it, SaveEntry writes it.
 */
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

// Observers hear of a property only when its value changed: an equal state redraws nothing.
template <class T>
bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

// Cuts white space from both ends and keeps it inside. For two spaces, "rent", a space and a
// newline, first is 2 and last is 5, so substr(2, 4) gives "rent". Blank text gives an empty
// string, which startSearch takes as a cleared search.
std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// The text of the exception is appended directly, so a message must bring its own separator, as in
// "Failed loading entry: ".
void logFailure(std::string_view message, const std::exception& e) { logLine(std::string(message) + e.what()); }

// The banner asks for feedback once the user has some history, at most every three months.
bool feedbackBannerFlag(Context& ctx, const AppPreferences& prefs) {
  // The flag is computed during a refresh too, so an unreadable store only means no banner here
  // and does not fail the build around it.
  try {
    if (ctx.fetchCount<Entry>(std::nullopt, 4) < 4) return false;
  } catch (const std::exception&) {
    return false;
  }
  auto review = prefs.reviewTimestamp();
  // No timestamp means the user has never answered, which allows the banner. With an answer on 10
  // January, a check on 9 April compares with 9 January and stays false; on 11 April it compares
  // with 11 January and turns true.
  return !review || *review < addMonths(now(), -3);
}

}  // namespace

// What a worker may use without touching the model. The container and preferences are only
// referenced and must outlive the work, while the builders are owned here and live as long as the
// last build that holds the shared pointer.
struct AppViewModel::Shared {
  Container& container;
  Preferences& preferences;
  AppBuilders builders;
};

AppViewModel::AppViewModel(Dependencies deps)
    : container_(deps.container),
      preferences_(deps.preferences),
      prefs_(deps.preferences),
      runtime_(deps.runtime),
      hooks_(std::move(deps.hooks)),
      cloudKit_(std::move(deps.cloudKit)),
      context_(std::move(deps.context)),
      updateTimestamp_(now()) {
  // This builder has no default in its declaration, so it is filled in here, before the builders
  // move into the const Shared, where they can no longer be changed.
  if (!deps.builders.materialize) deps.builders.materialize = brellow::materializeRecurringEntries;
  shared_ = std::make_shared<const Shared>(Shared{container_, preferences_, std::move(deps.builders)});
  entryList_.title = localized("Undefined");
  entry_.date = now();
  // Called for its side effect: it records the store's present version as the baseline, so later
  // calls report only what was written after this point.
  noticeOutsideChanges();
  if (cloudKit_) {
    // The handlers hold a weak pointer beside this, and test it first, because the sync monitor
    // could call them when the model is already being destroyed.
    std::weak_ptr<bool> alive = alive_;
    cloudKit_->setHandlers(
        [this, alive] {
          if (alive.lock()) send(action::ReloadAll{});
        },
        [this, alive] {
          if (alive.lock()) send(action::MaterializeRecurringEntries{});
        });
    prefs_.removeCurrenciesNumberToSync();
  }
}

bool AppViewModel::noticeOutsideChanges() {
  std::int64_t version = 0;
  try {
    version = mainContext().dataVersion();
  } catch (const std::exception& e) {
    logFailure("Failed reading the store's version: ", e);
    // A version that cannot be read counts as a change, so the caller reloads rather than missing
    // one. storeVersion_ keeps its old value for the next comparison.
    return true;
  }
  if (version == storeVersion_) return false;
  // Recorded as soon as it is seen, so one outside write is reported once: the next call finds the
  // same version and answers false.
  storeVersion_ = version;
  return true;
}

AppViewModel::~AppViewModel() {
  // Dropping the only strong pointer makes every weak copy expire, so results and delayed actions
  // that arrive later do nothing. Only the general refresh is cancelled as well; other builds may
  // run to their end, but their results are dropped.
  alive_.reset();
  if (dataRefreshTask_) dataRefreshTask_->cancel();
}

// ---- observation ----

int AppViewModel::observe(Observer observer) { return observers_.add(std::move(observer)); }

void AppViewModel::unobserve(int id) { observers_.remove(id); }

void AppViewModel::notify(AppProperty p, Animation a) { observers_.notify(p, a); }

// This setter and those below share one pattern: assign stores the value and reports whether it
// differed, and observers are told afterwards, so a getter called from an observer already returns
// the new value.
void AppViewModel::setUpdateTimestamp(Date v) {
  if (assign(updateTimestamp_, std::move(v))) notify(AppProperty::updateTimestamp, Animation::none);
}
void AppViewModel::setBalance(BalanceState v, Animation a) {
  if (assign(balance_, std::move(v))) notify(AppProperty::balance, a);
}
void AppViewModel::setMonthly(InsightsState v, Animation a) {
  if (assign(monthly_, std::move(v))) notify(AppProperty::monthly, a);
}
void AppViewModel::setYearly(InsightsState v, Animation a) {
  if (assign(yearly_, std::move(v))) notify(AppProperty::yearly, a);
}
void AppViewModel::setEntryList(EntryListState v, Animation a) {
  if (assign(entryList_, std::move(v))) notify(AppProperty::entryList, a);
}
void AppViewModel::setEntry(EntryState v, Animation a) {
  if (assign(entry_, std::move(v))) notify(AppProperty::entry, a);
}
void AppViewModel::setRecurrings(RecurringsState v, Animation a) {
  if (assign(recurrings_, std::move(v))) notify(AppProperty::recurrings, a);
}
void AppViewModel::setCurrencies(CurrenciesState v, Animation a) {
  if (assign(currencies_, std::move(v))) notify(AppProperty::currencies, a);
}
void AppViewModel::setAccounts(AccountsState v, Animation a) {
  if (assign(accounts_, std::move(v))) notify(AppProperty::accounts, a);
}
void AppViewModel::setSearch(SearchState v, Animation a) {
  if (assign(search_, std::move(v))) notify(AppProperty::search, a);
}
void AppViewModel::setShowFAB(bool v) {
  if (assign(showFAB_, std::move(v))) notify(AppProperty::showFAB, Animation::none);
}
void AppViewModel::setSheet(std::optional<ContentSheet> v) {
  if (assign(sheet_, std::move(v))) notify(AppProperty::sheet, Animation::none);
}
void AppViewModel::setShowDeleteConfirmation(bool v) {
  if (assign(showDeleteConfirmation_, std::move(v))) notify(AppProperty::showDeleteConfirmation, Animation::none);
}
void AppViewModel::setEntryToDelete(std::optional<Uuid> v) {
  if (assign(entryToDelete_, std::move(v))) notify(AppProperty::entryToDelete, Animation::none);
}
void AppViewModel::setEmailResult(std::optional<std::string> v) {
  if (assign(emailResult_, std::move(v))) notify(AppProperty::emailResult, Animation::none);
}
// Unlike the other setters this one does not compare, so observers hear of each new refresh task.
void AppViewModel::setDataRefreshTask(std::optional<TaskHandle> v) {
  dataRefreshTask_ = std::move(v);
  notify(AppProperty::dataRefreshTask, Animation::none);
}
void AppViewModel::setIsFeedbackBanner(bool v) {
  if (assign(isFeedbackBanner_, v)) notify(AppProperty::isFeedbackBanner, Animation::none);
}

// ---- the handlers ----

bool AppViewModel::loadEntry() {
  // The pointer is null both when no sheet is shown and when the sheet is of another kind; in
  // either case there is nothing to load.
  const auto* sheet = sheet_ ? std::get_if<ContentSheet::EntryCase>(&sheet_->value) : nullptr;
  if (!sheet || !hooks_.loadEntry) return false;
  // A copy, because the pointer leads into sheet_, and the same sheet value is still needed after
  // the hook has run.
  const ContentSheet::EntryCase editing = *sheet;
  std::optional<EntryState> loaded;
  try {
    loaded = hooks_.loadEntry(mainContext(), prefs_, editing);
  } catch (const std::exception& e) {
    logFailure("Failed loading entry: ", e);
    return false;
  }
  if (!loaded) return false;
  // editing_ and entry_ change together, and only after a successful load, since saveEntry writes
  // entry_ into the transaction named by editing_. A failed load leaves the earlier pair as it
  // was. editing_ comes first, so observers told by setEntry already find it matching.
  editing_ = editing;
  setEntry(std::move(*loaded));
  return true;
}

// The hook computes a whole new editor state from the current one and answers with either that
// state or the reason for a refusal. On a refusal entry_ stays unchanged. The result is empty when
// the edit was accepted; the store is written only by a later SaveEntry.
std::optional<std::string> AppViewModel::editEntry(const EntryEdit& edit) {
  if (!hooks_.editEntry) return localized("The transaction cannot be edited here.");
  auto next = hooks_.editEntry(entry_, edit);
  if (auto* refused = std::get_if<std::string>(&next)) return *refused;
  setEntry(std::get<EntryState>(std::move(next)));
  return std::nullopt;
}

void AppViewModel::checkFeedbackBanner() {
  const bool flag = feedbackBannerFlag(mainContext(), prefs_);
  if (flag != isFeedbackBanner_) setIsFeedbackBanner(flag);
}

void AppViewModel::answerFeedbackBanner(FeedbackAnswer answer) {
  // Stored for every answer, including notNow, so feedbackBannerFlag stays false for the next
  // three months.
  prefs_.setReviewTimestamp(now());
  if (answer == FeedbackAnswer::notNow) {
    setIsFeedbackBanner(false);
    return;
  }
  // With any other answer the banner stays for 300 milliseconds more and is then hidden by an
  // ordinary action.
  leave(effect::Later{std::chrono::milliseconds(300), action::HideFeedbackBanner{}});
}

// Changes only the index and starts no build. Builds under way for the old index of this scope no
// longer match in applyBuilt and are dropped for it.
void AppViewModel::selectInsightsIndex(InsightsScope scope, std::int64_t index) {
  InsightsState s = scope == InsightsScope::monthly ? monthly_ : yearly_;
  s.index = index;
  if (scope == InsightsScope::monthly)
    setMonthly(std::move(s));
  else
    setYearly(std::move(s));
}

void AppViewModel::selectMetric(Metric metric) {
  prefs_.setMetric(metric);
  // The metric is kept in the preferences and not in the insights states, so the setters would see
  // no difference; observers are told directly. The figures for the new metric follow with the
  // build, and insights still being built for the old metric are dropped.
  notify(AppProperty::monthly, Animation::none);
  notify(AppProperty::yearly, Animation::none);
  leave(effect::Build{effect::BuildKind::insights});
}

// ---- the one door ----

void AppViewModel::leave(Effect effect) {
  if (effects_) {
    effects_->push_back(std::move(effect));
  } else {
    run({std::move(effect)});
  }
}

// A caller that uses update alone must pass the effects to run itself, otherwise the builds and
// delayed actions it left never start.
ActionResult AppViewModel::send(const AppAction& a) {
  Update u = update(a);
  run(u.effects);
  return u.result;
}

AppViewModel::Update AppViewModel::update(const AppAction& a) {
  // Records the screens hold may have been saved meanwhile by a background pass. A store that
  // cannot be read is reported by the action's own read, so the merge does not report it twice.
  try {
    mainContext().mergeSavedChanges();
  } catch (const std::exception&) {
  }
  Update u;
  // An observer told during an update may send another action. The inner update collects into its
  // own list, and the outer one gets its list back afterwards, so effects of the two do not mix.
  std::vector<Effect>* outer = effects_;
  effects_ = &u.effects;
  using effect::Build;
  using effect::BuildKind;
  // One overload for each action type, so an action added to the variant without a handler here
  // does not compile. Most handlers leave result as it was; NewEntry, LoadEntry and EditEntry fill
  // it in.
  struct Dispatch {
    AppViewModel& vm;
    ActionResult& result;
    void operator()(const action::SaveEntry& x) { vm.saveEntry(x.id); }
    void operator()(const action::AddCurrency& x) { vm.addCurrency(x.code); }
    void operator()(const action::LoadEntryList& x) { vm.loadEntryList(x.id); }
    void operator()(const action::Search& x) { vm.startSearch(x.text); }
    void operator()(const action::OpenEntry& x) { vm.openEntry(x.id); }
    void operator()(const action::ShowEntryDialog& x) {
      // The id is set before the dialog is shown, so an observer that reacts to the flag already
      // finds which entry it is about.
      vm.setEntryToDelete(x.id);
      vm.setShowDeleteConfirmation(true);
    }
    void operator()(const action::RemoveCurrency& x) { vm.removeCurrency(x.code); }
    void operator()(const action::LoadData&) { vm.loadData(); }
    void operator()(const action::UpdateData&) {
      // Effects run in the order they are left: repeating entries are written first, so that the
      // refresh started after them can read them.
      vm.leave(effect::Materialize{});
      vm.leave(Build{BuildKind::refresh});
    }
    void operator()(const action::LoadBalance&) { vm.loadBalance(); }
    void operator()(const action::UpdateBalance&) { vm.leave(Build{BuildKind::balance}); }
    void operator()(const action::AddFeedRows&) { vm.leave(Build{BuildKind::feedRows}); }
    void operator()(const action::UpdateInsights&) { vm.leave(Build{BuildKind::insights}); }
    void operator()(const action::NextCurrency&) { vm.nextCurrency(); }
    void operator()(const action::LoadRecurrings&) { vm.loadRecurrings(); }
    void operator()(const action::UpdateRecurrings&) { vm.leave(Build{BuildKind::recurrings}); }
    void operator()(const action::DeleteEntry&) { vm.deleteEntry(); }
    void operator()(const action::LoadCurrencies&) { vm.loadCurrencies(); }
    void operator()(const action::LoadAccounts&) { vm.loadAccounts(Animation::none); }
    void operator()(const action::RefreshScreens&) { vm.leave(Build{BuildKind::refresh}); }
    void operator()(const action::ReloadAll&) { vm.reloadAll(); }
    void operator()(const action::MaterializeRecurringEntries&) { vm.leave(effect::Materialize{}); }
    void operator()(const action::BecameActive&) { vm.becameActive(); }
    void operator()(const action::NewEntry& x) {
      // The id is chosen before anything is stored. It goes into the sheet and back to the sender,
      // who needs the same id for SaveEntry once LoadEntry has prepared the editor.
      const Uuid id = Uuid::random();
      vm.setSheet(ContentSheet{ContentSheet::EntryCase{id, true, x.category, x.type}});
      result.id = id;
    }
    void operator()(const action::LoadEntry&) { result.done = vm.loadEntry(); }
    void operator()(const action::EditEntry& x) { result.refused = vm.editEntry(x.edit); }
    void operator()(const action::PresentSheet& x) { vm.setSheet(x.sheet); }
    void operator()(const action::DismissSheet&) { vm.setSheet(std::nullopt); }
    // Only the flag changes. entryToDelete_ keeps its id until a deletion clears it or another
    // dialog replaces it.
    void operator()(const action::DismissDeleteConfirmation&) { vm.setShowDeleteConfirmation(false); }
    void operator()(const action::ShowFloatingBar& x) { vm.setShowFAB(x.shown); }
    void operator()(const action::SelectInsightsIndex& x) { vm.selectInsightsIndex(x.scope, x.index); }
    void operator()(const action::SelectAccount& x) {
      // The preference takes a string view, so the text is held in a local variable that lives
      // until the call has returned.
      const std::string text = x.id ? x.id->toString() : std::string();
      vm.prefs_.setSelectedAccountId(x.id ? std::optional<std::string_view>(text) : std::nullopt);
      vm.leave(Build{BuildKind::balance});
    }
    void operator()(const action::SelectChartPeriod& x) {
      // The period is a preference and not part of the balance state, so no setter would notice
      // the change and the notification is sent by hand. Nothing is rebuilt.
      vm.prefs_.setPeriod(x.period);
      vm.notify(AppProperty::balance, Animation::standard);
    }
    void operator()(const action::SelectMetric& x) { vm.selectMetric(x.metric); }
    void operator()(const action::SelectInsightsPeriod& x) {
      vm.prefs_.setInsightsPeriod(x.period);
      vm.notify(AppProperty::monthly, Animation::app);
      vm.notify(AppProperty::yearly, Animation::app);
    }
    void operator()(const action::SetEmailResult& x) { vm.setEmailResult(x.result); }
    void operator()(const action::CheckFeedbackBanner&) { vm.checkFeedbackBanner(); }
    void operator()(const action::AnswerFeedbackBanner& x) { vm.answerFeedbackBanner(x.answer); }
    void operator()(const action::HideFeedbackBanner&) { vm.setIsFeedbackBanner(false); }
  };
  try {
    std::visit(Dispatch{*this, u.result}, a);
  } catch (...) {
    // effects_ points into the local Update, which is gone once the exception leaves; without
    // this, the next leave would write through a dangling pointer.
    effects_ = outer;
    throw;
  }
  effects_ = outer;
  return u;
}

void AppViewModel::run(const std::vector<Effect>& effects) {
  for (const Effect& e : effects) {
    if (const auto* build = std::get_if<effect::Build>(&e)) {
      switch (build->kind) {
        case effect::BuildKind::refresh:
          startRefresh();
          break;
        case effect::BuildKind::balance:
          startBalance();
          break;
        case effect::BuildKind::feedRows:
          startFeedRows();
          break;
        case effect::BuildKind::insights:
          startInsights();
          break;
        case effect::BuildKind::recurrings:
          startRecurrings();
          break;
        case effect::BuildKind::search:
          startSearchBuild();
          break;
      }
    } else if (std::holds_alternative<effect::Materialize>(e)) {
      // Runs directly on the calling thread, so effects later in the list start only after it
      // returns.
      shared_->builders.materialize(container_);
    } else if (const auto* later = std::get_if<effect::Later>(&e)) {
      // The delayed call keeps its own copy of the action, as the effects list is gone by then,
      // and does nothing if the model has been destroyed in the meantime.
      runtime_.postAfter(later->delay, [this, alive = std::weak_ptr<bool>(alive_), next = later->action] {
        if (alive.lock()) send(next);
      });
    }
  }
}

void AppViewModel::becameActive() {
  // Repeating entries are written at most once per calendar day here. Last updated on Monday at
  // 23:50 and activated on Tuesday at 00:05, the days differ and the pass runs; another activation
  // on Tuesday at 09:00 skips it and only reloads.
  if (!isSameDay(updateTimestamp_, now())) {
    // Written before the screens read again, as at the start.
    shared_->builders.materialize(container_);
    setUpdateTimestamp(now());
  }
  reloadAll();
}

void AppViewModel::reloadAll() {
  // Currencies and accounts are read at once because the general refresh does not build them. The
  // search is not part of it either, so a shown query is started again below.
  loadCurrencies();
  loadAccounts(Animation::none);
  leave(effect::Build{effect::BuildKind::refresh});
  if (!search_.query.empty()) startSearch(search_.query);
}

void AppViewModel::saveEntry(const Uuid& id) {
  // entry_ holds the fields of one particular transaction. Saving it under another id would write
  // them into the wrong one, so the id must match the sheet they were loaded for.
  if (!editing_ || editing_->id != id) {
    lastChange_ = {localized("This transaction is not open in the editor.")};
  } else if (!hooks_.saveEntry) {
    lastChange_ = {localized("The transaction cannot be saved here.")};
  } else {
    lastChange_ = hooks_.saveEntry(mainContext(), prefs_, *editing_, entry_);
    // Saved once, the transaction is a stored one: saving again changes it.
    if (lastChange_) editing_->isNew = false;
  }
  // Left after a refusal as well, so the screens are rebuilt from what the store really holds.
  leave(effect::Build{effect::BuildKind::refresh});
}

void AppViewModel::addCurrency(const std::string& code) {
  if (!hooks_.addCurrency) return;
  // The hook returns a state only when something changed; an empty answer leaves the currencies
  // untouched.
  if (auto state = hooks_.addCurrency(currencies_, mainContext(), code))
    setCurrencies(std::move(*state), Animation::standard);
}

void AppViewModel::removeCurrency(const std::string& code) {
  if (hooks_.removeCurrency) {
    if (auto state = hooks_.removeCurrency(currencies_, mainContext(), code))
      setCurrencies(std::move(*state), Animation::standard);
  }
  leave(effect::Build{effect::BuildKind::refresh});
}

void AppViewModel::loadEntryList(const std::optional<Uuid>& id) {
  Period period = prefs_.insightsPeriod();
  // The list covers the period picked on the insights screen, and each scope has an index of its
  // own, so the index must come from the state that belongs to that period.
  std::int64_t index = period == Period::yearly ? yearly_.index : monthly_.index;
  try {
    setEntryList(shared_->builders.entryList(period, id, index, mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading entry list: ", e);
  }
}

void AppViewModel::startSearch(const std::string& text) {
  // Copied before any state changes: reloadAll passes search_.query itself, which setSearch is
  // about to replace.
  std::string query = trimmed(text);
  if (query.empty()) {
    // Clears the query together with its results. A build still running for the old query then no
    // longer matches and cannot bring them back.
    setSearch({}, Animation::standard);
    return;
  }
  // Only the query changes for now; the old sections stay until new ones arrive. After "re" and
  // then "rent", a late result for "re" finds the query "rent" and is dropped.
  SearchState s = search_;
  s.query = query;
  setSearch(std::move(s));
  leave(effect::Build{effect::BuildKind::search});
}

void AppViewModel::startSearchBuild() {
  // Read before the work starts and captured by value, because the worker must not reach into the
  // model's prefs_.
  const bool coins = prefs_.displayCoinsForBuilders();
  startBuild("Failed searching entries: ",
             [coins](const Shared& sh, Context& ctx, const Inputs& in, const CancelToken&) {
               Built b;
               b.searchSections = sh.builders.search(in.query, coins, ctx);
               b.animation = Animation::standard;
               return b;
             });
}

void AppViewModel::openEntry(const Uuid& id) {
  try {
    // The sheet is presented only if the entry can be found. It carries no preset category or
    // type, since those belong to new entries.
    if (fetchEntry(mainContext(), id))
      setSheet(ContentSheet{ContentSheet::EntryCase{id, false, std::nullopt, std::nullopt}});
  } catch (const std::exception&) {
    // An entry that cannot be read is not opened.
  }
}

void AppViewModel::loadData() {
  // Written before the screens read, as the start sequence asks.
  shared_->builders.materialize(container_);
  loadCurrencies();
  loadAccounts(Animation::none);
  try {
    // Both indexes start at 0, whatever was selected before.
    Insights insights = shared_->builders.insights(prefs_.metric(), 0, 0, mainContext(), prefs_);
    setMonthly(std::move(insights.monthly));
    setYearly(std::move(insights.yearly));
  } catch (const std::exception& e) {
    logFailure("Failed loading insights: ", e);
  }
  if (prefs_.useAccounts()) loadBalance();
}

void AppViewModel::loadBalance() {
  try {
    setBalance(shared_->builders.balance(kFirstFeedRows, mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading balance: ", e);
  }
}

void AppViewModel::startBalance() {
  startBuild("Failed updating balance: ", [](const Shared& sh, Context& ctx, const Inputs& in, const CancelToken&) {
    Built b;
    // The worker makes its own AppPreferences over the shared store, as the model that owns prefs_
    // may be gone before the build ends.
    b.balance = sh.builders.balance(in.rowLimit, ctx, AppPreferences(sh.preferences));
    return b;
  });
}

void AppViewModel::startFeedRows() {
  std::int64_t current = 0;
  // The row limit says how many rows the feed already covers. Without one, the rows shown are
  // counted: sections of 12 and 8 rows give 20, and the next page is built from there.
  if (balance_.rowLimit) {
    current = *balance_.rowLimit;
  } else {
    for (const auto& s : balance_.sections) current += static_cast<std::int64_t>(s.rows.size());
  }
  startBuild("Failed adding feed rows: ", [current](const Shared& sh, Context& ctx, const Inputs&, const CancelToken&) {
    Built b;
    b.feedPage = sh.builders.feedRows(current, ctx, AppPreferences(sh.preferences));
    b.animation = Animation::none;
    return b;
  });
}

void AppViewModel::startInsights() {
  startBuild("Failed updating screen: ", [](const Shared& sh, Context& ctx, const Inputs& in, const CancelToken&) {
    const AppPreferences prefs(sh.preferences);
    Insights insights = sh.builders.insights(in.metric, in.yearlyIndex, in.monthlyIndex, ctx, prefs);
    Built b;
    b.monthly = std::move(insights.monthly);
    b.yearly = std::move(insights.yearly);
    // Recurrings are rebuilt along with the insights, in the same context, and shown with the
    // default animation of Built.
    b.recurrings = sh.builders.recurrings(ctx, prefs);
    return b;
  });
}

void AppViewModel::nextCurrency() {
  const auto& selected = currencies_.selected;
  // With fewer than two selected currencies there is nothing to switch to.
  if (selected.size() <= 1 || !entry_.currency) return;
  auto it =
      std::find_if(selected.begin(), selected.end(), [&](const CurrencyItem& c) { return c.code == *entry_.currency; });
  if (it == selected.end()) return;
  ++it;
  EntryState s = entry_;
  // Goes round in a circle: with EUR, USD and JPY selected, USD gives JPY, and JPY reaches the end
  // and gives EUR. A currency that is not among the selected ones is left alone above.
  s.currency = (it == selected.end() ? selected.front() : *it).code;
  setEntry(std::move(s), Animation::standard);
}

// Reads on the main context and shows the result before returning; startRecurrings does the same
// work on a worker.
void AppViewModel::loadRecurrings() {
  try {
    setRecurrings(shared_->builders.recurrings(mainContext(), prefs_));
  } catch (const std::exception& e) {
    logFailure("Failed loading recurrings: ", e);
  }
}

void AppViewModel::startRecurrings() {
  startBuild("Failed updating recurring entries: ",
             [](const Shared& sh, Context& ctx, const Inputs&, const CancelToken&) {
               Built b;
               b.recurrings = sh.builders.recurrings(ctx, AppPreferences(sh.preferences));
               b.animation = Animation::standard;
               return b;
             });
}

void AppViewModel::deleteEntry() {
  if (entryToDelete_ && hooks_.deleteEntry) {
    lastChange_ = hooks_.deleteEntry(mainContext(), *entryToDelete_);
    // The pending id and the dialog are cleared whether the hook deleted the entry or refused; the
    // front end finds the answer in lastChange_.
    setEntryToDelete(std::nullopt);
    setShowDeleteConfirmation(false);
  }
  // Accounts are read again here, with an animation, because the refresh left below does not
  // rebuild them.
  loadAccounts(Animation::standard);
  leave(effect::Build{effect::BuildKind::refresh});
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
    setAccounts(shared_->builders.accounts(mainContext(), prefs_), a);
  } catch (const std::exception& e) {
    logFailure("Failed loading accounts: ", e);
  }
}

// ---- background work ----

AppViewModel::Inputs AppViewModel::currentInputs() const {
  Inputs in;
  in.rowLimit = balance_.rowLimit;
  in.selectedAccountId = prefs_.selectedAccountId();
  in.metric = prefs_.metric();
  in.yearlyIndex = yearly_.index;
  in.monthlyIndex = monthly_.index;
  in.listPeriod = entryList_.period;
  in.listId = entryList_.id;
  in.query = search_.query;
  return in;
}

TaskHandle AppViewModel::startBuild(std::string failure, Build build, std::optional<Part> partOf) {
  // The parts of one task get the snapshot their caller took, so they describe the same moment
  // even if they start one after the other.
  const Inputs in = partOf ? partOf->inputs : currentInputs();
  const bool failureEndsTask = partOf.has_value();
  std::weak_ptr<bool> alive = alive_;
  AppViewModel* self = this;
  // Counted until the work and its result are both gone: applied, dropped or failed.
  struct Mark {
    // The counter is shared and atomic because the last holder may let go on a worker thread,
    // possibly after the model is gone.
    std::shared_ptr<std::atomic<int>> count;
    explicit Mark(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { ++*count; }
    ~Mark() { --*count; }
  };
  // One mark is shared by the work and by the closure that applies its result, so the count goes
  // up once per build and down only when both are gone, on every way out.
  auto mark = std::make_shared<const Mark>(building_);
  // The work holds what it needs itself: the model may be gone before it ends.
  BackgroundWork work = [shared = shared_, in, build = std::move(build), failure = std::move(failure), alive, self,
                         failureEndsTask, mark](const CancelToken& token) -> Closure {
    if (token.isCancelled()) return {};
    Built built;
    try {
      // Each build opens a context of its own, so parts running at the same time do not share one.
      auto ctx = shared->container.newContext();
      built = build(*shared, *ctx, in, token);
    } catch (const std::exception& e) {
      logFailure(failure, e);
      // The other part of the task sees the cancelled token and applies nothing more. A part that
      // was already applied stays. A build on its own has nothing else to stop.
      if (failureEndsTask) token.cancel();
      return {};
    }
    if (token.isCancelled()) return {};
    return [alive, self, in, token, mark, built = std::move(built)]() mutable {
      // Checked again at the moment of applying, since the model may have gone or a newer refresh
      // may have cancelled this task after the worker finished. self may be used only after the
      // first test.
      if (!alive.lock() || token.isCancelled()) return;
      self->applyBuilt(in, std::move(built));
    };
  };
  return partOf ? runtime_.background(std::move(work), partOf->token) : runtime_.background(std::move(work));
}

void AppViewModel::applyBuilt(const Inputs& from, Built built) {
  // Taken once, before a part is applied, so that applying the insights below cannot change the
  // indexes the entry list is compared with.
  const Inputs now = currentInputs();
  const Animation a = built.animation;
  const bool sameFeed = now.selectedAccountId == from.selectedAccountId && now.rowLimit == from.rowLimit;
  if (built.balance && sameFeed) setBalance(std::move(*built.balance), a);
  // Two requests for more rows may both start at a limit of 20. If the first result raises the
  // limit to 40, the second was built from 20, no longer matches and is dropped.
  if (built.feedPage && sameFeed) {
    // Starts from a copy of the current balance, so the fields that a feed page does not carry are
    // kept.
    BalanceState b = balance_;
    b.sections = std::move(built.feedPage->sections);
    b.rowLimit = built.feedPage->rowLimit;
    setBalance(std::move(b), a);
  }
  if (now.metric == from.metric) {
    if (built.monthly && now.monthlyIndex == from.monthlyIndex) setMonthly(std::move(*built.monthly), a);
    if (built.yearly && now.yearlyIndex == from.yearlyIndex) setYearly(std::move(*built.yearly), a);
    // The list was built for one index of its own period, so listIndex compares only that one: a
    // changed monthly index does not drop a yearly list.
    if (built.entryList && now.listId == from.listId && now.listPeriod == from.listPeriod &&
        now.listIndex() == from.listIndex())
      setEntryList(std::move(*built.entryList), a);
  }
  if (built.searchSections && now.query == from.query) {
    SearchState s = search_;
    s.sections = std::move(*built.searchSections);
    setSearch(std::move(s), a);
  }
  // No input is compared here, so the result that arrives last is the one shown.
  if (built.recurrings) setRecurrings(std::move(*built.recurrings), a);
  if (built.feedbackBanner && *built.feedbackBanner != isFeedbackBanner_) setIsFeedbackBanner(*built.feedbackBanner);
}

// ---- the general refresh ----

void AppViewModel::startRefresh() {
  // Only one general refresh counts at a time. Parts of the earlier one that are not yet applied
  // will find their token cancelled and be dropped.
  if (dataRefreshTask_) dataRefreshTask_->cancel();
  // One task in two parts that run at once, each on a worker of its own, and each shown when
  // built: the balance (with the insights, which read the same transactions), and the others.
  const std::string failure = "Failed updating screens: ";
  // Both parts and the handle stored at the end carry this token, so cancelling the handle stops
  // the whole task.
  const Part task{CancelToken(), currentInputs()};
  startBuild(
      failure,
      [](const Shared& sh, Context& ctx, const Inputs& in, const CancelToken&) {
        const AppPreferences prefs(sh.preferences);
        Built b;
        // The combined builder is optional. Without it this part builds the balance alone and the
        // second part builds the insights, so exactly one of the two parts supplies them.
        if (sh.builders.balanceAndInsights) {
          BalanceAndInsights both =
              sh.builders.balanceAndInsights(in.rowLimit, in.metric, in.yearlyIndex, in.monthlyIndex, ctx, prefs);
          b.balance = std::move(both.balance);
          b.monthly = std::move(both.insights.monthly);
          b.yearly = std::move(both.insights.yearly);
        } else {
          b.balance = sh.builders.balance(in.rowLimit, ctx, prefs);
        }
        b.feedbackBanner = feedbackBannerFlag(ctx, prefs);
        return b;
      },
      task);
  startBuild(
      failure,
      [](const Shared& sh, Context& ctx, const Inputs& in, const CancelToken& token) {
        const AppPreferences prefs(sh.preferences);
        Built b;
        if (!sh.builders.balanceAndInsights) {
          Insights insights = sh.builders.insights(in.metric, in.yearlyIndex, in.monthlyIndex, ctx, prefs);
          b.monthly = std::move(insights.monthly);
          b.yearly = std::move(insights.yearly);
        }
        // A list period is present only once an entry list has one to rebuild; otherwise this step
        // is skipped.
        if (in.listPeriod) b.entryList = sh.builders.entryList(*in.listPeriod, in.listId, in.listIndex(), ctx, prefs);
        // Saves building the recurrings for a cancelled task. What is returned here is not shown,
        // because startBuild tests the token again.
        if (token.isCancelled()) return b;
        b.recurrings = sh.builders.recurrings(ctx, prefs);
        return b;
      },
      task);
  setDataRefreshTask(TaskHandle(task.token));
}

}  // namespace brellow
