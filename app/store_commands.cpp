// init and records: the first start and the raw stored records.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "assembly/first_start.h"
#include "commands.h"
#include "currencies/currency_rates.h"
#include "platform/locale.h"
#include "records/queries.h"
#include "records/record_json.h"
#include "sync/local_only_cloud.h"

namespace brellow::cli {

// A stored text that is not UTF-8 prints with U+FFFD in its place rather than failing the
// command: the user must be able to see such a record to repair it.
void printJson(const nlohmann::ordered_json& j) {
  std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

namespace {

template <class T>
nlohmann::ordered_json arrayOf(const std::vector<T*>& records) {
  auto out = nlohmann::ordered_json::array();
  for (const T* r : records) out.push_back(toJson(*r));
  return out;
}

void printRecords(Session& session, const std::string& type) {
  Context& ctx = session.container().mainContext();
  if (type == "currencies") {
    printJson(arrayOf(ctx.fetch<Currency>({std::nullopt, {CurrencySort::code()}, {}})));
  } else if (type == "categories") {
    auto categories = fetchCategories(ctx);
    std::stable_sort(categories.begin(), categories.end(),
                     [](const Category* a, const Category* b) { return a->type() < b->type(); });
    printJson(arrayOf(categories));
  } else if (type == "accounts") {
    printJson(arrayOf(fetchAllAccounts(ctx)));
  } else if (type == "entries") {
    printJson(arrayOf(fetchEntriesNewestFirst(ctx)));
  } else if (type == "budgets") {
    printJson(arrayOf(ctx.fetch<Budget>()));
  }
}

}  // namespace

void addStoreCommands(CLI::App& app, const ActionSink& sink) {
  auto* init = app.add_subcommand("init", "first start: seed the default data and finish onboarding");
  auto noAccounts = std::make_shared<bool>(false);
  init->add_flag("--no-accounts", *noAccounts, "track only expenses and incomes, without accounts");
  auto offline = std::make_shared<bool>(false);
  init->add_flag("--offline", *offline,
                 "start with the default data without asking the cloud database (it meets the same defaults of "
                 "other devices)");
  sink(init, [noAccounts, offline](Session& session) {
    LocalOnlyCloud local;
    auto mirror = *offline ? nullptr : session.mirror();
    CloudDatabase& cloud = mirror ? static_cast<CloudDatabase&>(*mirror) : local;
    FirstStart start = seedUnlessInCloud(session.storeWithoutRepairs(), cloud, localeCurrencyCode());
    // A cloud out of reach may hold the data: asked again a few times before giving up.
    for (int pause = 1; start == FirstStart::waiting && pause <= 2; pause *= 2) {
      std::this_thread::sleep_for(std::chrono::seconds(pause));
      start = seedUnlessInCloud(session.storeWithoutRepairs(), cloud, localeCurrencyCode());
    }
    if (start == FirstStart::waiting)
      throw CommandError(
          "the cloud database cannot be reached, and the defaults would double the data it may hold: run init "
          "again once it can be reached, or init --offline to start with the default data now");
    const bool seeded = start == FirstStart::seeded;
    finishFirstStart(session.storeWithoutRepairs(), session.prefs(), start, !*noAccounts);
    session.markRepaired();
    // The app starts the rate update after seeding, when there is a source to ask.
    if (RatesService service = RatesService::fromSettings(session.settings()); seeded && service.hasSource())
      CurrencyRatesManager(std::move(service)).updateRatesIfNeeded(session.container(), session.prefs());
  });

  auto* records = app.add_subcommand("records", "print the stored records of one type as JSON");
  auto type = std::make_shared<std::string>();
  records->add_option("TYPE", *type, "currencies, categories, accounts, entries or budgets")
      ->required()
      ->check(CLI::IsMember({"currencies", "categories", "accounts", "entries", "budgets"}));
  sink(records, [type](Session& session) { printRecords(session, *type); });
}

}  // namespace brellow::cli
