// export, import and template: the CSV exchange from the command line.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "exchange/csv_template.h"
#include "exchange/export_manager.h"
#include "exchange/import_reading.h"
#include "exchange/import_view_model.h"
#include "platform/log.h"

namespace brellow::cli {

namespace {

// Whether the path names a file or a folder is left to the writer that receives it.
std::filesystem::path destinationOf(const std::optional<std::string>& option) {
  return option ? std::filesystem::path(*option) : std::filesystem::current_path();
}

// A relative path is resolved against the current folder: "out.csv" given in /tmp is printed as
// "/tmp/out.csv".
void printFile(const std::filesystem::path& file) { printJson({{"file", std::filesystem::absolute(file).string()}}); }

std::string readWholeFile(const std::string& name) {
  std::error_code ec;
  // With the error_code overload a failed lookup gives false instead of throwing a
  // filesystem_error, so a missing file and a folder both end in this CommandError.
  if (!std::filesystem::is_regular_file(name, ec)) throw CommandError("cannot read " + name + ": not a file");
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that exists but could not be opened leaves `in` failed and is refused here. An empty
  // file sets the failbit on `text`, not on `in`, and comes back as an empty string.
  if (!in.good() && !in.eof()) throw CommandError("cannot read " + name);
  return text.str();
}

void importFile(Session& session, const std::string& name, bool dryRun) {
  // Read before container() is called, so a wrong file name ends the command without opening the
  // store.
  const std::string text = readWholeFile(name);
  Context& ctx = session.container().mainContext();
  ImportViewModel model;
  model.parseCSV(text, ctx);
  // parseCSV() returns nothing here; a refused file shows as an error step at the end of the
  // model's path, with the reason in `failure`.
  if (!model.path.empty() && model.path.back() == ImportViewModel::Path::error)
    throw CommandError(name + " does not match the Brellow template: " + model.failure);
  // The summary keeps its three keys; what was left out is told beside it, as a warning.
  if (model.skippedRows.total() > 0) std::cerr << "brellow: " << skippedRowsText(model.skippedRows) << "\n";
  // Printed before saving, so a dry run gives the same counts as a real import, and they are
  // already on stdout if the save then fails.
  printJson({{"newAccounts", model.importedAccounts.size()},
             {"newTransactions", model.importedEntries.size()},
             {"newCategories", model.importedCategories.size()}});
  if (dryRun || !model.canSave()) return;

  // The failure is reported once, as this command's error line.
  setLogSink([](const std::string&) {});
  const bool saved = model.saveImported(ctx);
  setLogSink({});
  if (!saved) throw CommandError("saving the imported data failed: " + model.failure);
}

}  // namespace

void addExchangeCommands(CLI::App& app, const ActionSink& sink) {
  auto* exportCommand = app.add_subcommand("export", "write every transaction to a CSV file");
  // Stays empty unless -o is given, which is how destinationOf() knows to use the current folder.
  // It is shared with the action because parsing fills it after this function returns.
  auto exportTo = std::make_shared<std::optional<std::string>>();
  auto exportOptions = std::make_shared<ExportOptions>();
  exportCommand->add_option("-o,--output", *exportTo,
                            "file to write, or a folder for brellow_DD-MM-YYYY.csv (default: the current folder)");
  exportCommand->add_flag("--safe-formulas", exportOptions->safeFormulas,
                          "put a ' before text cells that a spreadsheet would run as a formula");
  sink(exportCommand, [exportTo, exportOptions](Session& session) {
    printFile(ExportManager::writeCSV(session.container().mainContext(), destinationOf(*exportTo), *exportOptions));
  });

  auto* importCommand = app.add_subcommand("import", "add the new transactions of a CSV file");
  auto file = std::make_shared<std::string>();
  auto dryRun = std::make_shared<bool>(false);
  importCommand->add_option("FILE", *file, "the CSV file")->required();
  importCommand->add_flag("--dry-run", *dryRun, "only count what the file would add");
  sink(importCommand, [file, dryRun](Session& session) { importFile(session, *file, *dryRun); });

  auto* templateCommand = app.add_subcommand("template", "write the CSV template file");
  auto templateTo = std::make_shared<std::optional<std::string>>();
  templateCommand->add_option("-o,--output", *templateTo,
                              "file to write, or a folder for brellow-template.csv (default: the current folder)");
  // The session is left unused, so writing the template does not open the store or run the
  // repairs.
  sink(templateCommand, [templateTo](Session&) { printFile(writeTemplate(destinationOf(*templateTo))); });
}

}  // namespace brellow::cli
