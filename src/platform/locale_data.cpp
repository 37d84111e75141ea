/*
 * Makes the preparation step of install() in locale.cpp a no-op.
 */
#include "platform/locale_data.h"

namespace brellow {

void prepareLanguageData(const char*) {}

}  // namespace brellow
