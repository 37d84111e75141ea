/*
 * Checks the CSV reader from separator detection to looking up fields by column name. readCsv
 * turns a text into a CsvTable with a header, rows and the separator it found, and throws CsvError
 * for malformed quoting or bytes that are not UTF-8.
 */
#include "exchange/csv_reader.h"

#include <gtest/gtest.h>

namespace brellow {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReader, SeparatorComesFromTheFirstLine) {
  // The first two rows have more of the other separator on the second line, which must not sway
  // the result.
  const struct {
    const char* text;
    char separator;
  } cases[] = {
      {"a,b,c\n1;2;3;4;5", ','},
      {"a;b;c\n1,2,3,4,5", ';'},
      {"a\tb\tc", '\t'},
      {"\"x,y,z\";b", ';'},  // separators inside quotes do not count
      {"a,b;c", ','},        // a tie goes to the comma
      {"a;b\tc", ';'},
      {"single", ','},
      {"", ','},
  };
  for (const auto& c : cases) EXPECT_EQ(detectSeparator(c.text), c.separator) << c.text;
}

TEST(CsvReader, ReadsQuotedFieldsAsWritten) {
  // An empty field and a quoted empty field both read as "", and spaces around an unquoted field
  // are kept.
  const CsvTable t = readCsv(
      "A,B,C\n"
      "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\n"
      "\"crlf\r\ninside\", spaced ,\n"
      "x,,\"\"");
  EXPECT_EQ(t.header, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(t.rows, (Rows{{"a,b", "say \"hi\"", "two\nlines"}, {"crlf\r\ninside", " spaced ", ""}, {"x", "", ""}}));
}

TEST(CsvReader, ByteOrderMarkAndLineEndings) {
  // The literal is split after the mark because the A that follows would otherwise be read as part
  // of the hex escape. The blank line in the second text must not produce a row.
  for (const char* text : {"\xEF\xBB\xBF"
                           "A;B\r\n1;2\r\n3;4\r\n",
                           "A;B\n1;2\n\n3;4", "A;B\r1;2\r3;4"}) {
    const CsvTable t = readCsv(text);
    EXPECT_EQ(t.separator, ';');
    EXPECT_EQ(t.header, (std::vector<std::string>{"A", "B"})) << text;
    EXPECT_EQ(t.rows, (Rows{{"1", "2"}, {"3", "4"}})) << text;
  }
}

TEST(CsvReader, TabSeparatedKeepsCommasInFields) {
  const CsvTable t = readCsv("Date\tNote\n2025/01/02\tmilk, eggs");
  EXPECT_EQ(t.rows, (Rows{{"2025/01/02", "milk, eggs"}}));
}

TEST(CsvReader, RowsOfOtherLengthsAreKept) {
  const CsvTable t = readCsv("A,B,C\n1\n1,2,3,4");
  ASSERT_EQ(t.rows.size(), 2u);
  // A field that a short row lacks reads as empty, and so does a column the header lacks.
  EXPECT_EQ(t.field(t.rows[0], t.column("C")), "");
  EXPECT_EQ(t.field(t.rows[1], t.column("C")), "3");
  EXPECT_EQ(t.field(t.rows[1], t.column("D")), "");
  EXPECT_FALSE(t.column("D"));
}

TEST(CsvReader, RejectsWhatItCannotRead) {
  for (const char* text : {"A,B\n\"never closed,2", "A,B\nab\"c,2", "A,B\n\"quoted\"tail,2", "A,\xC3\x28"}) {
    EXPECT_THROW(readCsv(text), CsvError) << text;
  }
}

TEST(CsvReader, NothingButABomHasNoHeader) {
  EXPECT_TRUE(readCsv("\xEF\xBB\xBF").header.empty());
  EXPECT_TRUE(readCsv("\n\r\n").header.empty());
}

}  // namespace
}  // namespace brellow
