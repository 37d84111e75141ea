/*
 * Wraps libcsv, which reports fields and row ends through callbacks. Parser::read hands it a
 * Collector, where onField fills the current row and onRowEnd moves it to the finished ones.
 * readCsv then takes the first row as the header. The one-argument form first strips the mark,
 * checks UTF-8 and detects the separator.
 */
#include "exchange/csv_reader.h"

#include <csv.h>
#include <unicode/utf8.h>

namespace brellow {

namespace {

struct Collector {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> current;
};

void onField(void* data, std::size_t length, void* collector) {
  auto& c = *static_cast<Collector*>(collector);
  // An empty field may come without a buffer.
  c.current.emplace_back(data ? static_cast<const char*>(data) : "", data ? length : 0);
}

void onRowEnd(int, void* collector) {
  auto& c = *static_cast<Collector*>(collector);
  const std::size_t fields = c.current.size();
  c.rows.push_back(std::move(c.current));
  // A moved-from vector has no promised content, so it is emptied before the next row.
  c.current.clear();
  c.current.reserve(fields);  // rows mostly have as many fields as the one before
}

// Spaces belong to the field: "Cash " and "Cash" are different names.
int noSpace(unsigned char) { return 0; }

bool isUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(char separator) {
    // Without the strict flags libcsv would accept stray quotes and a quote still open at the end.
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw CsvError("cannot start the CSV reader");
    csv_set_delim(&parser_, static_cast<unsigned char>(separator));
    csv_set_space_func(&parser_, noSpace);
  }
  ~Parser() { csv_free(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  std::vector<std::vector<std::string>> read(std::string_view text) {
    Collector collector;
    const std::size_t done = csv_parse(&parser_, text.data(), text.size(), onField, onRowEnd, &collector);
    if (done != text.size()) throw failure("at byte " + std::to_string(done), done);
    // Delivers a last row that has no line end: in "a,b\nc,d" the row c,d arrives only here.
    if (csv_fini(&parser_, onField, onRowEnd, &collector) != 0) throw failure("at the end of the text", text.size());
    return std::move(collector.rows);
  }

 private:
  CsvError failure(const std::string& where, std::size_t offset) {
    return CsvError(std::string("unreadable CSV ") + where + ": " + csv_strerror(csv_error(&parser_)), offset);
  }
  csv_parser parser_{};
};

}  // namespace

std::optional<std::size_t> CsvTable::column(std::string_view name) const {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return std::nullopt;
}

// Takes the result of column() as it is. The view points into the row and lasts no longer than
// that field's text.
std::string_view CsvTable::field(const std::vector<std::string>& row, std::optional<std::size_t> column) const {
  if (!column || *column >= row.size()) return {};
  return row[*column];
}

std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

char detectSeparator(std::string_view text) {
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    // A doubled quote toggles twice and so changes nothing. In "a,b";c the comma is not counted
    // and the semicolon wins.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '\n' || c == '\r') break;
      if (c == ',') ++commas;
      if (c == ';') ++semicolons;
      if (c == '\t') ++tabs;
    }
  }
  // A semicolon must beat the commas but only match the tabs, which gives the order for ties: one
  // comma and one semicolon yield a comma.
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

CsvTable readCsv(std::string_view text) {
  // The mark has to go first: it would become part of the first column's name, or put a quoted
  // name's opening quote inside an unquoted field.
  text = withoutByteOrderMark(text);
  if (!isUtf8(text)) throw CsvError("the text is not UTF-8");
  return readCsv(text, detectSeparator(text));
}

CsvTable readCsv(std::string_view text, char separator) {
  CsvTable table;
  table.separator = separator;
  Parser parser(table.separator);
  auto rows = parser.read(text);
  // Text without any row gives an empty header and no rows, with the separator still set.
  if (rows.empty()) return table;
  table.header = std::move(rows.front());
  rows.erase(rows.begin());
  table.rows = std::move(rows);
  return table;
}

}  // namespace brellow
