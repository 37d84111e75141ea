#include "platform/locale_data.h"

#include <emscripten.h>

// The host (the worker, or Node for the tools) defines Module.brellowLoadLanguage, which brings
// the language's pack into ICU's data folder synchronously, once.
// clang-format off
EM_JS(void, load_language, (const char* language), {
  if (Module.brellowLoadLanguage) Module.brellowLoadLanguage(UTF8ToString(language));
});
// clang-format on

namespace brellow {

void prepareLanguageData(const char* language) { load_language(language); }

}  // namespace brellow
