/*
 * Keeps saved maps and category rules in one JSON file and finds the map that fits a bank's file.
 * The book holds no copy of them: maps() and rules() read the file at each call, and saveMap,
 * removeMap and setRules go through change(), which locks, reads, edits and writes the whole file
 * again. Entries of an unexpected shape are dropped while reading, so the next change writes the
 * file without them. choicesOfMap and mapForFile need no book and work on maps already read.
 */
#include "exchange/bank_import_book.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "exchange/file_output.h"
#include "exchange/text_matching.h"
#include "platform/folder_lock.h"
#include "platform/sqlite.h"
#include "platform/utf8.h"

namespace brellow {

namespace {

using nlohmann::json;

std::string separatorWord(char separator) { return separator == '\t' ? "tab" : std::string(1, separator); }

// Accepts what separatorWord writes, and a bare tab character as well. Another word gives none,
// and mapFromJson then drops the map.
std::optional<char> separatorFromWord(std::string_view word) {
  if (word == "," || word == ";") return word.front();
  if (word == "tab" || word == "\t") return '\t';
  return std::nullopt;
}

// Roles without a column are not written. On reading, a missing role leaves its name as it is in a
// new BankMap.
json mapJson(const BankMap& m) {
  json columns = json::object();
  for (std::string_view role : kBankColumnRoles)
    if (const std::string& name = *columnOfRole(m.columns, role); !name.empty()) columns[std::string(role)] = name;
  json out = {{"name", m.name},
              {"header", m.header},
              {"encoding", encodingWord(m.encoding)},
              {"separator", separatorWord(m.separator)},
              {"skip", m.skip},
              {"columns", columns},
              {"dateFormat", m.datePattern},
              {"decimal", std::string(1, m.decimalMark)}};
  // The name goes with the id: a map without an account id loses its accountName here.
  if (m.accountId) out["account"] = {{"id", m.accountId->toString()}, {"name", m.accountName}};
  return out;
}

// Null for a missing key and for a value that is not a string, so callers need one test for both.
// The pointer leads into `j` and must not outlive it.
const std::string* text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// None for an entry of another shape: it is left out, the others are kept.
std::optional<BankMap> mapFromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  BankMap m;
  const std::string* name = text(j, "name");
  const std::string* encoding = text(j, "encoding");
  const std::string* separator = text(j, "separator");
  const std::string* pattern = text(j, "dateFormat");
  const std::string* decimal = text(j, "decimal");
  // These five must be there as strings, but the date format may be empty: choicesOfMap then
  // leaves the pattern to be found.
  if (!name || name->empty() || !encoding || !separator || !pattern || !decimal) return std::nullopt;
  m.name = *name;
  const auto e = encodingFromWord(*encoding);
  const auto s = separatorFromWord(*separator);
  if (!e || !s || (*decimal != "." && *decimal != ",")) return std::nullopt;
  m.encoding = *e;
  m.separator = *s;
  m.decimalMark = decimal->front();
  m.datePattern = *pattern;
  // From here on nothing drops the map. A skip that is missing, negative or no whole number leaves
  // the default, and header cells that are not strings are passed over, which shortens the header
  // mapForFile compares with.
  if (auto skip = j.find("skip"); skip != j.end() && skip->is_number_unsigned()) m.skip = skip->get<std::size_t>();
  if (auto header = j.find("header"); header != j.end() && header->is_array())
    for (const auto& h : *header)
      if (h.is_string()) m.header.push_back(h.get<std::string>());
  if (auto columns = j.find("columns"); columns != j.end() && columns->is_object())
    for (std::string_view role : kBankColumnRoles)
      if (const std::string* name = text(*columns, std::string(role).c_str())) *columnOfRole(m.columns, role) = *name;
  if (auto account = j.find("account"); account != j.end() && account->is_object()) {
    if (const std::string* id = text(*account, "id")) m.accountId = Uuid::parse(*id);
    if (const std::string* accountName = text(*account, "name")) m.accountName = *accountName;
  }
  return m;
}

// Stricter than a map about its id: a rule whose category id does not parse is dropped, while a
// map with such an account id stays, without the account. A missing category name only becomes
// empty.
std::optional<CategoryRule> ruleFromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  const std::string* contains = text(j, "contains");
  auto category = j.find("category");
  if (!contains || category == j.end() || !category->is_object()) return std::nullopt;
  const std::string* id = text(*category, "id");
  const std::string* name = text(*category, "name");
  const auto uuid = id ? Uuid::parse(*id) : std::nullopt;
  if (!uuid) return std::nullopt;
  return CategoryRule{*contains, *uuid, name ? *name : std::string()};
}

