#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli_session.h"

namespace brellow::cli {

// A command's work, run after the global options are parsed.
using CommandAction = std::function<void(Session&)>;
// Commands register their action here; main runs the one that was chosen.
using ActionSink = std::function<void(CLI::App*, CommandAction)>;

void addStoreCommands(CLI::App& app, const ActionSink& sink);     // init, records
void addStateCommands(CLI::App& app, const ActionSink& sink);     // state, prefs
void addExchangeCommands(CLI::App& app, const ActionSink& sink);  // export, import, template
void addCurrencyCommands(CLI::App& app, const ActionSink& sink);
void addEntryCommands(CLI::App& app, const ActionSink& sink);     // add, edit, delete
void addSettingsCommands(CLI::App& app, const ActionSink& sink);  // budget, account, category
void addServeCommand(CLI::App& app, const ActionSink& sink);
void addSyncCommands(CLI::App& app, const ActionSink& sink);    // sync, sync status
void addDeviceCommands(CLI::App& app, const ActionSink& sink);  // devices, devices forget

// Ends the command with this exit code; what went wrong has been printed already.
struct ExitStatus {
  int code = 1;
};

// Writes JSON to standard output, one document.
void printJson(const nlohmann::ordered_json& j);

}  // namespace brellow::cli
