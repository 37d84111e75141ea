#pragma once

// What the entry screen's controls do to the editor: one value per kind of change, applied by the
// app model (`editEntry`) with the editor's rules.

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "core/view_states.h"
#include "platform/date.h"
#include "platform/uuid.h"
#include "records/kinds.h"

namespace brellow {

enum class NumKey { one, two, three, four, five, six, seven, eight, nine, separator, zero, delete_ };

// The keypad as laid out: four rows of three keys.
inline constexpr std::array<std::array<NumKey, 3>, 4> kNumPadRows{{
    {NumKey::one, NumKey::two, NumKey::three},
    {NumKey::four, NumKey::five, NumKey::six},
    {NumKey::seven, NumKey::eight, NumKey::nine},
    {NumKey::separator, NumKey::zero, NumKey::delete_},
}};

namespace edit {

struct PressKey {  // a key of the amount keypad
  NumKey key;
};
struct Amount {  // the amount text as a whole, as the keypad could have typed it
  std::string text;
};
struct SetDate {
  Date date;
};
struct Note {
  std::string text;
};
struct Repeat {
  std::optional<Recurring> recurring;
};
struct ChooseAccount {  // none: no account
  std::optional<Uuid> id;
};
struct ChooseTransferAccount {
  Uuid id;
};
struct ChooseCategory {
  EntryType type;
  Uuid id;
};
struct SetType {
  EntryType type;
};
struct UseAccounts {
  bool on;
};
struct SetCurrency {
  std::string code;
};
struct ShowSheet {  // none closes the editor's sheet
  std::optional<EntrySheet> sheet;
};

}  // namespace edit

using EntryEdit = std::variant<edit::PressKey, edit::Amount, edit::SetDate, edit::Note, edit::Repeat,
                               edit::ChooseAccount, edit::ChooseTransferAccount, edit::ChooseCategory, edit::SetType,
                               edit::UseAccounts, edit::SetCurrency, edit::ShowSheet>;

}  // namespace brellow
