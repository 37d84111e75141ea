#pragma once

// Libraries that most commands never use are loaded when first needed, not at every start of
// the program: loading them and the libraries behind them costs more than a small command.

#include <dlfcn.h>

#include <optional>

namespace brellow {

// Points `to` at the library's function `name`; false when the library lacks it.
template <typename F>
bool bindSymbol(void* library, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(library, name));
  return to != nullptr;
}

// The library's table of functions, filled by `bind(library, table)` (which binds each with
// bindSymbol); none when the library cannot be opened or lacks one of them.
template <typename Table, typename Bind>
std::optional<Table> loadLibrary(const char* soname, Bind bind) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  Table table;
  if (!bind(library, table)) return std::nullopt;
  return table;
}

}  // namespace brellow
