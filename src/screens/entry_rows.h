#pragma once

// The dated sections and transaction rows shared by the balance feed, the entry list, the
// recurrings and the search, as template values.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/view_states.h"
#include "screens/printed_data.h"
#include "screens/templates.h"

namespace brellow::web {

TemplateData entryRowData(const EntryRow& row, bool displayCoins);
// The same with the fingerprint of its values.
PrintedData printedRowData(const EntryRow& row, bool displayCoins);
// A section's heading: its day and, where it has one, its total.
PrintedData printedHeadingData(const EntrySection& section, bool displayCoins);
// `idPrefix` keeps the section headers' ids apart between screens. Only the first `maxRows`
// rows are drawn.
TemplateData entrySectionData(const EntrySection& section, std::size_t index, bool displayCoins,
                              std::string_view idPrefix, std::size_t maxRows = SIZE_MAX);
// The texts every row list needs: "Delete", the transfer and repeat marks.
void setEntryRowTexts(TemplateData& d);

}  // namespace brellow::web