// `exists` tells a file that did not open from an empty one. The first makes an empty book without
// complaint; the second goes to the parser and is reported as no JSON object.
std::string readWhole(const std::filesystem::path& file, bool& exists) {
  std::ifstream in(file, std::ios::binary);
  exists = static_cast<bool>(in);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return bytes.str();
}

// Blank is judged on the trimmed name, the length on the name as given, in characters rather than
// bytes. UTF-8 is checked first, so characterCount sees only valid text.
void checkName(const std::string& name) {
  if (trimmedText(name).empty()) throw BankFileError("a map needs a name");
  if (!isValidUtf8(name) || characterCount(name) > BankImportBook::kMaxNameLength)
    throw BankFileError("a map's name has at most " + std::to_string(BankImportBook::kMaxNameLength) + " characters");
}

}  // namespace

// `over` wins field by field, but the columns count as one field: an `over` that maps only a date
// replaces the map's amount column too. An empty pattern in the map becomes none, so that it is
// looked for instead of being taken as given.
BankCsvChoices choicesOfMap(const BankMap& map, const BankCsvChoices& over) {
  BankCsvChoices c;
  c.encoding = over.encoding ? over.encoding : map.encoding;
  c.separator = over.separator ? over.separator : map.separator;
  c.skip = over.skip ? over.skip : map.skip;
  c.columns = over.columns ? over.columns : map.columns;
  c.datePattern = over.datePattern          ? over.datePattern
                  : map.datePattern.empty() ? std::nullopt
                                            : std::optional<std::string>(map.datePattern);
  c.decimalMark = over.decimalMark ? over.decimalMark : map.decimalMark;
  return c;
}

// The first map that fits wins, so the order of `maps` decides between two with the same header.
// Each one reads the start of the file in its own encoding, with its own separator and skip, and
// must match the names cell by cell in the same order.
const BankMap* mapForFile(const std::vector<BankMap>& maps, std::string_view bytes) {
  for (const BankMap& m : maps) {
    // The lines up to the header are all that is needed; a line feed is the same byte in every
    // encoding a map may name.
    std::size_t end = 0;
    // Takes skip + 1 lines: with a skip of 2, `end` comes to stand behind the third line feed, or
    // at the end of a shorter file.
    for (std::size_t line = 0; line <= m.skip && end < bytes.size(); ++line) {
      const std::size_t lineEnd = bytes.find('\n', end);
      end = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    }
    const std::string_view start = bytes.substr(0, end);
    // A BankFileError rules out this map alone; the loop goes on with the next.
    try {
      const DecodedText decoded = decodeBankText(start, m.encoding);
      const std::vector<std::string> header = bankCsvHeader(decoded.text, m.separator, m.skip);
      if (header.size() != m.header.size() || header.empty()) continue;
      bool same = true;
      for (std::size_t i = 0; i < header.size() && same; ++i)
        same = comparableText(header[i]) == comparableText(m.header[i]);
      if (same) return &m;
    } catch (const BankFileError&) {
    }
  }
  return nullptr;
}

BankImportBook::BankImportBook(std::filesystem::path file) : file_(std::move(file)) {}

