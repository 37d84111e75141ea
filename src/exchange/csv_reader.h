#pragma once

// Reads CSV text into a header and rows. The separator (comma, semicolon or tab) is taken
// from the first line, a leading UTF-8 byte-order mark is ignored, and quoted fields may hold
// separators, line breaks and doubled quotes. Fields are kept exactly as written: no trimming.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brellow {

// A text the reader cannot read; the message is for logs, never for the user.
class CsvError : public std::runtime_error {
 public:
  explicit CsvError(const std::string& message, std::size_t offset = std::string::npos)
      : std::runtime_error(message), offset_(offset) {}
  // How far the text read before it broke off, in bytes; npos when that is not known.
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

struct CsvTable {
  char separator = ',';
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // The position of the first column with this name, or none.
  std::optional<std::size_t> column(std::string_view name) const;
  // The field of `row` under that column; empty when the row is shorter or there is no column.
  std::string_view field(const std::vector<std::string>& row, std::optional<std::size_t> column) const;
};

// Throws CsvError for text that is not UTF-8 or breaks the quoting rules (a quote inside an
// unquoted field, text after a closing quote, a quote that is never closed).
CsvTable readCsv(std::string_view text);

// The same with a separator chosen by the caller, for UTF-8 text without a byte-order mark.
CsvTable readCsv(std::string_view text, char separator);

// The separator the first line uses most, outside quotes: comma, semicolon or tab, in that
// order when they tie; comma when the line has none.
char detectSeparator(std::string_view text);

// The text without a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

}  // namespace brellow
