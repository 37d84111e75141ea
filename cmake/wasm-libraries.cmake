# The libraries of the WebAssembly build as the targets the layers link natively: SQLite, ICU and
# libcsv from build-wasm/deps (scripts/build-wasm.sh), the header-only ones copied beside them.
# Threads stay out: the module runs on one thread (LoopRuntime).
include(${CMAKE_CURRENT_LIST_DIR}/wasm-icu-config.cmake)
set(_deps ${BRELLOW_WASM_DEPS})
if(NOT EXISTS ${_deps}/lib/libsqlite3.a)
  message(FATAL_ERROR "${_deps} holds no libraries: build with scripts/build-wasm.sh")
endif()
function(brellow_wasm_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${_deps}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)
endfunction()
brellow_wasm_library(SQLite::SQLite3 libsqlite3.a)
brellow_wasm_library(ICU::uc libicuuc.a)
brellow_wasm_library(ICU::i18n libicui18n.a)
set_target_properties(ICU::uc PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${BRELLOW_WASM_ICU_DEFINITIONS};U_STATIC_IMPLEMENTATION")
set_target_properties(ICU::i18n PROPERTIES INTERFACE_LINK_LIBRARIES ICU::uc)
brellow_wasm_library(csv libcsv.a)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
# Headers only (see the platform layer): the libraries themselves are absent from the module.
set(BRELLOW_FOREIGN_HEADERS ${_deps}/include/foreign)
# The app's errors are exceptions: WebAssembly's own exception handling, which Chromium has.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