// A missing file is an empty book. One that is not a JSON object also gives empty contents but
// sets readProblem_, by which change() knows to keep a copy before writing over it. Clearing it
// first makes it speak of the latest read only.
BankImportBook::Contents BankImportBook::read() const {
  readProblem_.clear();
  Contents c;
  bool exists = false;
  const std::string bytes = readWhole(file_, exists);
  if (!exists) return c;
  // The `false` turns exceptions off: broken JSON comes back as a discarded value.
  const json j = json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    readProblem_ = file_.string() + " is not a JSON object; it counts as empty";
    return c;
  }
  if (auto maps = j.find("maps"); maps != j.end() && maps->is_array())
    for (const auto& m : *maps)
      if (auto map = mapFromJson(m)) c.maps.push_back(std::move(*map));
  if (auto rules = j.find("rules"); rules != j.end() && rules->is_array())
    for (const auto& r : *rules)
      if (auto rule = ruleFromJson(r)) c.rules.push_back(std::move(*rule));
  return c;
}

std::vector<BankMap> BankImportBook::maps() const { return read().maps; }
std::vector<CategoryRule> BankImportBook::rules() const { return read().rules; }

// The lock is held from before the read until after the write; otherwise two changes could start
// from the same contents and the later write would undo the earlier. An `edit` that throws leaves
// the file as it was, since writing comes last. Errors of the store and of the output leave as
// BankFileError.
template <class F>
void BankImportBook::change(F&& edit) {
  try {
    FolderLock lock(file_.string() + ".lock");
    Contents c = read();
    // Has to come before the write, which replaces the unreadable file. The copy takes the place
    // of an older ".bad", and `ec` keeps a failed copy from throwing.
    if (!readProblem_.empty()) {
      std::error_code ec;
      std::filesystem::copy_file(file_, file_.string() + ".bad", std::filesystem::copy_options::overwrite_existing, ec);
    }
    edit(c);
    json out = {{"maps", json::array()}, {"rules", json::array()}};
    for (const BankMap& m : c.maps) out["maps"].push_back(mapJson(m));
    for (const CategoryRule& r : c.rules)
      out["rules"].push_back(
          {{"contains", r.contains}, {"category", {{"id", r.category.toString()}, {"name", r.categoryName}}}});
    writeFileAtomically(file_, out.dump(2) + "\n");
  } catch (const FileOutputError& e) {
    throw BankFileError(std::string("cannot write ") + file_.string() + ": " + e.what());
  } catch (const StoreError& e) {
    throw BankFileError(e.what());
  }
}

// Replaces a map whose name compares equal. The saved map goes to the end, so in mapForFile an
// older map with the same header is still found first.
void BankImportBook::saveMap(const BankMap& map) {
  checkName(map.name);
  change([&](Contents& c) {
    std::erase_if(c.maps, [&](const BankMap& m) { return comparableText(m.name) == comparableText(map.name); });
    c.maps.push_back(map);
  });
}

// The file is written again even when no name matched; the result tells which it was.
bool BankImportBook::removeMap(const std::string& name) {
  bool removed = false;
  change([&](Contents& c) {
    removed =
        std::erase_if(c.maps, [&](const BankMap& m) { return comparableText(m.name) == comparableText(name); }) > 0;
  });
  return removed;
}

// Replaces the whole list, so an empty one clears the rules. The checks run before change(), and
// one bad rule leaves the file untouched.
void BankImportBook::setRules(const std::vector<CategoryRule>& rules) {
  if (rules.size() > kMaxRules) throw BankFileError("at most " + std::to_string(kMaxRules) + " rules");
  for (const CategoryRule& r : rules) {
    if (trimmedText(r.contains).empty()) throw BankFileError("a rule needs a text to look for");
    if (!isValidUtf8(r.contains) || characterCount(r.contains) > kMaxRuleText)
      throw BankFileError("a rule's text has at most " + std::to_string(kMaxRuleText) + " characters");
  }
  change([&](Contents& c) { c.rules = rules; });
}

}  // namespace brellow
