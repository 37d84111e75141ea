#pragma once

// The actions screens send to the app model, in their fixed order.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/uuid.h"
#include "records/records.h"

namespace brellow {
namespace action {

struct SaveEntry {
  std::shared_ptr<Entry> entry;
};
struct AddCurrency {
  Currency* currency = nullptr;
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
  Currency* currency = nullptr;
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
