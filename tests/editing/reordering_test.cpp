/*
 * Checks movedOrder, which lists the old row offsets in their new order after some rows are
 * dropped at a position.
 */
#include "editing/reordering.h"

#include <gtest/gtest.h>

namespace brellow {
namespace {

TEST(Reordering, MovesRowsToBeforeTheDropPosition) {
  using V = std::vector<std::size_t>;
  // The target counts positions before the move: dropping row 0 at 3 of 4 puts it ahead of old row
  // 3, giving {1, 2, 0, 3}.
  const struct {
    const char* name;
    std::size_t count;
    V from;
    std::size_t to;
    V expected;
  } cases[] = {
      {"first to the end", 4, {0}, 4, {1, 2, 3, 0}},
      {"first to before the last", 4, {0}, 3, {1, 2, 0, 3}},
      {"last to the top", 4, {3}, 0, {3, 0, 1, 2}},
      {"onto its own place", 4, {1}, 1, {0, 1, 2, 3}},
      {"just below itself", 4, {1}, 2, {0, 1, 2, 3}},
      {"several rows keep their order", 5, {3, 0}, 2, {1, 0, 3, 2, 4}},
      {"a drop beyond the end", 3, {0}, 99, {1, 2, 0}},
      {"offsets outside the list", 3, {7}, 0, {0, 1, 2}},
      {"an empty list", 0, {0}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(movedOrder(c.count, c.from, c.to), c.expected) << c.name;
}

}  // namespace
}  // namespace brellow
