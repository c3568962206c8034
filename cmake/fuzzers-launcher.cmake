# The launcher's fuzz targets, each beside the launcher's tests with its
# seed corpus in tests/fuzz/<name>. They build the sources they read through,
# instrumented, rather than the whole launcher library.
set(launcher ${PROJECT_SOURCE_DIR}/kelvadin-launcher)
pkg_check_modules(FUZZ_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

kd_add_fuzzer(requestframe_fuzz ${launcher}/tests/requestframe_fuzz.cpp ${launcher}/requestframe.cpp
  LIBS PkgConfig::FUZZ_HTTPLIB)
target_include_directories(requestframe_fuzz PRIVATE ${launcher})
target_compile_options(requestframe_fuzz PRIVATE ${kd_fuzz_compile_options})
