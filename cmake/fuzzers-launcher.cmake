# The launcher's fuzz targets, each beside the launcher's tests with its
# seed corpus in tests/fuzz/<name>. They build the sources they read through,
# instrumented, rather than the whole launcher library.
set(launcher ${PROJECT_SOURCE_DIR}/kelvadin-launcher)
pkg_check_modules(FUZZ_RE2 REQUIRED IMPORTED_TARGET re2)
find_package(nlohmann_json REQUIRED)

# kd_add_launcher_fuzzer(name source...): the target tests/<name>.cpp with
# the launcher's sources it reads through. Each of those sources compiles
# once, into an object library of its own that every target naming it links
# (most targets share the engine-data files); a target still links exactly
# the objects it names, weak stand-ins and all. A unit's name (below) stands
# for its sources.
function(kd_add_launcher_fuzzer name)
  set(objects "")
  foreach(source IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "fuzzobj_${source}" object)
    if(NOT TARGET ${object})
      add_library(${object} OBJECT ${launcher}/${source})
      kd_launcher_fuzz_flags(${object})
    endif()
    list(APPEND objects ${object})
  endforeach()
  kd_add_fuzzer(${name} ${launcher}/tests/${name}.cpp LIBS ${objects})
  kd_launcher_fuzz_flags(${name})
endfunction()

# kd_launcher_fuzz_unit(name source...): sources that a target names all or
# none of, compiled as one unit into fuzzobj_<name>: they spend most of their
# time instantiating the same nlohmann-json and standard templates under the
# sanitizers, which one unit does once.
function(kd_launcher_fuzz_unit name)
  list(TRANSFORM ARGN PREPEND ${launcher}/)
  add_library(fuzzobj_${name} OBJECT ${ARGN})
  set_target_properties(fuzzobj_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  kd_launcher_fuzz_flags(fuzzobj_${name})
endfunction()

function(kd_launcher_fuzz_flags target)
  target_link_libraries(${target} PRIVATE PkgConfig::FUZZ_RE2 nlohmann_json::nlohmann_json)
  target_include_directories(${target} PRIVATE ${launcher} ${launcher}/native)
  # The flags of the test code the targets are, which their sources took
  # when they compiled inside each target.
  target_compile_options(${target} PRIVATE ${kd_fuzz_compile_options} ${kd_test_options})
  set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS OFF)
  if(NOT target STREQUAL fuzzobj_pch)
    target_precompile_headers(${target} REUSE_FROM fuzzobj_pch)
  endif()
  if(kd_test_launcher)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${kd_test_launcher}")
  endif()
endfunction()

