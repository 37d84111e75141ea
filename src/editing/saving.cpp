#include "editing/saving.h"

#include <string>

#include "platform/log.h"

namespace brellow {

bool saveOrLog(Context& ctx, std::string_view failure) {
  try {
    ctx.save();
    return true;
  } catch (const StoreError& e) {
    logLine(std::string(failure) + e.what());
    return false;
  }
}

}  // namespace brellow
