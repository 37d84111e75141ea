# The module itself: the device layer with its bindings (src/device/browser/module.cpp), into
# build-wasm/device/ beside the worker's glue (web/device/). One thread; the memory grows as the
# store does; the glue loads it in a dedicated worker.
add_executable(brellow_device_module ${CMAKE_CURRENT_SOURCE_DIR}/src/device/browser/module.cpp)
target_link_libraries(brellow_device_module PRIVATE brellow_device)
set_target_properties(brellow_device_module PROPERTIES OUTPUT_NAME brellow RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/device SUFFIX .js)
target_link_options(brellow_device_module PRIVATE
  -sENVIRONMENT=worker -sMODULARIZE=1 -sEXPORT_NAME=createBrellow -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576 -sEXPORTED_RUNTIME_METHODS=ccall,FS,ENV
  -sEXPORTED_FUNCTIONS=_brellow_call -sINCOMING_MODULE_JS_API=[preRun,locateFile,print,printErr,brellowFiles]
  "SHELL:--embed-file ${CMAKE_CURRENT_SOURCE_DIR}/web/templates@/web/templates"
  "SHELL:--js-library ${CMAKE_CURRENT_SOURCE_DIR}/cmake/wasm-no-dlopen.js")
# The page templates go into the module's own files: a changed template links it again.
file(GLOB_RECURSE BRELLOW_DEVICE_TEMPLATES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/templates/*)
set_property(TARGET brellow_device_module APPEND PROPERTY LINK_DEPENDS ${BRELLOW_DEVICE_TEMPLATES}
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/wasm-no-dlopen.js)
# The worker's glue and ICU's data (what every language shares, and a pack per language) beside
# the module, on every build.
add_custom_target(brellow_device_glue ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/web/device ${CMAKE_BINARY_DIR}/device
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${BRELLOW_WASM_DEPS}/share/icu/split ${CMAKE_BINARY_DIR}/device/icu
  COMMENT "Copying the device's glue and ICU data"
  VERBATIM)
add_dependencies(brellow_device_module brellow_device_glue)

# The locale texts of every offered locale as the module makes them (bench/locale_texts.cpp),
# run by Node on the machine's files: web/tests/device-locale.test.js.
add_executable(brellow_locale_texts ${CMAKE_CURRENT_SOURCE_DIR}/bench/locale_texts.cpp)
target_link_libraries(brellow_locale_texts PRIVATE brellow_platform)
set_target_properties(brellow_locale_texts PROPERTIES OUTPUT_NAME locale-texts SUFFIX .js)
target_link_options(brellow_locale_texts PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1
  -sALLOW_MEMORY_GROWTH=1 "SHELL:--pre-js ${CMAKE_CURRENT_SOURCE_DIR}/web/device/language_packs.js"
  "SHELL:--pre-js ${CMAKE_CURRENT_SOURCE_DIR}/bench/locale_texts_node.js")
set_property(TARGET brellow_locale_texts APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/web/device/language_packs.js ${CMAKE_CURRENT_SOURCE_DIR}/bench/locale_texts_node.js)
