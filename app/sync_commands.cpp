// sync and sync status: the cloud database; devices: those that sync with this server.
#include <iostream>

#include "commands.h"
#include "headless_app.h"
#include "sync/cloud_mirror.h"
#include "sync/device_registry.h"

namespace brellow::cli {
namespace {

// Throws instead of returning null, so both `sync` and `sync status` can use the mirror without a
// check of their own.
std::shared_ptr<CloudMirror> configuredMirror(Session& session) {
  auto mirror = session.mirror();
  if (!mirror)
    throw CommandError(
        "no cloud database is configured: set \"cloud\": {\"url\": \"...\"} in config.json or BRELLOW_CLOUD_URL");
  return mirror;
}

// An absent text becomes JSON null, so its key still appears in the output.
nlohmann::ordered_json optionalText(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void addSyncCommands(CLI::App& app, const ActionSink& sink) {
  auto* sync = app.add_subcommand("sync", "one push-and-pull round with the cloud database");
  auto* status =
      sync->add_subcommand("status", "the cloud database, the changes waiting to be sent and the last error");
  // The action is registered on the parent and serves both commands; whether status was parsed
  // decides which one runs.
  sink(sync, [status](Session& session) {
    auto mirror = configuredMirror(session);
    // This branch returns before the app model is built and before syncOnce, so asking for the
    // status starts no round.
    if (status->parsed()) {
      SyncStatus s = mirror->status();
      nlohmann::ordered_json out;
      out["server"] = {{"host", s.host}, {"database", s.database}};
      out["outbox"] = s.outbox;
      out["cursor"] = s.cursor;
      out["lastError"] = optionalText(s.lastError);
      out["lastSync"] = optionalText(s.lastSync);
      auto listed = [](const std::vector<StuckChange>& items) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& item : items) array.push_back({{"record", item.record}, {"why", item.why}});
        return array;
      };
      out["refusedChanges"] = listed(s.stuck);
      out["refusedRows"] = {{"count", s.refusedRows.size()}, {"rows", listed(s.refusedRows)}};
      printJson(out);
      return;
    }
    // The app model hears the round's import: it materialises what fell due and reloads.
    HeadlessApp headless(session, ListScreens::none, mirror);
    SyncCounts counts;
    // A CloudError ends the command as a CommandError, with no counts printed.
    try {
      counts = mirror->syncOnce();
    } catch (const CloudError& e) {
      throw CommandError(std::string("sync failed: ") + e.what());
    }
    // The model has to finish with the import before the counts are printed and headless is
    // destroyed at the end of the action.
    headless.waitUntilIdle();
    // Problems go to stderr, which keeps stdout a single JSON document for a program that reads
    // it.
    for (const auto& problem : counts.problems) std::cerr << "sync: " << problem << "\n";
    printJson({{"pushed", counts.pushed}, {"pulled", counts.pulled}});
  });
}

void addDeviceCommands(CLI::App& app, const ActionSink& sink) {
  auto* devices = app.add_subcommand("devices", "the devices that sync with `brellow serve` on this data folder");
  auto* forget = devices->add_subcommand("forget", "refuse the device's syncs from now on (its store stays there)");
  auto id = std::make_shared<std::string>();
  forget->add_option("ID", *id, "the device's id, as `brellow devices` lists it")->required();
  // As with sync, one action serves the parent and its subcommand. It works from a file in the
  // data folder and does not call configuredMirror, so no cloud database needs to be configured
  // here.
  sink(devices, [forget, id](Session& session) {
    DeviceRegistry registry(session.dataFolder() / kDevicesFileName);
    if (forget->parsed()) {
      // A false result means that no device was matched, and the command fails instead of
      // reporting it as forgotten.
      if (!registry.forget(*id)) throw CommandError("no device " + *id + " syncs with this server");
      printJson({{"forgotten", *id}});
      return;
    }
    // Created as an array, so an empty registry prints [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& d : registry.list())
      out.push_back({{"id", d.id},
                     {"name", d.name},
                     {"registered", d.registered},
                     {"lastSeen", d.lastSeen},
                     {"forgotten", d.forgotten}});
    printJson(out);
  });
}

}  // namespace brellow::cli
