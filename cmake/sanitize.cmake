# A sanitizer build holds the launcher's side only: the launcher, its window
# modules, the shim, the player and their tests. The player's game and the
# demo disc are a main build's, linked in where the application keeps them.
set(KD_GAME_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "the main build whose game and demo disc the player runs")
cmake_path(GET KD_BIN_DIR PARENT_PATH kd_sanitize_application_dir)
set(kd_game_links "")
foreach(part bin/demogame Resources/demo.iso)
  list(APPEND kd_game_links COMMAND ${CMAKE_COMMAND} -E create_symlink "${KD_GAME_BUILD}/${part}"
       "${kd_sanitize_application_dir}/${part}")
endforeach()
add_custom_target(game_of_main_build ALL ${kd_game_links})
add_dependencies(game_of_main_build application-resources)
