#pragma once

// The fixture of the builders' and the editing operations' tests: a store with preferences in a
// temporary folder, the clock pinned, and the record makers on the store's main context.

#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "support/dates.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"

namespace brellow::test {

class Ledger : public ::testing::Test, public StoreSetup, public RecordMaker {
 protected:
  // "Now" is `now`: by default Saturday 15 March 2025, noon.
  explicit Ledger(Date now = day(2025, 3, 15)) : RecordMaker(ctx), clock(now) {}

  Date today() const { return startOfDay(clock.now()); }

  PinnedClock clock;
};

}  // namespace brellow::test
