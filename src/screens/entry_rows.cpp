/*
 * Turns view-state rows and sections into template values. A row's or heading's values are set
 * once, on a PrintedData, and the plain versions take the TemplateData out of it, so a value added
 * there reaches both forms. Section data starts from the heading's values and adds the header id
 * and the rows that fit.
 */
#include "screens/entry_rows.h"

#include <algorithm>
#include <cmath>

#include "core/money.h"
#include "platform/strings.h"

namespace brellow::web {

PrintedData printedRowData(const EntryRow& row, bool displayCoins) {
  PrintedData d;
  d.set("id", row.id.toString());
  d.set("icon", row.icon);
  d.set("label", row.label);
  d.set("hasSublabel", row.sublabel.has_value());
  d.set("sublabel", row.sublabel.value_or(""));
  d.set("transfer", row.isTransfer);
  d.set("recurring", row.isRecurring);
  d.set("positive", row.isPositive);
  d.set("money", moneyText(row.number, row.currencyCode, row.isShortSymbol, displayCoins));
  return d;
}

TemplateData entryRowData(const EntryRow& row, bool displayCoins) {
  return std::move(printedRowData(row, displayCoins).data());
}

PrintedData printedHeadingData(const EntrySection& section, bool displayCoins) {
  PrintedData d;
  d.set("label", section.label);
  // An amount without a currency code counts as no total, because both are needed to print it.
  const bool hasTotal = section.amount && section.currencyCode;
  d.set("hasTotal", hasTotal);
  // The sign is dropped here: -12.5 prints as 12.5, and only `positive` still tells the direction.
  if (hasTotal)
    d.set("total", moneyText(std::fabs(*section.amount), *section.currencyCode, section.isShortSymbol, displayCoins));
  d.set("positive", section.isPositive);
  return d;
}

TemplateData entrySectionData(const EntrySection& section, std::size_t index, bool displayCoins,
                              std::string_view idPrefix, std::size_t maxRows) {
  TemplateData d = std::move(printedHeadingData(section, displayCoins).data());
  d.set("headerId", text(std::string(idPrefix) + std::to_string(index)));
  TemplateList rows;
  // With maxRows 3 and five rows, three are drawn; the default SIZE_MAX draws them all.
  const std::size_t shown = std::min(maxRows, section.rows.size());
  for (std::size_t i = 0; i < shown; ++i) rows.push_back(entryRowData(section.rows[i], displayCoins));
  d.set("rows", rows);
  return d;
}

void setEntryRowTexts(TemplateData& d) {
  d.set("deleteLabel", text(localized("Delete")));
  d.set("transferLabel", text(localized("Transfer Single")));
  d.set("recurringLabel", text(localized("Repeats")));
}

}  // namespace brellow::web
