# Plays the game from the disc on the stepped clock with the road's pad
# script, PNG frames, the sound as WAV and the file log, for a number of
# V-blanks, then has the checker read the frames, the sound and the log for
# the levels given in their order, and the state log for the checks given
# per level. Reports the run's wall time.
# -D GAME=<program> -D EMULATOR=<runner or empty> -D CHECK=<checker>
# -D DISC=<folder or image> -D PAD=<pad script or empty> -D OUT=<folder>
# -D BLANKS=<count> -D LEVELS=<level folders, space-separated>
# -D STATE=<"level check..." groups separated by ";", or empty>
# -D PIXELS=<0: draw no pixels and check no frames or sound, or empty>
# -D KEEP=<V-blanks, "," between, or empty> -D NAME=<name> -D PICTURES=<folder>:
#   with PIXELS=0, the pictures of those blanks for a person to look at, the
#   only pixels drawn (KH_PNG_BLANKS), as <PICTURES>/<NAME>-<blank>.png
# -D GROUND=<V-blanks of KEEP, "," between, or empty>: their pictures show the
#   level's floor and walls beside the middle of the lower third
# -D WITHOUT=<a folder of the disc folder DISC, left out of a copy the game
#    plays instead, or empty>
# -D SAYS=<a regular expression the game's output must match, or empty>
# -D SHOWS=<"blank:RRGGBB:count" entries separated by ";", or empty>: with
#   KEEP, the kept picture of that blank holds at least count pixels of that
#   colour (framecheck colour)
# -D HERO=<groups of V-blanks, " " between, ";" between groups, or empty>:
#   with KEEP, each group's first blank the hero standing, the rest where he
#   spins, each showing his colours about as much (framecheck hero)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/frames)
if(WITHOUT)
  file(COPY ${DISC}/ DESTINATION ${OUT}/disc)
  file(REMOVE_RECURSE ${OUT}/disc/${WITHOUT})
  set(DISC ${OUT}/disc)
endif()
set(picture_settings KH_PNG=${OUT}/frames KH_WAV=${OUT}/sound.wav)
if(PIXELS STREQUAL "0")
  set(picture_settings KH_PIXELS=0)
  if(KEEP)
    set(picture_settings KH_PIXELS=0 KH_PNG=${OUT}/frames KH_PNG_BLANKS=${KEEP})
  endif()
endif()
set(pad_setting)
if(PAD)
  set(pad_setting KH_PAD0=${PAD})
endif()
string(TIMESTAMP started "%s")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KH_CLOCK=stepped KH_WINDOW=0 KH_BLANKS=${BLANKS} KH_DISC=${DISC}
          ${picture_settings} KH_FILELOG=${OUT}/files.log KH_STATE=${OUT}/state.log ${pad_setting}
          ${EMULATOR} ${GAME}
  RESULT_VARIABLE status OUTPUT_FILE ${OUT}/game.log ERROR_FILE ${OUT}/errors.log)
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${started}")
message(STATUS "${BLANKS} V-blanks played in ${seconds} s")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the game ended with ${status}")
endif()
# The first kept picture at or after a blank, or nothing.
function(kept_picture_at asked out)
  set(picture)
  foreach(frame IN LISTS kept)
    get_filename_component(name ${frame} NAME_WE)
    string(REGEX REPLACE "^v0*" "" at ${name})
    if(NOT picture AND NOT at LESS asked)
      set(picture ${frame})
    endif()
  endforeach()
  set(${out} ${picture} PARENT_SCOPE)
endfunction()
# Each picture is named by the blank it was taken at: the first at or after
# the one asked for that shows a frame drawn whole.
if(PIXELS STREQUAL "0" AND KEEP)
  file(GLOB stale ${PICTURES}/${NAME}-*.png)
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(MAKE_DIRECTORY ${PICTURES})
  file(GLOB kept ${OUT}/frames/v*.png)
  set(blank 0)
  foreach(frame IN LISTS kept)
    get_filename_component(name ${frame} NAME_WE)
    string(REGEX REPLACE "^v0*" "" blank ${name})
    file(COPY_FILE ${frame} ${PICTURES}/${NAME}-${blank}.png)
  endforeach()
  string(REPLACE "," ";" asked "${KEEP}")
  list(SORT asked COMPARE NATURAL)
  list(GET asked -1 last_asked)
  if(blank LESS last_asked)
    message(FATAL_ERROR "the run ended before the picture of V-blank ${last_asked}")
  endif()
  string(REPLACE "," ";" ground_blanks "${GROUND}")
  foreach(asked IN LISTS ground_blanks)
    kept_picture_at(${asked} picture)
    execute_process(COMMAND ${EMULATOR} ${CHECK} ground ${picture} RESULT_VARIABLE status ERROR_VARIABLE why)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the picture of V-blank ${asked}: ${why}")
    endif()
  endforeach()
endif()
file(READ ${OUT}/errors.log errors)
if(errors MATCHES "error|fatal|halt")
  message(FATAL_ERROR "the game reported: ${errors}")
endif()
if(SAYS)
  file(READ ${OUT}/game.log said)
  if(NOT said MATCHES "${SAYS}")
    message(FATAL_ERROR "the game's output lacks \"${SAYS}\"")
  endif()
endif()
if(NOT PIXELS STREQUAL "0")
  separate_arguments(levels UNIX_COMMAND "${LEVELS}")
  execute_process(COMMAND ${EMULATOR} ${CHECK} road ${OUT}/files.log ${OUT}/frames ${OUT}/sound.wav ${levels}
                  RESULT_VARIABLE status ERROR_VARIABLE why)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${why}")
  endif()
endif()
foreach(shown IN LISTS SHOWS)
  string(REPLACE ":" ";" shown "${shown}")
  list(GET shown 0 blank)
  list(GET shown 1 colour)
  list(GET shown 2 count)
  kept_picture_at(${blank} picture)
  if(NOT picture)
    message(FATAL_ERROR "no picture kept at V-blank ${blank}")
  endif()
  execute_process(COMMAND ${EMULATOR} ${CHECK} colour ${picture} ${colour} ${count}
                  RESULT_VARIABLE status ERROR_VARIABLE why)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "picture of V-blank ${blank}: ${why}")
  endif()
endforeach()
foreach(group IN LISTS HERO)
  separate_arguments(blanks UNIX_COMMAND "${group}")
  execute_process(COMMAND ${EMULATOR} ${CHECK} hero ${OUT}/frames ${blanks}
                  RESULT_VARIABLE status OUTPUT_VARIABLE counts ERROR_VARIABLE why)
  message(STATUS "${counts}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${why}")
  endif()
endforeach()
foreach(group IN LISTS STATE)
  separate_arguments(checks UNIX_COMMAND "${group}")
  execute_process(COMMAND ${EMULATOR} ${CHECK} state ${OUT}/state.log ${checks}
                  RESULT_VARIABLE status ERROR_VARIABLE why)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "state log: ${why}")
  endif()
endforeach()
