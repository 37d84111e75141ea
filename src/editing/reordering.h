#pragma once

// Moving rows of a list by dragging, the way list views report it.

#include <cstddef>
#include <vector>

namespace brellow {

// The rows of a list of `count` after those at `fromOffsets` moved to just before the row that was
// at `toOffset` (`count` or more: to the end), as the original indexes in their new order.
// Offsets outside the list are ignored. To put the row at i at position p, pass
// toOffset = p > i ? p + 1 : p.
std::vector<std::size_t> movedOrder(std::size_t count, const std::vector<std::size_t>& fromOffsets,
                                    std::size_t toOffset);

}  // namespace brellow
