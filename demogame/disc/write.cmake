# Writes the demo disc and the road's scripts with the disc program, then
# touches the stamp, unless the program's code and data are those of the
# program that wrote them last: what it writes comes from them alone, so a
# relink that changed neither (a touched engine file) leaves the disc as it
# is, and with the stamp untouched nothing after it runs again either. The
# debug information and the build ID are left out of the comparison: the
# compiler numbers each unit's split debug information afresh.
# -D PROGRAM=<disc program> -D EMULATOR=<runner or empty> -D OBJCOPY=<objcopy>
# -D DISC=<folder> -D ROAD=<scripts folder> -D WORK=<work folder> -D STAMP=<stamp file>
set(writer ${STAMP}.program)
execute_process(COMMAND ${OBJCOPY} --strip-debug --remove-section=.note.gnu.build-id ${PROGRAM} ${writer}.new
                COMMAND_ERROR_IS_FATAL ANY)
if(EXISTS ${STAMP} AND EXISTS ${writer})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${writer}.new ${writer} RESULT_VARIABLE differs)
  if(differs EQUAL 0)
    file(REMOVE ${writer}.new)
    return()
  endif()
endif()
file(REMOVE ${writer})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${DISC} ${ROAD} ${WORK} COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${writer}.new ${writer})
file(TOUCH ${STAMP})
