/*
 * Works out a list's new order after a drag by splitting the indexes into moved and staying rows,
 * then joining them again.
 */
#include "editing/reordering.h"

namespace brellow {

std::vector<std::size_t> movedOrder(std::size_t count, const std::vector<std::size_t>& fromOffsets,
                                    std::size_t toOffset) {
  std::vector<bool> moving(count, false);
  for (std::size_t i : fromOffsets)
    if (i < count) moving[i] = true;
  std::vector<std::size_t> moved;
  std::vector<std::size_t> staying;
  std::size_t insertAt = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (moving[i]) {
      moved.push_back(i);
    } else {
      staying.push_back(i);
      // Counts the staying rows before the drop point. Five rows, row 1 dropped at 4: insertAt is
      // 3, giving 0, 2, 3, 1, 4.
      if (i < toOffset) insertAt = staying.size();
    }
  }
  staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
  return staying;
}

}  // namespace brellow
