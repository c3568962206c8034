# The window's tests and benchmark. Every test that needs a display starts
# its own Xvfb (with openbox where a desktop's window manager matters), so
# they run beside the other tests.
pkg_check_modules(KD_TEST_X REQUIRED IMPORTED_TARGET x11 xtst libpng glib-2.0)

# A private X display for window and key tests.
add_library(kdxdisplay STATIC xdisplay.cpp)
target_include_directories(kdxdisplay PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kdxdisplay PUBLIC PkgConfig::KD_TEST_X)

add_executable(window_tests
  test_window.cpp
  test_window_native.cpp
  test_keys_native.cpp
  test_launcher_window.cpp
  test_captest_screen.cpp
  test_engine_window.cpp
  test_talkkey.cpp
  test_online_road.cpp
  test_overlay_screen.cpp
  test_coplay_screen.cpp
  ${PROJECT_SOURCE_DIR}/kelvadin-launcher/native/page_origin_linux.cpp
)
target_link_libraries(window_tests PRIVATE kdxdisplay kdtestmain)
set_target_properties(window_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
add_dependencies(window_tests kelvadin-launcher kdwindow)
# The tests' own waits, meant for a loaded machine, add up to more than a
# minute: ctest's limit lies past them, so a test that waits in vain ends
# saying what it waited for.
gtest_discover_tests(window_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)

# Play on the demo with the application's player, from a copy of the built
# application (the game side's build makes its game and disc). The game runs
# under qemu where the kernel starts no i386 programs: a longer time-out.
add_executable(player_road_tests test_player_road.cpp)
target_link_libraries(player_road_tests PRIVATE kdxdisplay kdtestmain)
target_compile_definitions(player_road_tests PRIVATE KD_APPLICATION_DIR="${kd_application_dir}")
add_dependencies(player_road_tests kelvadin-launcher kdwindow demo_emulator)
gtest_discover_tests(player_road_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 180)

# The bare WebKitGTK window that bench_window measures the launcher against.
pkg_check_modules(KD_BARE_WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
add_executable(bare_window bare_window.cpp)
target_link_libraries(bare_window PRIVATE PkgConfig::KD_BARE_WEBVIEW)

add_executable(bench_window bench_window.cpp)
target_link_libraries(bench_window PRIVATE kdxdisplay kdtestsupport)
target_compile_definitions(bench_window PRIVATE KD_BARE_WINDOW_BIN="$<TARGET_FILE:bare_window>")
add_dependencies(bench_window kelvadin-launcher kdwindow bare_window)

find_package(benchmark REQUIRED)
add_executable(bench_coplay bench_coplay.cpp)
target_link_libraries(bench_coplay PRIVATE kdxdisplay kdlauncher benchmark::benchmark)
