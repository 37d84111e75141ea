# Toolchain of the WebAssembly build (cmake --preset wasm): Debian's emscripten, with the
# libraries scripts/build-wasm.sh built from Debian's sources in build-wasm/deps/prefix.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(BRELLOW_WASM_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-wasm/deps/prefix" CACHE PATH
  "SQLite, ICU and libcsv built for WebAssembly (scripts/build-wasm.sh)")
