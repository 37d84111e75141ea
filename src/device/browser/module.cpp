// The module's one entry point for the page's worker (web/device/): a call is a JSON object
// naming an operation, the answer {"ok": value} or {"error": "words"}. The worker runs the loop
// again when the answer says a timer waits ("timer": milliseconds).
#include <emscripten.h>

#include <memory>
#include <string>

#include "device/device_app.h"
#include "device/device_web.h"
#include "platform/browser/opfs_vfs.h"
#include "platform/sqlite.h"
#include "records/queries.h"
#include "records/record_json.h"

namespace brellow::device {
namespace {

using Json = nlohmann::ordered_json;

std::unique_ptr<DeviceApp> app;
std::unique_ptr<DeviceWeb> screens;
std::string answerText;

DeviceApp& opened() {
  if (!app) throw DeviceError("The store is not open.");
  return *app;
}

std::optional<std::string> optionalText(const Json& request, const char* key) {
  if (!request.contains(key) || request[key].is_null()) return std::nullopt;
  return request[key].get<std::string>();
}

// The module's stream events go to the worker, which passes them on after the call's answer.
EM_JS(void, sendStreamEvent, (double stream, const char* text),
      { Module.brellowStreamEvent(stream, UTF8ToString(text)); });

DeviceWeb& web() {
  if (!screens) throw DeviceError("The screens are not started.");
  return *screens;
}

// A request as the worker passes it on from the page: what `brellow serve` reads from HTTP.
web::WebRequest webRequest(const Json& r) {
  web::WebRequest w;
  w.method = r.value("method", "GET");
  w.path = r.value("path", "/");
  if (r.contains("params"))
    for (const auto& [name, value] : r["params"].items()) w.params.emplace(name, value.get<std::string>());
  if (r.contains("fetch")) {
    const Json& f = r["fetch"];
    w.fetch = {optionalText(f, "site"), optionalText(f, "mode"), optionalText(f, "dest")};
  }
  w.htmx = r.value("htmx", false);
  w.lastEventId = optionalText(r, "lastEventId");
  w.userAgent = r.value("userAgent", "");
  w.upload = r.value("upload", "");
  w.page = r.value("page", "").substr(0, 64);
  w.shown = r.value("shown", "").substr(0, 64);
  return w;
}

Json answerJson(web::WebResponse r) {
  Json out;
  out["status"] = r.status;
  out["contentType"] = r.contentType;
  out["headers"] = Json::array();
  for (auto& [name, value] : r.headers) out["headers"].push_back({name, value});
  out["body"] = std::move(r.body);
  return out;
}

Json startScreens(const Json& request) {
  web::Templates templates = web::Templates::load(request.at("templates").get<std::string>());
  std::map<std::string, std::string, std::less<>> assets;
  if (request.contains("assets"))
    for (const auto& [name, address] : request["assets"].items()) assets.emplace(name, address.get<std::string>());
  templates.useAssets(std::move(assets));
  screens.reset();
  screens = std::make_unique<DeviceWeb>(
      opened(), std::move(templates),
      [](std::uint64_t stream, const std::string& text) { sendStreamEvent(double(stream), text.c_str()); });
  return nullptr;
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
    screens.reset();
    app.reset();
    app = std::make_unique<DeviceApp>(request.at("folder").get<std::string>(), optionalText(request, "locale"),
                                      optionalText(request, "timeZone"));
    return app->isOnboarded();
  }
  if (op == "close") {
    screens.reset();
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
  if (op == "screens") return startScreens(request);
  if (op == "request") return answerJson(web().answer(webRequest(request.at("request"))));
  if (op == "openStream") {
    DeviceWeb::Opened opened = web().openStream(webRequest(request.at("request")));
    if (opened.stream) return Json{{"stream", double(opened.stream)}};
    return Json{{"reload", opened.reloadPage}, {"refused", answerJson(std::move(opened.refused))}};
  }
  if (op == "closeStream") {
    web().closeStream(std::uint64_t(request.at("stream").get<double>()));
    return nullptr;
  }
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
