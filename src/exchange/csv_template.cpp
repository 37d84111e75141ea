/*
 * Hands out the fixed template text and saves it through the shared atomic writer, so a failed
 * save leaves an existing file as it was.
 */
#include "exchange/csv_template.h"

#include "exchange/csv_template_text.h"
#include "exchange/file_output.h"

namespace brellow {

std::string_view templateCsvText() { return kTemplateCsvText; }

std::filesystem::path writeTemplate(const std::filesystem::path& destination) {
  const std::filesystem::path file = outputFile(destination, kTemplateFileName);
  writeFileAtomically(file, templateCsvText());
  return file;
}

}  // namespace brellow
