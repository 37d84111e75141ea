#pragma once

// The actions front ends send to the app model: first the screens' actions in their fixed order,
// then the screens' other operations, each a value too, so that every change of the model comes
// through its one door (`AppViewModel::send`). They name records by id (a currency by its code):
// a front end never holds a record.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/entry_edits.h"
#include "core/view_states.h"
#include "platform/uuid.h"
#include "records/kinds.h"

namespace brellow {

// Which insights page a period index belongs to.
enum class InsightsScope { monthly, yearly };

// The feedback banner's answers: each stores now as the review date, so the banner stays away
// for three months. "Absolutely" and "Share your Thoughts" hide it a moment later (after the
// review page or the mail has opened); "Not Now" at once.
enum class FeedbackAnswer { absolutely, shareThoughts, notNow };

namespace action {

// Saves the entry editor's state into the transaction of the entry sheet with this id.
struct SaveEntry {
  Uuid id;
};
struct AddCurrency {
  std::string code;
};
struct LoadEntryList {
  std::optional<Uuid> id;
};
struct Search {
  std::string text;
};
struct OpenEntry {
  Uuid id;
};
struct ShowEntryDialog {
  Uuid id;
};
struct RemoveCurrency {
  std::string code;
};
struct LoadData {};
struct UpdateData {};
struct LoadBalance {};
struct UpdateBalance {};
struct AddFeedRows {};
struct UpdateInsights {};
struct NextCurrency {};
struct LoadRecurrings {};
struct UpdateRecurrings {};
struct DeleteEntry {};
struct LoadCurrencies {};
struct LoadAccounts {};

// The general refresh: every screen built again in the background.
struct RefreshScreens {};
// The currencies and accounts read again, then the general refresh (and the search, if any).
struct ReloadAll {};
struct MaterializeRecurringEntries {};
// The app became active again: materialise once a day, then reload every screen.
struct BecameActive {};
// The plus button: the entry sheet for a new transaction (its id comes back in the result).
struct NewEntry {
  std::optional<Uuid> category;
  std::optional<EntryType> type;
};
// The entry screen appears: fills `entry` for the transaction of the entry sheet; the result says
// whether there was one to load.
struct LoadEntry {};
// One change of the entry screen's controls; the result carries the reason when it is refused.
struct EditEntry {
  EntryEdit edit;
};
struct PresentSheet {
  ContentSheet sheet;
};
struct DismissSheet {};
struct DismissDeleteConfirmation {};
struct ShowFloatingBar {
  bool shown = true;
};
// The insights slider moved to another month or year; the screen then sends `UpdateInsights`.
struct SelectInsightsIndex {
  InsightsScope scope = InsightsScope::monthly;
  std::int64_t index = 0;
};
// The balance screen's account picker ("All Accounts" is none); rebuilds the balance.
struct SelectAccount {
  std::optional<Uuid> id;
};
// The balance screen's chart period buttons.
struct SelectChartPeriod {
  Period period = Period::monthly;
};
// The insights and recurrings screens' metric picker; rebuilds insights and recurrings.
struct SelectMetric {
  Metric metric = Metric::expense;
};
// The insights screen's "1M" / "1Y" buttons.
struct SelectInsightsPeriod {
  Period period = Period::monthly;
};
struct SetEmailResult {
  std::optional<std::string> result;
};
// The banner's rule on its own, for a front end that starts with history already stored (the
// general refresh checks it too).
struct CheckFeedbackBanner {};
struct AnswerFeedbackBanner {
  FeedbackAnswer answer = FeedbackAnswer::notNow;
};
// The banner goes, a moment after an answer that opened something.
struct HideFeedbackBanner {};

}  // namespace action

using AppAction =
    std::variant<action::SaveEntry, action::AddCurrency, action::LoadEntryList, action::Search, action::OpenEntry,
                 action::ShowEntryDialog, action::RemoveCurrency, action::LoadData, action::UpdateData,
                 action::LoadBalance, action::UpdateBalance, action::AddFeedRows, action::UpdateInsights,
                 action::NextCurrency, action::LoadRecurrings, action::UpdateRecurrings, action::DeleteEntry,
                 action::LoadCurrencies, action::LoadAccounts, action::RefreshScreens, action::ReloadAll,
                 action::MaterializeRecurringEntries, action::BecameActive, action::NewEntry, action::LoadEntry,
                 action::EditEntry, action::PresentSheet, action::DismissSheet, action::DismissDeleteConfirmation,
                 action::ShowFloatingBar, action::SelectInsightsIndex, action::SelectAccount, action::SelectChartPeriod,
                 action::SelectMetric, action::SelectInsightsPeriod, action::SetEmailResult,
                 action::CheckFeedbackBanner, action::AnswerFeedbackBanner, action::HideFeedbackBanner>;

// What an action answers a front end, where it answers anything.
struct ActionResult {
  std::optional<std::string> refused;  // EditEntry: why the change was refused
  std::optional<Uuid> id;              // NewEntry: the new transaction's id
  bool done = true;                    // LoadEntry: false when there was nothing to load
};

// The work an action leaves to be done, as values: `AppViewModel::update` returns them and
// `AppViewModel::run` does them.
namespace effect {
enum class BuildKind { refresh, balance, feedRows, insights, recurrings, search };
// Background work of the model (its result comes back through `applyBuilt`).
struct Build {
  BuildKind kind = BuildKind::refresh;
  friend bool operator==(const Build&, const Build&) = default;
};
// The repeating transactions that have fallen due are written.
struct Materialize {
  friend bool operator==(const Materialize&, const Materialize&) = default;
};
// An action to send later.
struct Later {
  std::chrono::milliseconds delay{0};
  AppAction action;
};
}  // namespace effect
using Effect = std::variant<effect::Build, effect::Materialize, effect::Later>;

}  // namespace brellow
