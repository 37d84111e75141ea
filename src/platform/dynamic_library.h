#pragma once

// Libraries that most commands never use are loaded when first needed, not at every start of
// the program: loading them and the libraries behind them costs more than a small command.

#include <dlfcn.h>

namespace brellow {

// Points `to` at the library's function `name`; false when the library lacks it.
template <typename F>
bool bindSymbol(void* library, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(library, name));
  return to != nullptr;
}

}  // namespace brellow
