// currency, rates and migrate: the currency screens' edits, the daily rate update and the
// one-time data repairs.
#include <charconv>
#include <functional>
#include <iostream>

#include "cli_values.h"
#include "commands.h"
#include "currencies/currency_management.h"
#include "headless_app.h"
#include "platform/number_format.h"
#include "records/migration_manager.h"
#include "records/queries.h"

namespace brellow::cli {
namespace {

using CurrencyChange = std::function<void(AppViewModel&, Currency&)>;

// Carries its own program prefix and line end because it goes straight to stderr and is not thrown
// as a CommandError.
constexpr const char* kNoSource =
    "brellow: exchange rates are not updated: no exchange-rate source is configured (\"ecbRatesUrl\" in "
    "config.json is off, and there is no application id: BRELLOW_RATES_APP_ID or \"ratesAppId\")\n";

// A plain number such as 0.92 reads the same in every locale; otherwise the locale's way ("0,92").
std::optional<double> parseRate(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: "0.92" ends at `end` and gives 0.92, while "0,92" stops at
  // the comma after reading 0 and goes on to parseDecimal. The sign is not judged here; setRate
  // leaves that to setCustomRate.
  if (error == std::errc() && stop == end) return value;
  return parseDecimal(text);
}

CurrencyRatesManager ratesManager(Session& session) {
  return CurrencyRatesManager(RatesService::fromSettings(session.settings()));
}

// Opens the currency list as the settings screen does (duplicate clean-up, then the load) and
// hands the record of `codeText` to the change. An unknown code changes nothing.
void changeCurrency(Session& session, const std::string& codeText, const CurrencyChange& change) {
  const std::string code = upperCased(codeText);
  // Asked of the store before the app model is built, so a mistyped code ends the command ahead of
  // the clean-up below.
  if (session.container().mainContext().fetchCount<Currency>(CurrencyWhere::codeIs(code)) == 0)
    throw CommandError("unknown currency code: \"" + codeText + "\"");

  HeadlessApp app(session, ListScreens::none);
  auto& vm = app.vm;
  MigrationManager::removeDoubledCurrencies(vm->mainContext(), vm->prefs(), true);
  MigrationManager::keepOneMainCurrency(vm->mainContext());
  vm->send(action::LoadCurrencies{});

  // Fetched only after the clean-up and the load, since a pointer taken earlier could belong to a
  // doubled record that has just been removed.
  Currency* currency = fetchCurrency(vm->mainContext(), code);
  if (!currency) throw CommandError("the currencies could not be loaded");

  change(*vm, *currency);
  // Work the change left with the runtime has to run here, because the app model is destroyed when
  // this function returns. A change that throws skips it.
  app.waitUntilIdle();
}

// The detail screen saves each edit itself and then asks for the general update.
void afterDetailEdit(AppViewModel& vm) { vm.send(action::UpdateData{}); }

// Selecting and deselecting go wholly through the view model's actions, so unlike the edits below
// they do not call afterDetailEdit().
void selectCurrency(AppViewModel& vm, Currency& currency) { vm.send(action::AddCurrency{currency.code()}); }

void deselectCurrency(AppViewModel& vm, Currency& currency) {
  // Removing a currency that is not selected is a quiet success, even when just one other is
  // selected.
  if (!currency.isSelected()) return;
  // Counts the list that changeCurrency() loaded: with two selected one may go, with one the
  // command is refused.
  if (vm.currencies().selected.size() < 2)
    throw CommandError(currency.code() + " is the only selected currency and cannot be removed");
  vm.send(action::RemoveCurrency{currency.code()});
}

void makeMain(AppViewModel& vm, Currency& currency) {
  if (!currency.isSelected())
    throw CommandError(currency.code() + " is not a selected currency: add it first (currency add " + currency.code() +
                       ")");
  setAsMainCurrency(vm.mainContext(), currency);
  // setAsMainCurrency() works on the context and not through the view model, so the view model
  // loads its currencies again before the general update.
  vm.send(action::LoadCurrencies{});
  afterDetailEdit(vm);
}

void setRate(AppViewModel& vm, Currency& currency, const std::string& text) {
  // Tested before the general automatic case, whose advice to run "currency auto CODE off" would
  // be useless here: setAutomatic() refuses the same currency.
  if (currency.isAutomaticUpdates() && !canChangeAutomaticUpdates(currency))
    throw CommandError(currency.code() + " is the base currency with a fixed rate of 1.0");
  if (currency.isAutomaticUpdates())
    throw CommandError(currency.code() +
                       " takes its rate from the rate service: switch its automatic updates off "
                       "first (currency auto " +
                       currency.code() + " off)");
  auto rate = parseRate(text);
  // Text that is no number and a number that setCustomRate() turns down end in the same message;
  // the short circuit keeps an empty `rate` from being dereferenced.
  if (!rate || !setCustomRate(vm.mainContext(), currency, *rate))
    throw CommandError("a rate is a positive number of units per US dollar, not \"" + text + "\"");
  afterDetailEdit(vm);
}

void setShort(AppViewModel& vm, Currency& currency, bool on) {
  setShortSymbol(vm.mainContext(), currency, on);
  afterDetailEdit(vm);
}

// Three outcomes: a currency whose switch is fixed is refused, a missing source still passes the
// switch on, and with a source a returned failure text becomes the command's error. That error is
// thrown before afterDetailEdit(), so no general update follows it.
void setAutomatic(AppViewModel& vm, Currency& currency, bool on, const CurrencyRatesManager& rates, bool hasSource) {
  if (!canChangeAutomaticUpdates(currency))
    throw CommandError(currency.code() + " is the base currency with a fixed rate of 1.0");
  if (!hasSource) {
    // As `rates update`: with no source nothing can be asked, which is said but is no failure.
    setAutomaticUpdates(vm.mainContext(), currency, on, rates);
    // Switching off needs no rate, so the missing source is mentioned only when switching on.
    if (on) std::cerr << kNoSource;
  } else if (auto failure = setAutomaticUpdates(vm.mainContext(), currency, on, rates, OnFetchFailure::changeNothing)) {
    throw CommandError("the rate of " + currency.code() + " could not be fetched, nothing changed: " + *failure);
  }
  afterDetailEdit(vm);
}

}  // namespace

void addCurrencyCommands(CLI::App& app, const ActionSink& sink) {
  auto* currency = app.add_subcommand("currency", "the selected currencies and each currency's settings");
  currency->require_subcommand(1);
  // Parsing fills these strings after this function has returned, so the options and the actions
  // share ownership of them. One pair serves all the currency subcommands because
  // require_subcommand(1) lets exactly one of them be given.
  auto code = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();
  auto addCode = [code](CLI::App* command) {
    command->add_option("CODE", *code, "ISO 4217 code, e.g. EUR")->required();
  };
  auto addSwitch = [value](CLI::App* command) {
    // With other words refused during parsing, the actions can compare with "on" and take anything
    // else as off.
    command->add_option("STATE", *value, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
  };

  auto* add = currency->add_subcommand("add", "select a currency");
  addCode(add);
  sink(add, [code](Session& session) { changeCurrency(session, *code, selectCurrency); });

  auto* remove = currency->add_subcommand("remove", "deselect a currency (never the last selected one)");
  addCode(remove);
  sink(remove, [code](Session& session) { changeCurrency(session, *code, deselectCurrency); });

  auto* main = currency->add_subcommand("main", "make a selected currency the main one");
  addCode(main);
  sink(main, [code](Session& session) { changeCurrency(session, *code, makeMain); });

  auto* rate = currency->add_subcommand("rate", "set a custom rate: units of the currency per US dollar");
  addCode(rate);
  rate->add_option("X", *value, "the rate, e.g. 0.92")->required();
  sink(rate, [code, value](Session& session) {
    changeCurrency(session, *code, [value](AppViewModel& vm, Currency& c) { setRate(vm, c, *value); });
  });

  auto* shortSymbol = currency->add_subcommand("short", "show the currency's symbol ($) instead of its code");
  addCode(shortSymbol);
  addSwitch(shortSymbol);
  sink(shortSymbol, [code, value](Session& session) {
    // `on` is worked out when the action runs; read any earlier, while the commands are being
    // registered, *value would still be empty.
    changeCurrency(session, *code, [on = *value == "on"](AppViewModel& vm, Currency& c) { setShort(vm, c, on); });
  });

  auto* automatic = currency->add_subcommand("auto", "take the rate from the rate service (fetched at once)");
  addCode(automatic);
  addSwitch(automatic);
  sink(automatic, [code, value](Session& session) {
    auto rates = ratesManager(session);
    const bool hasSource = RatesService::fromSettings(session.settings()).hasSource();
    // The manager and the flag are captured by value, so the change holds its own copies and does
    // not need the session.
    changeCurrency(session, *code, [on = *value == "on", rates, hasSource](AppViewModel& vm, Currency& c) {
      setAutomatic(vm, c, on, rates, hasSource);
    });
  });

  auto* rates = app.add_subcommand("rates", "exchange rates");
  rates->require_subcommand(1);
  auto* update = rates->add_subcommand("update", "the daily exchange-rate update (at most once a day)");
  sink(update, [](Session& session) {
    // Returning here leaves the store unopened and the command successful, with the reason on
    // stderr.
    if (!RatesService::fromSettings(session.settings()).hasSource()) {
      std::cerr << kNoSource;
      return;
    }
    auto outcome = ratesManager(session).updateRatesIfNeeded(session.container(), session.prefs());
    // Only a failed update is an error; any other status, such as when no update was due, ends the
    // command without output.
    if (outcome.status == RatesUpdateOutcome::Status::failed)
      throw CommandError("exchange rates were not updated: " + outcome.failure);
  });

  auto* migrate = app.add_subcommand("migrate", "the one-time data repairs");
  // Calls runRepairs() directly: going through container() first would run the repairs and then
  // run them a second time.
  sink(migrate, [](Session& session) { session.runRepairs(); });
}

}  // namespace brellow::cli
