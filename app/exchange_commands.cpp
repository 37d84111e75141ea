// export, import and template: the CSV exchange from the command line.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "exchange/bank_import.h"
#include "exchange/csv_reader.h"
#include "exchange/csv_template.h"
#include "exchange/export_manager.h"
#include "exchange/import_reading.h"
#include "exchange/import_view_model.h"
#include "platform/log.h"
#include "record_names.h"
#include "records/queries.h"

namespace brellow::cli {

namespace {

// A given path is passed on unchanged; whether it names a file or a folder is left to the writer
// that receives it.
std::filesystem::path destinationOf(const std::optional<std::string>& option) {
  return option ? std::filesystem::path(*option) : std::filesystem::current_path();
}

void printFile(const std::filesystem::path& file) { printJson({{"file", std::filesystem::absolute(file).string()}}); }

std::string readWholeFile(const std::string& name) {
  std::error_code ec;
  // With the error_code overload a missing or unreachable path gives false instead of throwing a
  // filesystem error, so it ends in the same message as a folder does.
  if (!std::filesystem::is_regular_file(name, ec)) throw CommandError("cannot read " + name + ": not a file");
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Catches a file that exists but could not be opened, such as one without read permission. An
  // empty file passes: copying nothing sets the fail bit on `text`, not on `in`, and the result is
  // an empty string.
  if (!in.good() && !in.eof()) throw CommandError("cannot read " + name);
  return text.str();
}

void importBrellowFile(Session& session, const std::string& name, const std::string& text, bool dryRun) {
  Context& ctx = session.container().mainContext();
  ImportViewModel model;
  model.parseCSV(text, ctx);
  if (!model.path.empty() && model.path.back() == ImportViewModel::Path::error)
    throw CommandError(name + " does not match the Brellow template: " + model.failure);
  // The summary keeps its three keys; what was left out is told beside it, as a warning.
  if (model.skippedRows.total() > 0) std::cerr << "brellow: " << skippedRowsText(model.skippedRows) << "\n";
  // Printed before saving, so a dry run and a real run give the same summary. If saving then
  // fails, the counts are already on standard output and the error line and exit code tell of the
  // failure.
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

// The options of a bank's file, as given.
struct BankOptions {
  std::optional<std::string> account, columns, dateFormat, decimal, separator, encoding, saveMap, map;
  std::optional<std::size_t> skip;
  // Tests whether an option was given, not its value, so `--skip 0` counts too. importFile uses
  // this to refuse bank options on a Brellow file.
  bool any() const {
    return account || columns || dateFormat || decimal || separator || encoding || saveMap || map || skip;
  }
};

// Turns the option texts into typed choices. An option that was not given leaves its field as
// BankImportChoices sets it up, and a value outside the accepted ones ends the command with a
// CommandError.
BankImportChoices bankChoices(const BankOptions& o) {
  BankImportChoices c;
  if (o.columns) c.csv.columns = parseBankColumns(*o.columns);
  if (o.dateFormat) c.csv.datePattern = *o.dateFormat;
  if (o.decimal) {
    // The whole text is compared, so an empty value or one such as ",." is refused here and
    // front() below has exactly one character to take.
    if (*o.decimal != "," && *o.decimal != ".") throw CommandError("--decimal takes , or .");
    c.csv.decimalMark = o.decimal->front();
  }
  if (o.separator) {
    const std::string& s = *o.separator;
    // A tab can be given as the character itself, as the word tab, or as a backslash followed by
    // t, which is what a shell passes on for a quoted '\t'.
    if (s == "," || s == ";" || s == "\t")
      c.csv.separator = s.front();
    else if (s == "tab" || s == "\\t")
      c.csv.separator = '\t';
    else
      throw CommandError("--separator takes , ; or tab");
  }
  if (o.encoding) {
    c.csv.encoding = encodingFromWord(*o.encoding);
    if (!c.csv.encoding) throw CommandError("--encoding takes utf8, latin1 or cp1252");
  }
  c.csv.skip = o.skip;
  c.mapName = o.map;
  return c;
}

void importBankFile(Session& session, const std::string& name, const std::string& bytes, bool dryRun,
                    const BankOptions& options) {
  // Done before the store is opened, so a mistyped option is refused without opening or repairing
  // anything.
  BankImportChoices choices = bankChoices(options);
  Container& container = session.container();
  Context& ctx = container.mainContext();
  const Account* account = nullptr;
  if (options.account) {
    account = pickAccount(fetchAllAccounts(ctx), *options.account, "account");
    choices.accountKey = account->storeKey();
  }
  BankImportBook book(session.dataFolder() / std::string(BankImportBook::kFileName));
  const std::vector<BankMap> maps = book.maps();
  choices.rules = book.rules();
  // A problem with the book is only a warning; the import goes on with the maps and rules it did
  // return.
  if (!book.readProblem().empty()) std::cerr << "brellow: " << book.readProblem() << "\n";
  choices.previewRows = 0;

  const BankImportRead read = readBankImport(bytes, choices, maps, ctx);
  // The key can also be found without --account, so it is the read's result that is tested and not
  // the option. With accounts switched off, the entries are taken without one.
  if (!read.accountKey && session.prefs().useAccounts())
    throw CommandError(name + " is a bank's file: give --account NAME, the account to book it on");
  // Without --account, the key found by the read is turned back into its record, which mapOfRead
  // needs below. `account` stays null when no stored account has that key.
  if (read.accountKey && !account)
    for (const Account* a : fetchAllAccounts(ctx))
      if (a->storeKey() == *read.accountKey) account = a;

  constexpr std::size_t kToldRows = 20;
  // Unreadable rows do not stop the import by themselves. At most 20 are told one by one: with 23
  // of them, 20 lines are followed by "and 3 more rows that cannot be read".
  for (std::size_t i = 0; i < read.unread.size() && i < kToldRows; ++i)
    std::cerr << "brellow: " << read.unreadText(read.unread[i]) << "\n";
  if (read.unread.size() > kToldRows)
    std::cerr << "brellow: and " << read.unread.size() - kToldRows << " more rows that cannot be read\n";
  // Thrown only after the row warnings, so the user also sees which rows could not be read.
  if (!read.problem.empty()) throw CommandError(name + ": " + read.problem);
  if (read.booking.withSplits > 0)
    std::cerr << "brellow: " << read.booking.withSplits
              << (read.booking.withSplits == 1 ? " transaction has" : " transactions have")
              << " splits, which are left out: the total is imported\n";

  // This stands before the dry-run return, so the map is kept on a dry run too, and also when the
  // file adds nothing new. For a file that is not CSV the command ends here, before any entry is
  // saved.
  if (options.saveMap) {
    if (read.kind != BankFileKind::csv) throw CommandError("--save-map keeps the columns of a CSV file");
    book.saveMap(mapOfRead(*options.saveMap, read, account));
  }
  // The first three keys are those of a Brellow file's summary, so a script can read either one
  // the same way; a bank's file adds neither accounts nor categories, hence the zeros. "map" is
  // null when no map name came with the read.
  printJson({{"newAccounts", 0},
             {"newTransactions", read.newCount()},
             {"newCategories", 0},
             {"duplicates", read.booking.duplicates},
             {"unreadRows", read.unread.size()},
             {"byRule", read.booking.byRule},
             {"withSplits", read.booking.withSplits},
             {"format", bankFileKindWord(read.kind)},
             {"map", read.mapName ? nlohmann::ordered_json(*read.mapName) : nlohmann::ordered_json()}});
  if (dryRun || read.newCount() == 0) return;
  if (auto failure = ImportViewModel::saveLists(container, {}, {}, read.booking.findings.entries))
    throw CommandError("saving the imported data failed: " + *failure);
}

// Reads the file once and chooses the importer from its content, not its file extension. A file
// holding nothing but a byte order mark counts as empty and takes the Brellow path.
void importFile(Session& session, const std::string& name, bool dryRun, const BankOptions& bank) {
  const std::string text = readWholeFile(name);
  // An empty file does nothing, as Brellow's own import says.
  if (isBrellowFile(text) || withoutByteOrderMark(text).empty()) {
    if (bank.any()) throw CommandError(name + " is a Brellow file: the bank file options do not apply to it");
    importBrellowFile(session, name, text, dryRun);
    return;
  }
  try {
    importBankFile(session, name, text, dryRun, bank);
  } catch (const BankFileError& e) {
    // Only BankFileError is caught, to put the file's name in front. A CommandError from
    // importBankFile passes through as it is, so a name it already carries is not repeated.
    throw CommandError(name + ": " + e.what());
  }
}

nlohmann::ordered_json mapJson(const BankMap& m) {
  nlohmann::ordered_json columns = nlohmann::ordered_json::object();
  // Roles without a column are left out: a map with just a date and an amount column gives an
  // object with those two keys. The result of columnOfRole is dereferenced untested, so it must
  // know every role in the list.
  for (std::string_view role : kBankColumnRoles)
    if (const std::string& column = *columnOfRole(m.columns, role); !column.empty())
      columns[std::string(role)] = column;
  // The marks are wrapped in strings because the JSON library would write a bare char as a number.
  // A tab is shown as the word that --separator accepts.
  return {{"name", m.name},
          {"header", m.header},
          {"columns", columns},
          {"dateFormat", m.datePattern},
          {"decimal", std::string(1, m.decimalMark)},
          {"separator", m.separator == '\t' ? std::string("tab") : std::string(1, m.separator)},
          {"encoding", encodingWord(m.encoding)},
          {"skip", m.skip},
          {"account", m.accountId ? nlohmann::ordered_json(m.accountName) : nlohmann::ordered_json()}};
}

}  // namespace

// Parsing happens after this function has returned, so the variables the options write to live in
// shared pointers. Each action captures its own copies, which keep them alive until it runs.
void addExchangeCommands(CLI::App& app, const ActionSink& sink) {
  auto* exportCommand = app.add_subcommand("export", "write every transaction to a CSV file");
  auto exportTo = std::make_shared<std::optional<std::string>>();
  auto exportOptions = std::make_shared<ExportOptions>();
  exportCommand->add_option("-o,--output", *exportTo,
                            "file to write, or a folder for brellow_DD-MM-YYYY.csv (default: the current folder)");
  exportCommand->add_flag("--safe-formulas", exportOptions->safeFormulas,
                          "put a ' before text cells that a spreadsheet would run as a formula");
  sink(exportCommand, [exportTo, exportOptions](Session& session) {
    printFile(ExportManager::writeCSV(session.container().mainContext(), destinationOf(*exportTo), *exportOptions));
  });

  auto* importCommand = app.add_subcommand(
      "import", "add the new transactions of a Brellow CSV file or a bank's file (CSV, OFX, QFX, QIF)");
  auto file = std::make_shared<std::string>();
  auto dryRun = std::make_shared<bool>(false);
  auto bank = std::make_shared<BankOptions>();
  importCommand->add_option("FILE", *file, "the file")->required();
  importCommand->add_flag("--dry-run", *dryRun, "only count what the file would add");
  importCommand->add_option("--account", bank->account, "a bank's file: the account to book it on");
  importCommand->add_option("--columns", bank->columns,
                            "a bank's CSV file: \"date=HEADER,amount=HEADER,debit=HEADER,credit=HEADER,note=HEADER,"
                            "category=HEADER,currency=HEADER\"");
  importCommand->add_option("--date-format", bank->dateFormat, "how the dates are written, such as dd.MM.yyyy");
  importCommand->add_option("--decimal", bank->decimal, "the decimal mark: , or .");
  importCommand->add_option("--separator", bank->separator, "a bank's CSV file: , ; or tab");
  importCommand->add_option("--encoding", bank->encoding, "utf8, latin1 or cp1252");
  importCommand->add_option("--skip", bank->skip, "a bank's CSV file: the lines above its header");
  importCommand->add_option("--save-map", bank->saveMap, "keep how the CSV file was read under this name");
  importCommand->add_option("--map", bank->map, "read the CSV file with the map kept under this name");
  sink(importCommand, [file, dryRun, bank](Session& session) { importFile(session, *file, *dryRun, *bank); });

  auto* mapsCommand = app.add_subcommand("import-maps", "list the kept maps of bank CSV files");
  sink(mapsCommand, [](Session& session) {
    // Needs only the data folder; the store is neither opened nor repaired for this list.
    BankImportBook book(session.dataFolder() / std::string(BankImportBook::kFileName));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const BankMap& m : book.maps()) list.push_back(mapJson(m));
    // Told on stderr, so standard output stays one JSON document, an empty array when there are no
    // maps.
    if (!book.readProblem().empty()) std::cerr << "brellow: " << book.readProblem() << "\n";
    printJson(list);
  });

  auto* templateCommand = app.add_subcommand("template", "write the CSV template file");
  auto templateTo = std::make_shared<std::optional<std::string>>();
  templateCommand->add_option("-o,--output", *templateTo,
                              "file to write, or a folder for brellow-template.csv (default: the current folder)");
  sink(templateCommand, [templateTo](Session&) { printFile(writeTemplate(destinationOf(*templateTo))); });
}

}  // namespace brellow::cli
