# The page's folder: the hand-written files of web/ and the files made at
# build time. The voice room client and the pixel font come from the npm
# packages pinned in package-lock.json; the images and the boot video are
# drawn by scripts/make-web-assets. The same install holds the browser
# driver of the page tests (KD_WEB_NODE_MODULES).
find_program(KD_NPM npm REQUIRED)
find_program(KD_FFMPEG ffmpeg REQUIRED)
set(npm_dir "${CMAKE_CURRENT_BINARY_DIR}/web-npm")
set(gen_dir "${CMAKE_CURRENT_BINARY_DIR}/web-gen")
set(KD_WEB_NODE_MODULES "${npm_dir}/node_modules" CACHE INTERNAL "npm packages of the page and its tests")
set(npm_stamp "${npm_dir}/node_modules/.package-lock.json")
set(assets "${CMAKE_CURRENT_SOURCE_DIR}/web-assets")

add_custom_command(OUTPUT "${npm_stamp}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${npm_dir}"
  COMMAND ${CMAKE_COMMAND} -E copy "${assets}/package.json" "${assets}/package-lock.json" "${npm_dir}"
  COMMAND ${KD_NPM} ci --prefix "${npm_dir}" --no-audit --no-fund --loglevel=error
  DEPENDS "${assets}/package.json" "${assets}/package-lock.json"
  COMMENT "Installing the page's npm packages")

set(room_client "${gen_dir}/livekit-client.umd.js")
set(font "${gen_dir}/fonts/PressStart2P.ttf")
add_custom_command(OUTPUT "${room_client}" "${font}"
  COMMAND ${CMAKE_COMMAND} -E copy "${npm_dir}/node_modules/livekit-client/dist/livekit-client.umd.js" "${room_client}"
  COMMAND ${CMAKE_COMMAND} -E copy
          "${npm_dir}/node_modules/@expo-google-fonts/press-start-2p/400Regular/PressStart2P_400Regular.ttf" "${font}"
  DEPENDS "${npm_stamp}")

set(drawn boot.mp4 bedroom.jpg loadroom.jpg logo.png ps2sleeve.png tqologo.png)
list(TRANSFORM drawn PREPEND "${gen_dir}/" OUTPUT_VARIABLE drawn_paths)
add_custom_command(OUTPUT ${drawn_paths}
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-web-assets" "${gen_dir}" "${font}"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make-web-assets" "${font}"
  COMMENT "Drawing the page's images and boot video")
add_custom_target(web-assets DEPENDS "${room_client}" "${font}" ${drawn_paths})
add_dependencies(kdlauncher web-assets)

file(GLOB_RECURSE hand_written CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/web"
     "${CMAKE_CURRENT_SOURCE_DIR}/web/*")
set(entries "")
foreach(f IN LISTS hand_written)
  list(APPEND entries "${f}=${CMAKE_CURRENT_SOURCE_DIR}/web/${f}")
endforeach()
list(APPEND entries "livekit-client.umd.js=${room_client}" "fonts/PressStart2P.ttf=${font}")
foreach(f IN LISTS drawn)
  list(APPEND entries "${f}=${gen_dir}/${f}")
endforeach()
kd_embed_files(kdlauncher webFolder ${entries})
