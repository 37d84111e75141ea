#pragma once

// The actions screens send to the app model, in their fixed order. They name records by id (a
// currency by its code): a front end never holds a record.

#include <optional>
#include <string>
#include <variant>

#include "platform/uuid.h"

namespace brellow {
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

}  // namespace action

using AppAction =
    std::variant<action::SaveEntry, action::AddCurrency, action::LoadEntryList, action::Search, action::OpenEntry,
                 action::ShowEntryDialog, action::RemoveCurrency, action::LoadData, action::UpdateData,
                 action::LoadBalance, action::UpdateBalance, action::AddFeedRows, action::UpdateInsights,
                 action::NextCurrency, action::LoadRecurrings, action::UpdateRecurrings, action::DeleteEntry,
                 action::LoadCurrencies, action::LoadAccounts>;

}  // namespace brellow
