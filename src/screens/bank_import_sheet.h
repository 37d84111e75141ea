#pragma once

// The import sheet's step for a bank's file: the account to book on, what the columns of a CSV
// file hold and how it is written, the first rows as the transactions they become, the rows
// that cannot be read and why, and the name the mapping is remembered under. The reading runs
// on a worker; this holds what it found and makes the sheet's values from it.

#include <memory>
#include <optional>
#include <string>

#include "core/app_view_model.h"
#include "exchange/bank_import.h"
#include "platform/object_store.h"
#include "platform/uuid.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

struct BankSheet {
  std::shared_ptr<const std::string> bytes;
  BankImportChoices choices;
  std::optional<Uuid> accountId;       // chosen in the sheet, or the saved map's
  std::optional<BankImportRead> read;  // the last reading
  std::string refused;                 // why the file cannot be read at all; empty when it can
  std::string mapName;                 // remembered under this name when saved
  bool rereadWanted = false;           // chosen again while a reading was under way
};

// The data folder's file of mappings and category rules.
std::filesystem::path bankBookFile(const Container& container);

// What one reading finds, on a context of its own (a worker's).
struct BankSheetRead {
  std::optional<BankImportRead> read;
  std::string refused;
  std::optional<Uuid> accountId;
};
BankSheetRead readBankSheet(const std::string& bytes, BankImportChoices choices, std::optional<Uuid> accountId,
                            Container& container);
// Takes in a reading.
void applyBankRead(BankSheet& sheet, BankSheetRead found);

// The choices of the sheet's form (`/import/bank`), against what the last reading found:
// another separator, preamble or encoding makes the columns found anew.
void chooseFromForm(BankSheet& sheet, const WebRequest& request);

// Whether the sheet's reading can be saved: it reads, an account is chosen where accounts are
// in use, and there is a transaction to add.
bool canSaveBank(const BankSheet& sheet, const AppViewModel& vm);

// The values of the sheet's bank step (see settings-import-body).
TemplateData bankSheetData(const BankSheet& sheet, AppViewModel& vm, bool inProgress);

// Keeps the mapping of a CSV file under the sheet's name, with the account; errors are logged.
void rememberMapping(const BankSheet& sheet, Container& container);

}  // namespace brellow::web
