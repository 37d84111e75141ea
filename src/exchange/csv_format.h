#pragma once

// The exchange file's layout: its header, its ten columns, and how single field texts are
// written. Shared by the export and the import.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"

namespace brellow {

inline constexpr std::string_view kCsvHeader =
    "Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring";

inline constexpr std::array<std::string_view, 10> kCsvColumns{
    "Date",   "Source Icon", "Source Name", "Destination Icon", "Destination Name", "Note",
    "Amount", "Currency",    "Type",        "Recurring"};

// The pattern of the Date column, read and written in the current calendar and time zone.
inline constexpr std::string_view kCsvDatePattern = "yyyy/MM/dd";

// The shortest text that reads back to the same double, "." as decimal mark and no grouping;
// whole numbers end in ".0" (25 gives "25.0"); tiny and huge magnitudes take exponent form
// ("1e-05", "1e+16").
std::string csvAmountText(double amount);

// Appends one field: doubled quotes, and the whole field in quotes when it holds a comma, a
// quote, a line feed or a carriage return.
void appendCsvField(std::string& line, std::string_view field);

// Whether a spreadsheet would run the cell as a formula or command: it starts with "=", "+",
// "-", "@", a tab or a carriage return.
bool startsLikeFormula(std::string_view cell);

// The cell with a single quote in front when it starts like a formula, which spreadsheets take
// as "this is text"; other cells unchanged.
std::string formulaSafeCell(std::string_view cell);

// The Type column of an expense or income: its category's type as stored; without a category
// the type the entry keeps of its own ("income"), else "expense".
std::string_view csvTypeText(const Category* category, std::optional<std::string_view> ownType);

// Every word with an upper-case first letter and lower-case others; a word starts after any
// character that is not a letter ("monthly-expired" gives "Monthly-Expired").
std::string capitalizedWords(std::string_view text);

}  // namespace brellow
