/*
 * Wraps the context's save so that a StoreError becomes a log line and a return value: a plain
 * flag, or a message for the user with the technical reason.
 */
#include "editing/saving.h"

#include <string>

#include "platform/log.h"
#include "platform/strings.h"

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

ChangeResult saveOrReport(Context& ctx, std::string_view failure) {
  try {
    ctx.save();
    return {};
  } catch (const StoreConflict& e) {
    logLine(std::string(failure) + e.what());
    return {localized("This was changed elsewhere at the same time, so nothing was saved. Please try again."),
            e.what()};
  } catch (const StoreError& e) {
    logLine(std::string(failure) + e.what());
    // Without this the refused edit would stay pending and go out with the next save.
    ctx.discardChanges();
    return {localized("The change could not be saved."), e.what()};
  }
}

}  // namespace brellow
