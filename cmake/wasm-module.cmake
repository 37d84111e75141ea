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
  )
add_custom_command(TARGET brellow_device_module POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/web/device ${CMAKE_BINARY_DIR}/device
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${BRELLOW_WASM_DEPS}/share/icu/icudt72l.dat ${CMAKE_BINARY_DIR}/device/
  VERBATIM)
