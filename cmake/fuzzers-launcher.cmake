# The launcher's fuzz targets, each beside the launcher's tests with its
# seed corpus in tests/fuzz/<name>. They build the sources they read through,
# instrumented, rather than the whole launcher library.
set(launcher ${PROJECT_SOURCE_DIR}/kelvadin-launcher)
pkg_check_modules(FUZZ_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(FUZZ_RE2 REQUIRED IMPORTED_TARGET re2)
find_package(nlohmann_json REQUIRED)

# kd_add_launcher_fuzzer(name source...): the target tests/<name>.cpp with
# the launcher's sources it reads through.
function(kd_add_launcher_fuzzer name)
  list(TRANSFORM ARGN PREPEND ${launcher}/)
  kd_add_fuzzer(${name} ${launcher}/tests/${name}.cpp ${ARGN}
    LIBS PkgConfig::FUZZ_HTTPLIB PkgConfig::FUZZ_RE2 nlohmann_json::nlohmann_json)
  target_include_directories(${name} PRIVATE ${launcher} ${launcher}/native)
  target_compile_options(${name} PRIVATE ${kd_fuzz_compile_options})
endfunction()

kd_add_launcher_fuzzer(requestframe_fuzz requestframe.cpp)
# The emulator's ini and its first memory card, read through the engine-data
# files; the control settings they also refer to are stood in for.
set(engine_data enginedata.cpp playable.cpp gamefiles.cpp files.cpp settings.cpp logging.cpp format.cpp text.cpp
  tests/fuzz_standins.cpp)
kd_add_launcher_fuzzer(ini_fuzz ${engine_data})
kd_add_launcher_fuzzer(memcard_fuzz memcardnet.cpp memcardrotation.cpp ${engine_data})
