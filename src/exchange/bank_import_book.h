#pragma once

// What the user keeps for bank files, in one file of the data folder ("bank-import.json"): the
// column mappings saved under a name, each with the header it was made for, and the category
// rules in their order. The file travels with the data folder; writes replace it atomically
// under a lock, so that the command line and a running server never lose each other's changes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bank_booking.h"
#include "exchange/bank_csv.h"
#include "exchange/bank_text.h"
#include "platform/uuid.h"

namespace brellow {

// A bank's CSV layout remembered under a name.
struct BankMap {
  std::string name;
  std::vector<std::string> header;  // the header it was made for, which picks it again
  TextEncoding encoding = TextEncoding::utf8;
  char separator = ',';
  std::size_t skip = 0;
  BankColumns columns;
  std::string datePattern;
  char decimalMark = '.';
  std::optional<Uuid> accountId;  // the account it books on, when one was chosen
  std::string accountName;        // that account's name then, for the list
  friend bool operator==(const BankMap&, const BankMap&) = default;
};

// The choices a map makes; `over` (what the user gave besides) wins where it says something.
BankCsvChoices choicesOfMap(const BankMap& map, const BankCsvChoices& over = {});

// The map that fits a file: the first whose header the file has, read with the map's encoding,
// separator and preamble. None when none does.
const BankMap* mapForFile(const std::vector<BankMap>& maps, std::string_view bytes);

class BankImportBook {
 public:
  static constexpr std::string_view kFileName = "bank-import.json";
  explicit BankImportBook(std::filesystem::path file);
  const std::filesystem::path& file() const { return file_; }

  // Read from the file each time (another process may have written it). A missing file holds
  // nothing; an unreadable one counts as empty and is kept as "bank-import.json.bad" when the
  // next write replaces it.
  std::vector<BankMap> maps() const;
  std::vector<CategoryRule> rules() const;
  const std::string& readProblem() const { return readProblem_; }

  // Writes throw BankFileError, leaving the file as it was.
  void saveMap(const BankMap& map);  // replaces the map of the same name
  bool removeMap(const std::string& name);
  void setRules(const std::vector<CategoryRule>& rules);

  static constexpr std::size_t kMaxNameLength = 100;
  static constexpr std::size_t kMaxRuleText = 200;
  static constexpr std::size_t kMaxRules = 500;

 private:
  struct Contents {
    std::vector<BankMap> maps;
    std::vector<CategoryRule> rules;
  };
  Contents read() const;
  template <class F>
  void change(F&& edit);

  std::filesystem::path file_;
  mutable std::string readProblem_;
};

}  // namespace brellow
