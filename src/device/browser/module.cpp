// The module's one entry point for the page's worker (web/device/): a call is a JSON object
// naming an operation, the answer {"ok": value} or {"error": "words"}. The worker runs the loop
// again when the answer says a timer waits ("timer": milliseconds).
#include <emscripten.h>

#include <memory>
#include <string>

#include "device/device_app.h"
#include "platform/browser/opfs_vfs.h"
#include "platform/sqlite.h"
#include "records/queries.h"
#include "records/record_json.h"

namespace brellow::device {
namespace {

using Json = nlohmann::ordered_json;

std::unique_ptr<DeviceApp> app;
std::string answerText;

DeviceApp& opened() {
  if (!app) throw DeviceError("The store is not open.");
  return *app;
}

std::optional<std::string> optionalText(const Json& request, const char* key) {
  if (!request.contains(key) || request[key].is_null()) return std::nullopt;
  return request[key].get<std::string>();
}

// What is stored, read on a connection of its own: whether SQLite finds the file whole, and the
// transactions as `brellow records entries` prints them.
Json inspect(const std::string& file) {
  SqlConnection connection(file, SqlOpen::readOnly);
  SqlStatement check(connection, "PRAGMA integrity_check");
  Json out;
  out["integrity"] = check.step() ? check.getText(0) : "no answer";
  if (app) {
    auto ctx = app->store().newContext();
    out["entries"] = Json::array();
    for (const Entry* e : fetchEntriesNewestFirst(*ctx)) out["entries"].push_back(toJson(*e));
  }
  return out;
}

Json perform(const Json& request) {
  const std::string op = request.at("op").get<std::string>();
  if (op == "open") {
    installOpfsVfs();
    app.reset();
    app = std::make_unique<DeviceApp>(request.at("folder").get<std::string>(), optionalText(request, "locale"),
                                      optionalText(request, "timeZone"));
    return app->isOnboarded();
  }
  if (op == "close") {
    app.reset();
    return nullptr;
  }
  if (op == "firstStart") return opened().firstStart(request.value("useAccounts", true));
  if (op == "addEntry") {
    const auto type = entryTypeFromWord(request.at("type").get<std::string>());
    if (!type) throw DeviceError("A transaction is an expense, an income or a transfer.");
    return opened().addEntry(*type, request.at("amount").get<std::string>());
  }
  if (op == "viewState") return opened().viewState(request.at("name").get<std::string>());
  if (op == "inspect") return inspect(request.at("file").get<std::string>());
  if (op == "run") return nullptr;  // the loop runs after every call
  throw DeviceError("No operation is named " + op + ".");
}

}  // namespace
}  // namespace brellow::device

extern "C" EMSCRIPTEN_KEEPALIVE const char* brellow_call(const char* requestText) {
  using namespace brellow::device;
  Json answer;
  try {
    answer["ok"] = perform(Json::parse(requestText));
  } catch (const std::exception& e) {
    answer = Json{{"error", e.what()}};
  }
  if (app) {
    app->runtime().runUntilIdle();
    if (auto wait = app->runtime().untilNextTimer()) answer["timer"] = wait->count();
  }
  answerText = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  return answerText.c_str();
}