# nlohmann-json and the standard headers, precompiled once with the targets'
# flags: every unit here parses them, the fuzz targets' own small files
# little else.
add_library(fuzzobj_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
target_precompile_headers(fuzzobj_pch PRIVATE <nlohmann/json.hpp> <algorithm> <cstdint> <cstring>
  <functional> <map> <memory> <mutex> <optional> <string> <string_view> <vector>)
kd_launcher_fuzz_flags(fuzzobj_pch)

# The emulator's ini and its first memory card, read through the engine-data
# files; the control settings they also refer to are stood in for.
kd_launcher_fuzz_unit(engine_data enginedata.cpp playable.cpp gamefiles.cpp files.cpp settings.cpp logging.cpp
  format.cpp text.cpp tests/fuzz_standins.cpp)
kd_add_launcher_fuzzer(ini_fuzz engine_data)
# The answer forms the route handlers write through, under the request
# framing and parsing.
kd_launcher_fuzz_unit(answer_forms web.cpp webmessage.cpp guard.cpp requestframe.cpp)
kd_add_launcher_fuzzer(requestframe_fuzz answer_forms engine_data)
kd_add_launcher_fuzzer(memcard_fuzz memcardnet.cpp memcardrotation.cpp engine_data)

# The HTTP client and the network settings it reads.
set(http httpclient.cpp pacing.cpp netconfig.cpp memcardnet.cpp memcardrotation.cpp)
# The catalogue, metadata and relay lists as the servers or the program
# hold them, and the control map and user control settings.
kd_add_launcher_fuzzer(catalogue_fuzz library.cpp titles.cpp jsonfields.cpp metadata.cpp answer_forms ${http} engine_data)
kd_add_launcher_fuzzer(metadata_fuzz metadata.cpp jsonfields.cpp engine_data)
kd_add_launcher_fuzzer(relays_fuzz relayprobe.cpp ${http} engine_data)
set(controls controls.cpp wakeup.cpp jsonfields.cpp titles.cpp metadata.cpp engine_data)
kd_add_launcher_fuzzer(controlmap_fuzz ${controls})
kd_add_launcher_fuzzer(ctlconfig_fuzz ${controls})
# The screen probes' PNG and what measures its image.
# Its target mends each chunk's checksum with zlib's before decoding.
pkg_check_modules(FUZZ_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FUZZ_ZLIB REQUIRED IMPORTED_TARGET zlib)
kd_add_launcher_fuzzer(screenpng_fuzz coplay_nav.cpp pacing.cpp ${controls})
target_link_libraries(screenpng_fuzz PRIVATE PkgConfig::FUZZ_PNG PkgConfig::FUZZ_ZLIB)
target_link_libraries(fuzzobj_coplay_nav_cpp PRIVATE PkgConfig::FUZZ_PNG)
# Settings files read from the config folder.
kd_add_launcher_fuzzer(voiceprefs_fuzz voiceprefs.cpp jsonfields.cpp engine_data)
kd_add_launcher_fuzzer(gfxprofile_fuzz gfxprofile.cpp hostfacts.cpp diskcheck.cpp jsonfields.cpp engine_data)
# The encyclopedia's summary and search answers behind the descriptions.
kd_add_launcher_fuzzer(descriptions_fuzz descriptions.cpp titles.cpp jsonfields.cpp metadata.cpp answer_forms ${http} engine_data)
# The hub's heartbeat replies and its registration file.
set(hub hub.cpp notify.cpp titles.cpp jsonfields.cpp metadata.cpp ${http} engine_data)
kd_add_launcher_fuzzer(hubreply_fuzz ${hub})
kd_add_launcher_fuzzer(hubfile_fuzz ${hub})
# The sign-in routes' body and the account file; the device identity beside
# them is hashed (libcrypto loaded on first use, its headers only here).
find_package(OpenSSL REQUIRED)
kd_launcher_fuzz_unit(sign_in account.cpp accountsrv.cpp cryptolib.cpp)
target_include_directories(fuzzobj_sign_in PRIVATE ${OPENSSL_INCLUDE_DIR})
foreach(name credentials_fuzz accountfile_fuzz)
  kd_add_launcher_fuzzer(${name} sign_in answer_forms ${http} engine_data)
endforeach()
# The cover-art service's answers.
kd_add_launcher_fuzzer(covers_fuzz covers.cpp titles.cpp jsonfields.cpp metadata.cpp answer_forms ${http} engine_data)
# The shortcut keys file.
kd_add_launcher_fuzzer(shortcuts_fuzz shortcuts.cpp ${controls})
# Files and answers read against fuzz_server's stand-in for the network, with
# the web service's own answer forms: the device and game-service identity
# files, the bodies the routes read and the account server's replies.
set(answered tests/fuzz_server.cpp answer_forms sign_in engine_data)
set(hub_answered hub.cpp notify.cpp titles.cpp jsonfields.cpp metadata.cpp ${answered})
kd_add_launcher_fuzzer(devicefile_fuzz ${answered})
kd_add_launcher_fuzzer(accountreply_fuzz ${answered})
kd_add_launcher_fuzzer(routebody_fuzz support.cpp ${hub_answered})
kd_add_launcher_fuzzer(gsidentity_fuzz gsidentity.cpp memcardnet.cpp memcardrotation.cpp ${hub_answered})
# The overlay's preferences file.
kd_add_launcher_fuzzer(overlayprefs_fuzz overlay.cpp ${controls})
