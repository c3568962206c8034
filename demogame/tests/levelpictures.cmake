# Plays the game from the disc on the stepped clock with a pad script and
# keeps a few of its frames for a person to look at: the frame of each
# V-blank given, under the name given, in the pictures folder.
# -D GAME=<program> -D EMULATOR=<runner or empty> -D DISC=<folder or image>
# -D PAD=<pad script> -D OUT=<folder> -D BLANKS=<count>
# -D PICTURES=<folder> -D NAME=<picture name> -D KEEP=<V-blanks, ";" between>
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/frames ${PICTURES})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KH_CLOCK=stepped KH_WINDOW=0 KH_BLANKS=${BLANKS} KH_DISC=${DISC}
          KH_PNG=${OUT}/frames KH_PAD0=${PAD} ${EMULATOR} ${GAME}
  RESULT_VARIABLE status OUTPUT_FILE ${OUT}/game.log ERROR_FILE ${OUT}/errors.log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the game ended with ${status}")
endif()
foreach(blank IN LISTS KEEP)
  string(LENGTH "${blank}" digits)
  math(EXPR zeros "6 - ${digits}")
  string(REPEAT "0" ${zeros} padding)
  set(frame ${OUT}/frames/v${padding}${blank}.png)
  if(NOT EXISTS ${frame})
    message(FATAL_ERROR "no frame at V-blank ${blank}")
  endif()
  file(COPY_FILE ${frame} ${PICTURES}/${NAME}-${blank}.png)
endforeach()
