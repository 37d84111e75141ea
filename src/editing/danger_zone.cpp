#include "editing/danger_zone.h"

#include "core/money.h"
#include "platform/log.h"
#include "records/records.h"
#include "records/sample_data.h"

namespace brellow {
namespace {

// A failed fetch skips only its own deletions.
template <class T>
void removeAll(Context& ctx) {
  try {
    for (T* record : ctx.fetch<T>()) ctx.remove(record);
  } catch (const StoreError& e) {
    logLine(std::string("Failed fetching for deletion: ") + e.what());
  }
}

void saveOrDiscard(Context& ctx) {
  try {
    ctx.save();
  } catch (const StoreError& e) {
    logLine(std::string("Failed saving: ") + e.what());
    // Left pending, the deletions would go out with some later, unrelated save.
    ctx.discardChanges();
  }
}

}  // namespace

void eraseAllTransactions(Context& ctx) {
  removeAll<Entry>(ctx);
  saveOrDiscard(ctx);
}

void resetAllSettings(Context& ctx) {
  removeAll<Entry>(ctx);
  removeAll<Category>(ctx);
  removeAll<Account>(ctx);
  for (auto& category : SampleData::defaultCategories()) ctx.insert(category);
  for (auto& account : SampleData::defaultAccounts(mainCurrency(ctx))) ctx.insert(account);
  saveOrDiscard(ctx);
}

}  // namespace brellow
