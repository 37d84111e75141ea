/*
 * Tidies the local store after a pull, by rules that depend on the record type. Both functions
 * delete through fresh contexts; syncOnce pushes right after deleteAgain, while budget deletions
 * made during a pull wait for a later push.
 */
#include "sync/cloud_merge.h"

#include <algorithm>

#include "editing/entry_editor.h"
#include "records/records.h"

namespace brellow {

bool deleteAgain(Container& container, const std::vector<std::pair<RecordType, std::int64_t>>& records) {
  bool any = false;
  // Transactions first: taking back their balance effect needs their accounts still there.
  for (const auto& [type, key] : records) {
    if (type != RecordType::entry) continue;
    auto ctx = container.newContext();
    auto* entry = static_cast<Entry*>(ctx->object(type, key));
    if (!entry) continue;
    if (ChangeResult done = deleteTransaction(*ctx, entry->id()); !done)
      throw StoreError(done.reason.empty() ? *done.error : done.reason);
    any = true;
  }
  auto ctx = container.newContext();
  for (const auto& [type, key] : records) {
    if (type == RecordType::entry) continue;
    if (Record* r = ctx->object(type, key)) {
      ctx->remove(r);
      any = true;
    }
  }
  ctx->save();
  return any;
}

bool keepOneBudget(Container& container) {
  auto ctx = container.newContext();
  auto budgets = ctx->fetch<Budget>();
  if (budgets.size() < 2) return false;
  std::sort(budgets.begin(), budgets.end(),
            [](const Budget* a, const Budget* b) { return a->storeKey() < b->storeKey(); });
  // The list is in key order by now, so index 0 survives: keys 7, 3 and 9 sort to 3, 7, 9, and
  // then 7 and 9 go.
  for (std::size_t i = 1; i < budgets.size(); ++i) ctx->remove(budgets[i]);
  ctx->save();
  return true;
}

}  // namespace brellow
