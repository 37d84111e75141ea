// brellow: the app's command line. Every command drives the same store and app model as the app.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "commands.h"

namespace {

// Standard output is a pipe whose reader has gone (`brellow records entries | head`).
bool readerGone() {
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// A command's output that could not be written is an error, unless nobody reads it any more:
// then the command ends quietly, as it would have at the reader's end.
int finishOutput() {
  std::cout.flush();
  if (!std::cout.fail() || readerGone()) return 0;
  std::cerr << "brellow: the output could not be written\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brellow::cli;
  // A closed output shows up as a failed write, handled in finishOutput, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"Brellow: where the money went"};
  app.require_subcommand(1);
  GlobalOptions options;
  app.add_option("--data", options.data, "data folder (default: $BRELLOW_DATA, else ~/.local/share/brellow)");
  app.add_option("--locale", options.locale, "locale id such as en_US or de_DE (default: LC_ALL / LANG)");
  app.add_option("--time-zone", options.timeZone, "time zone such as Europe/Berlin (default: TZ)");

  std::map<CLI::App*, CommandAction> actions;
  ActionSink sink = [&](CLI::App* command, CommandAction action) { actions[command] = std::move(action); };
  addStoreCommands(app, sink);
  addStateCommands(app, sink);
  addExchangeCommands(app, sink);
  addCurrencyCommands(app, sink);
  addEntryCommands(app, sink);
  addSettingsCommands(app, sink);
  addServeCommand(app, sink);
  addSyncCommands(app, sink);
  addDeviceCommands(app, sink);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "brellow: " << e.what() << "\n";
    return 2;
  }
  try {
    Session session(options);
    // The commands that never change the store.
    static const std::set<std::string> readers{"records", "state", "list", "search", "export", "template", "prefs"};
    for (const CLI::App* command : app.get_subcommands()) session.setReadsOnly(readers.contains(command->get_name()));
    for (auto& [command, action] : actions) {
      if (command->parsed()) {
        action(session);
        return finishOutput();
      }
    }
    std::cerr << "brellow: no command given\n";
    return 1;
  } catch (const ExitStatus& status) {
    return status.code;
  } catch (const std::exception& e) {
    std::cerr << "brellow: " << e.what() << "\n";
    return 1;
  }
}
