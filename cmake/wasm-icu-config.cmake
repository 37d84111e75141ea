# ICU services the app never uses, left out of the WebAssembly build's ICU. The app's own
# sources see the same settings, so that both agree on what ICU's headers declare.
set(BRELLOW_WASM_ICU_DEFINITIONS
  U_CHARSET_IS_UTF8=1 UCONFIG_NO_LEGACY_CONVERSION=1 UCONFIG_NO_TRANSLITERATION=1
  UCONFIG_NO_REGULAR_EXPRESSIONS=1 UCONFIG_NO_IDNA=1 UCONFIG_ONLY_HTML_CONVERSION=1 U_ENABLE_DYLOAD=0
  U_CHECK_DYLOAD=0 U_HAVE_MMAP=0)
