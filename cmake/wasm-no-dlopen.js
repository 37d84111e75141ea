// The module has no dynamic loading: emscripten's own dlopen stops the program, so here a library
// asked for is missing, as on a machine without it (see src/platform/dynamic_library.h).
mergeInto(LibraryManager.library, {
  _dlopen_js: function () {
    return 0;
  },
  _dlsym_js: function () {
    return 0;
  },
});
