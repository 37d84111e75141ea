#pragma once

// Moving rows of a list by dragging, the way list views report it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brellow {

// The rows of a list of `count` after those at `fromOffsets` moved to just before the row that was
// at `toOffset` (`count` or more: to the end), as the original indexes in their new order.
// Offsets outside the list are ignored. To put the row at i at position p, pass
// toOffset = dropOffset(i, p).
std::vector<std::size_t> movedOrder(std::size_t count, const std::vector<std::size_t>& fromOffsets,
                                    std::size_t toOffset);

// The drop offset that puts the row at `from` at `position` of the list after the move.
inline std::size_t dropOffset(std::size_t from, std::size_t position) {
  return position > from ? position + 1 : position;
}

// Applies the drag to rows that carry an `order` (accounts, categories): numbers them from 0 in
// their new order, writing only the numbers that change.
template <class Row>
void renumberMoved(const std::vector<Row*>& rows, const std::vector<std::size_t>& fromOffsets, std::size_t toOffset) {
  const auto order = movedOrder(rows.size(), fromOffsets, toOffset);
  for (std::size_t i = 0; i < order.size(); ++i) {
    Row* row = rows[order[i]];
    if (row->order() != static_cast<std::int64_t>(i)) row->setOrder(static_cast<std::int64_t>(i));
  }
}

// The number that puts a new row at the end of a group: the group's count, as the lists number
// their rows, or past the last number where a row that left the group earlier left a gap.
template <class Row>
std::int64_t endOfGroup(const std::vector<Row*>& group, const Row* except = nullptr) {
  std::int64_t end = 0;
  for (const Row* row : group)
    if (row != except) end = std::max(end + 1, row->order() + 1);
  return end;
}

}  // namespace brellow
