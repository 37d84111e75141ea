// state and prefs: the app model's view states, and this device's preferences.
#include <iostream>

#include "assembly/state_api.h"
#include "cli_values.h"
#include "commands.h"
#include "core/view_state_json.h"
#include "core/view_state_start.h"
#include "headless_app.h"
#include "platform/date_text.h"

namespace brellow::cli {
namespace {

// The app model after the part of its start sequence that the named state needs, idle. Rates are
// not updated: that belongs to the app and `rates update`.
struct StartedApp : HeadlessApp {
  // The base is built first, so vm exists when this body runs. The wait comes last, so a caller
  // can send actions or read the model as soon as the object is constructed.
  StartedApp(Session& session, const std::string& name) : HeadlessApp(session, ListScreens::built) {
    startForViewState(*vm, name);
    waitUntilIdle();
  }
};

void printState(Session& session, const std::string& name, std::optional<std::int64_t> index) {
  StartedApp app(session, name);
  auto& vm = app.vm;
  // An index takes effect only for these two states. The selection is sent before the update, and
  // the wait lets both finish before the JSON is read: `state yearly --index 2` sends the yearly
  // scope with 2.
  if (index && (name == "monthly" || name == "yearly")) {
    vm->send(action::SelectInsightsIndex{name == "monthly" ? InsightsScope::monthly : InsightsScope::yearly, *index});
    vm->send(action::UpdateInsights{});
    app.waitUntilIdle();
  }
  // The result is dereferenced directly, so name must be one that viewStateJson answers for. The
  // action below passes a NAME already checked against viewStateNames().
  printJson(*viewStateJson(*vm, name));
}

Json preferenceJson(const std::optional<PreferenceValue>& v) {
  if (!v) return nullptr;
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        // The branch is chosen at compile time for each alternative, so a Date is turned into text
        // and the others must convert to Json as they are.
        if constexpr (std::is_same_v<T, Date>)
          return isoDateText(x);
        else
          return x;
      },
      *v);
}

// Turns the text into the alternative that type names, or throws CommandError. A type that matches
// none of the branches keeps the text as it is.
PreferenceValue parsePreference(const std::string& text, const std::string& type) {
  if (type == "bool") {
    if (text == "true") return true;
    if (text == "false") return false;
    throw CommandError("a bool is true or false, not \"" + text + "\"");
  }
  if (type == "double") {
    std::size_t used = 0;
    double v = 0;
    try {
      // stod stops at the first character it cannot use and reports how many it read: "1.5" uses 3
      // of 3 and passes, "12abc" uses 2 of 5 and is refused below.
      v = std::stod(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // Empty text needs its own test, because used and size are then both 0 and would compare
    // equal.
    if (used != text.size() || text.empty()) throw CommandError("not a number: \"" + text + "\"");
    return v;
  }
  if (type == "date") {
    if (auto d = parseLocalDateTime(text)) return *d;
    throw CommandError("a date is YYYY-MM-DD[THH:MM[:SS]], not \"" + text + "\"");
  }
  return text;
}

}  // namespace

// CLI11 writes the option values while parsing, after this function has returned. They therefore
// live in shared pointers that the actions capture and read when they run.
void addStateCommands(CLI::App& app, const ActionSink& sink) {
  auto* state = app.add_subcommand("state", "the start sequence, then one view state of the app model as JSON");
  auto name = std::make_shared<std::string>();
  auto index = std::make_shared<std::optional<std::int64_t>>();
  state->add_option("NAME", *name)->required()->check(CLI::IsMember(viewStateNames()));
  state->add_option("--index", *index, "move the monthly or yearly insights to this period first (0 = current)");
  sink(state, [name, index](Session& session) { printState(session, *name, *index); });

  auto* list = app.add_subcommand("list", "the transactions of a category (or of the whole metric) as JSON");
  auto category = std::make_shared<std::string>();
  list->add_option("--category", *category, "the category's id");
  sink(list, [category](Session& session) {
    std::optional<Uuid> id;
    // Without an id the optional stays empty, which asks for the whole metric. A malformed id is
    // refused here, before the model is started.
    if (!category->empty()) {
      id = Uuid::parse(*category);
      if (!id) throw CommandError("not a category id: " + *category);
    }
    StartedApp started(session, "entryList");
    started.vm->send(action::LoadEntryList{id});
    printJson(toJson(started.vm->entryList()));
  });

  auto* search = app.add_subcommand("search", "the transactions whose note, category or amount contain TEXT");
  auto text = std::make_shared<std::string>();
  search->add_option("TEXT", *text)->required();
  sink(search, [text](Session& session) {
    StartedApp started(session, "search");
    started.vm->send(action::Search{*text});
    // Runs the work pending on the runtime to its end, so that search() is read afterwards.
    started.runtime.runUntilIdle();
    printJson(toJson(started.vm->search()));
  });

  auto* prefs = app.add_subcommand("prefs", "this device's preferences");
  prefs->require_subcommand(1);
  // get, set and unset can share this string because exactly one of them is accepted per command.
  auto key = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();
  // Without --type, VALUE is stored as text: `prefs set KEY true` stores the string "true", not a
  // bool.
  auto type = std::make_shared<std::string>("text");

  auto* get = prefs->add_subcommand("get", "print a preference as JSON (null when unset)");
  get->add_option("KEY", *key)->required();
  sink(get, [key](Session& session) { printJson(preferenceJson(session.preferences().object(*key))); });

  auto* set = prefs->add_subcommand("set", "set a preference");
  set->add_option("KEY", *key)->required()->check(utf8Text());
  set->add_option("VALUE", *value)->required()->check(utf8Text());
  set->add_option("--type", *type, "bool, text, double or date")
      ->check(CLI::IsMember({"bool", "text", "double", "date"}));
  // The value is parsed before setValue is called, so a refused one leaves the stored preference
  // unchanged.
  sink(set, [key, value, type](Session& session) { session.prefs().setValue(*key, parsePreference(*value, *type)); });

  auto* unset = prefs->add_subcommand("unset", "remove a preference");
  unset->add_option("KEY", *key)->required();
  sink(unset, [key](Session& session) { session.preferences().remove(*key); });
}

}  // namespace brellow::cli
