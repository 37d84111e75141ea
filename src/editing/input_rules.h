#pragma once

// The rules that protect stored data from bad input, shared by every front end (the command
// line, the web forms, the import).

#include "platform/date.h"

namespace brellow {

// Dates outside these years are refused: nobody books a transaction there, and a stray one
// would stretch every period list across centuries.
inline constexpr int kEarliestYear = 1900;
inline constexpr int kLatestYear = 2200;

// Whether the date's year (in the current calendar and time zone) lies within the years above.
bool isDateInAcceptedRange(Date date);

}  // namespace brellow
