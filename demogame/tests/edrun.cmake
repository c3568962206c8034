# Plays the game from a writable copy of the disc folder with the editors
# started by the host's settings, on the stepped clock with a pad script the
# checker writes, then has the checker read the files the editors left in
# the host folder. Reports the run's wall time.
# -D GAME=<program> -D EMULATOR=<runner or empty> -D CHECK=<edrun checker>
# -D DISC=<folder> -D OUT=<folder> -D RUN=<saveall or crates>
# -D MODULES=<KH_EDITOR> -D BLANKS=<count>
# -D FRAMECHECK=<checker> -D "LEVELS=<level folders>": with them, the frames,
# sound and file log are read as the road's run reads them.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/frames)
file(COPY ${DISC}/ DESTINATION ${OUT}/host)
execute_process(COMMAND ${EMULATOR} ${CHECK} pad ${RUN} ${OUT}/${RUN}.pad RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "no pad script")
endif()
# Without the frames checked no picture is looked at: the GS draws no pixels.
set(recorded KH_PIXELS=0)
if(FRAMECHECK)
  set(recorded KH_PNG=${OUT}/frames KH_WAV=${OUT}/sound.wav)
endif()
string(TIMESTAMP started "%s")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KH_CLOCK=stepped KH_WINDOW=0 KH_BLANKS=${BLANKS} KH_DISC=${DISC}
          KH_HOST=${OUT}/host KH_EDITOR=${MODULES} KH_EDITOR_FILE=level.edt KH_PAD0=${OUT}/${RUN}.pad
          KH_FILELOG=${OUT}/files.log ${recorded}
          ${EMULATOR} ${GAME}
  RESULT_VARIABLE status OUTPUT_FILE ${OUT}/game.log ERROR_FILE ${OUT}/errors.log)
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${started}")
message(STATUS "${BLANKS} V-blanks played in ${seconds} s")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the game ended with ${status}")
endif()
if(RUN STREQUAL "crates")
  set(check_args ${OUT}/host ${OUT}/host/memcards/port0-slot0)
else()
  set(check_args ${OUT}/host)
endif()
execute_process(COMMAND ${EMULATOR} ${CHECK} ${RUN} ${check_args} RESULT_VARIABLE status ERROR_VARIABLE why)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${why}")
endif()
if(FRAMECHECK)
  separate_arguments(levels UNIX_COMMAND "${LEVELS}")
  execute_process(COMMAND ${EMULATOR} ${FRAMECHECK} road ${OUT}/files.log ${OUT}/frames ${OUT}/sound.wav ${levels}
                  RESULT_VARIABLE status ERROR_VARIABLE why)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${why}")
  endif()
endif()
