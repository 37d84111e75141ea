#pragma once

// The template file offered to users who build an import file by hand: the header and a few
// example rows.

#include <filesystem>
#include <string_view>

namespace brellow {

inline constexpr std::string_view kTemplateFileName = "brellow-template.csv";

// The template's text, as shipped in resources/brellow-template.csv.
std::string_view templateCsvText();

// Writes the template to `destination` (a folder gets kTemplateFileName), atomically.
// Returns the file written; throws FileOutputError.
std::filesystem::path writeTemplate(const std::filesystem::path& destination);

}  // namespace brellow
