# The game side's fuzz targets, one a reader of outside bytes, each beside
# its module's tests with its seed corpus in tests/fuzz/<name>.

# The GS model's texture sampling and span rasteriser, its sampler and row
# routines made for every format and mode, were a third of this side's
# compile time at -O2; they run only when something draws, which no reader
# here does, so they are built unoptimised, still instrumented.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/host/hosttexture.cpp ${PROJECT_SOURCE_DIR}/host/hostdrawspan.cpp
  TARGET_DIRECTORY host_gs APPEND PROPERTY COMPILE_OPTIONS -O0)

set(khcore_tests ${PROJECT_SOURCE_DIR}/kh2.ps2/khcore/tests)
add_library(khcore_fuzzread STATIC ${khcore_tests}/fuzzread.cpp)
target_link_libraries(khcore_fuzzread PUBLIC khcore)

foreach(reader khfiledat khfileblk khfpar rnc)
  kd_add_fuzzer(${reader}_fuzz ${khcore_tests}/${reader}_fuzz.cpp LIBS khcore_fuzzread)
endforeach()

set(kh3d_tests ${PROJECT_SOURCE_DIR}/kh2.ps2/kh3d/tests)
# The renderer's readers start the engine base as its tests do.
add_library(kh3d_fuzzread STATIC ${PROJECT_SOURCE_DIR}/kh2.ps2/khps2/tests/platform.cpp
  ${khcore_tests}/filetest.cpp)
target_link_libraries(kh3d_fuzzread PUBLIC khcore_fuzzread kh3d GTest::gtest)
foreach(reader khtexbmp khtexnative khfont khmtl khgscnread khscenefile khanim)
  kd_add_fuzzer(${reader}_fuzz ${kh3d_tests}/${reader}_fuzz.cpp LIBS kh3d_fuzzread)
endforeach()

kd_add_fuzzer(terrain_fuzz ${PROJECT_SOURCE_DIR}/kh2.ps2/gamelib/terrain/tests/terrain_fuzz.cpp
  LIBS kh3d_fuzzread terrain)
# The level's scene objects, animation parameters and effects, over the
# world scene and effect tables their tests start.
set(gamelib ${PROJECT_SOURCE_DIR}/kh2.ps2/gamelib)
add_library(level_fuzzread STATIC ${gamelib}/edobj/tests/levelfixture.cpp)
target_link_libraries(level_fuzzread PUBLIC kh3d_fuzzread edanim writers)
kd_add_fuzzer(edobj_fuzz ${gamelib}/edobj/tests/edobj_fuzz.cpp LIBS level_fuzzread)
kd_add_fuzzer(edanim_fuzz ${gamelib}/edanim/tests/edanim_fuzz.cpp LIBS level_fuzzread)
kd_add_fuzzer(edptl_fuzz ${gamelib}/edptl/tests/edptl_fuzz.cpp LIBS kh3d_fuzzread edptl)
kd_add_fuzzer(siop_fuzz ${gamelib}/siop/tests/siop_fuzz.cpp LIBS khcore_fuzzread siop host_testsupport)

# The shadow reader is all of the game library this target reads through;
# it builds here alone rather than with the whole library.
kd_add_fuzzer(shadcom_fuzz ${PROJECT_SOURCE_DIR}/demogame/tests/shadcom_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/demogame/shadcom.cpp LIBS kh3d_fuzzread)

foreach(reader hostiso hostkeys hostmc hostpad)
  kd_add_fuzzer(${reader}_fuzz ${PROJECT_SOURCE_DIR}/host/tests/${reader}_fuzz.cpp LIBS khcore_fuzzread)
endforeach()

# The seed corpora above, written by our writers (scripts/fuzz BUILD seeds).
add_executable(fuzzseeds ${PROJECT_SOURCE_DIR}/demogame/tests/fuzzseeds.cpp
  ${gamelib}/edptl/tests/effectwriter.cpp)
target_link_libraries(fuzzseeds PRIVATE level_fuzzread edptl game writers khcore_testsupport host_testsupport)
set_target_properties(fuzzseeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
