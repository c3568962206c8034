# Runs the game on the stepped clock with PNG frames on, past the titles'
# loading picture, pre-roll and fade-in, checks that the swapping screen came
# out as PNG files, that one of them shows the disc's loading picture and
# the last one the titles: the gradient sky, the textured ground and logo,
# "PRESS START".
# -D GAME=<program> -D EMULATOR=<runner or empty> -D CHECK=<frame checker>
# -D DISC=<folder or image> -D FRAMES=<folder>
file(REMOVE_RECURSE ${FRAMES})
file(MAKE_DIRECTORY ${FRAMES})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KH_CLOCK=stepped KH_WINDOW=0 KH_BLANKS=300 KH_DISC=${DISC} KH_PNG=${FRAMES}
          ${EMULATOR} ${GAME}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the game ended with ${status}")
endif()
file(GLOB frames ${FRAMES}/v*.png)
list(LENGTH frames count)
if(count LESS 5)
  message(FATAL_ERROR "${count} frames came out")
endif()
foreach(frame ${frames})
  file(READ ${frame} signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${frame} is no PNG file")
  endif()
endforeach()
list(SORT frames)
execute_process(COMMAND ${EMULATOR} ${CHECK} loading ${frames} RESULT_VARIABLE status ERROR_VARIABLE why)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${why}")
endif()
list(GET frames -1 last)
execute_process(COMMAND ${EMULATOR} ${CHECK} ${last} RESULT_VARIABLE status ERROR_VARIABLE why)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${last}: ${why}")
endif()
