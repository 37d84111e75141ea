/*
 * Applies one control's change to the entry editor's state. The choose functions change a state in
 * place and keep its type, accounts and repetition consistent. applyEntryEdit runs on a copy,
 * checks the edit, calls them where a rule spans several fields, and returns either the changed
 * copy or the reason for refusal.
 */
#include "editing/entry_choices.h"

#include "editing/amount_keypad.h"
#include "editing/input_rules.h"
#include "platform/strings.h"

namespace brellow {

void chooseAccount(EntryState& state, const Uuid& account) {
  // With source A and destination B, choosing B as the source gives source B and destination A. If
  // there was no source, the destination becomes empty.
  if (state.transferAccount == account) state.transferAccount = state.account;
  state.account = account;
}

void chooseTransferAccount(EntryState& state, const Uuid& account) {
  if (state.account == account) state.account = state.transferAccount;
  state.type = EntryType::transfer;
  state.recurring.reset();
  state.transferAccount = account;
}

void chooseCategory(EntryState& state, EntryType type, const Uuid& category) {
  state.type = type;
  if (type == EntryType::expense)
    state.expenseCategory = category;
  else
    state.incomeCategory = category;
}

void chooseUseAccounts(EntryState& state, bool useAccounts) {
  state.useAccounts = useAccounts;
  // Only the type changes; the chosen accounts stay in the state.
  if (!useAccounts && state.type == EntryType::transfer) state.type = EntryType::expense;
}

namespace {

using Outcome = std::variant<EntryState, std::string>;

// One overload for each kind of edit; std::visit does not compile if one is lacking. Every refusal
// returns before s is changed.
struct Apply {
  EntryState s;

  Outcome refuse(const std::string& why) const { return why; }
  // Moves the state out, so one Apply serves a single edit.
  Outcome done() { return std::move(s); }
  // Looks the account up in the state's own choices, with no context involved.
  bool offers(const Uuid& account) const { return s.accountChoice(account) != nullptr; }

  Outcome operator()(const edit::PressKey& e) {
    s.amount = applyKey(s.amount, e.key);
    return done();
  }
  Outcome operator()(const edit::Amount& e) {
    if (auto error = amountTextError(e.text)) return refuse(*error);
    s.amount = e.text;
    return done();
  }
  Outcome operator()(const edit::SetDate& e) {
    if (auto error = dateError(e.date)) return refuse(*error);
    s.date = e.date;
    return done();
  }
  Outcome operator()(const edit::Note& e) {
    if (auto error = noteError(e.text)) return refuse(*error);
    s.note = e.text;
    return done();
  }
  Outcome operator()(const edit::Repeat& e) {
    // Switching repetition off is accepted for a transfer too.
    if (e.recurring && s.type == EntryType::transfer) return refuse(localized("a transfer does not repeat"));
    s.recurring = e.recurring;
    return done();
  }
  Outcome operator()(const edit::ChooseAccount& e) {
    if (!e.id) {
      // A transfer cannot give up its source. The dereference relies on transferAccountsError
      // returning an error when the source is missing.
      if (s.type == EntryType::transfer) return refuse(*transferAccountsError(std::nullopt, s.transferAccount));
      s.account.reset();
      return done();
    }
    if (!offers(*e.id)) return refuse(localized("That account cannot be chosen."));
    chooseAccount(s, *e.id);
    return done();
  }
  Outcome operator()(const edit::ChooseTransferAccount& e) {
    if (!s.useAccounts) return refuse(localized("Transfers need accounts, which are switched off."));
    if (!offers(e.id)) return refuse(localized("That account cannot be chosen."));
    chooseTransferAccount(s, e.id);
    return done();
  }
  Outcome operator()(const edit::ChooseCategory& e) {
    // The id has to be among the choices of the type named in the edit, so an expense category
    // cannot be chosen as income.
    if (e.type == EntryType::transfer || !s.categoryChoice(e.type, e.id))
      return refuse(localized("That category cannot be chosen."));
    chooseCategory(s, e.type, e.id);
    return done();
  }
  Outcome operator()(const edit::SetType& e) {
    if (e.type == EntryType::transfer) {
      if (!s.useAccounts) return refuse(localized("Transfers need accounts, which are switched off."));
      s.recurring.reset();  // transfers never repeat
    }
    s.type = e.type;
    return done();
  }
  Outcome operator()(const edit::UseAccounts& e) {
    chooseUseAccounts(s, e.on);
    return done();
  }
  Outcome operator()(const edit::SetCurrency& e) {
    if (auto error = textError(e.code, "the currency")) return refuse(*error);
    s.currency = e.code;
    return done();
  }
  Outcome operator()(const edit::ShowSheet& e) {
    s.sheet = e.sheet;
    return done();
  }
};

}  // namespace

std::variant<EntryState, std::string> applyEntryEdit(const EntryState& state, const EntryEdit& edit) {
  return std::visit(Apply{state}, edit);
}

}  // namespace brellow
