#pragma once

// ICU's data for a language at hand before the process switches to it. The machine's ICU has all
// of its data; the WebAssembly module carries what every language shares and fetches the data of
// one language the first time it is needed (src/platform/browser/locale_data.cpp).

namespace brellow {

// `language`: ICU's language code ("de"). Data that cannot be had leaves ICU to fall back to
// what it has (the shared root data).
void prepareLanguageData(const char* language);

}  // namespace brellow
