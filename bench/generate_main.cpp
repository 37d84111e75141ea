// brellow-generate: writes a store with N realistic transactions for the benchmarks.
#include <CLI/CLI.hpp>
#include <iostream>

#include "generator.h"
#include "records/container.h"

// Exits with 1 when the store already exists or when opening or generating throws, and with 0 once
// the data is saved.
int main(int argc, char** argv) {
  CLI::App app{"Writes a Brellow store with generated transactions"};
  std::string data;
  // Options not given on the command line keep the defaults set in this struct.
  brellow::bench::GeneratorOptions options;
  app.add_option("--data", data, "data folder to write store.sqlite into")->required();
  app.add_option("--entries", options.entries, "number of transactions (transfer legs count one each)");
  app.add_option("--seed", options.seed, "random seed");
  app.add_option("--saves-of", options.savesOf,
                 "save N transactions at a time in date order, as a store grows by use (default: one save)");
  // This macro returns from main by itself on a parse error or a help request, so nothing below
  // runs then.
  CLI11_PARSE(app, argc, argv);
  try {
    auto path = std::filesystem::path(data) / "store.sqlite";
    // The check has to come before openStore, which creates the file, and it keeps generated rows
    // out of an existing store.
    if (std::filesystem::exists(path)) {
      std::cerr << "brellow-generate: " << path.string() << " already exists\n";
      return 1;
    }
    auto container = brellow::openStore(path);
    brellow::bench::generateStore(*container, options);
  } catch (const std::exception& e) {
    std::cerr << "brellow-generate: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
