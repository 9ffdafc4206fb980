# With VANTORY_ASAN: every program carries the sanitizers' settings and the leak suppressions of
# tests/asan.supp in itself (the runtimes ask the program for them), so that they hold wherever
# and however it runs: under ctest, by hand, or installed with the checkout out of sight.
set(_supp ${PROJECT_SOURCE_DIR}/tests/asan.supp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_supp})
file(READ ${_supp} _suppressions)
set(_source ${PROJECT_BINARY_DIR}/sanitizer/SanitizerDefaults.cpp)
file(WRITE ${_source}.new
  "// Made by cmake/SanitizerDefaults.cmake from tests/asan.supp.\n"
  "extern \"C\" const int vantory_sanitizer_defaults = 1;\n"
  "extern \"C\" const char* __lsan_default_suppressions() {\n    return R\"supp(${_suppressions})supp\";\n}\n"
  "extern \"C\" const char* __lsan_default_options() { return \"print_suppressions=0\"; }\n"
  "// Undefined behaviour stops the program (the build does not recover from it); say where it was.\n"
  "extern \"C\" const char* __ubsan_default_options() { return \"print_stacktrace=1\"; }\n")
file(COPY_FILE ${_source}.new ${_source} ONLY_IF_DIFFERENT)
add_library(vantory_sanitizer_defaults STATIC ${_source})
# Every target made after this links it. Nothing in a program refers to it, and the runtime has
# weak stand-ins for the hooks, so it is pulled out of the archive by a name of its own.
link_libraries(vantory_sanitizer_defaults)
add_link_options(-Wl,--undefined=vantory_sanitizer_defaults)
