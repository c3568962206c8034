# Lays files into a program at build time: one generated source that pulls
# each file in with the assembler's .incbin, plus a table that names them.
# Nothing is read from disk at run time.
#
#   kd_embed_folder(<target> <symbol> <folder>)
# defines `const EmbeddedFolder <symbol>` (see embedded.h) in <target> from
# every file of the folder.
#
#   kd_embed_files(<target> <symbol> <name>=<path>...)
# does the same from a list of files, each served under its name; the paths
# may be outputs of custom commands of the same folder.
function(kd_embed_files target symbol)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  set(src "// Generated for ${symbol}; do not edit.\n#include \"embedded.h\"\n\n")
  set(table "")
  set(deps "")
  set(i 0)
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 path)
    set(label "${symbol}_file${i}")
    string(REPLACE "\"" "\\\\\"" quoted "${path}")
    string(APPEND src "__asm__(\".pushsection .rodata\\n.balign 16\\n${label}:\\n.incbin \\\"${quoted}\\\"\\n${label}_end:\\n.byte 0\\n.popsection\");\n")
    string(APPEND src "extern \"C\" const char ${label}[], ${label}_end[];\n")
    string(APPEND table "    {\"${name}\", ${label}, ${label}_end},\n")
    list(APPEND deps "${path}")
    math(EXPR i "${i} + 1")
  endforeach()
  if(i EQUAL 0)
    string(APPEND src "\nconst EmbeddedFolder ${symbol}{nullptr, 0};\n")
  else()
    string(APPEND src "\nstatic const EmbeddedFile ${symbol}_files[] = {\n${table}};\n")
    string(APPEND src "const EmbeddedFolder ${symbol}{${symbol}_files, ${i}};\n")
  endif()
  file(CONFIGURE OUTPUT "${out}" CONTENT "${src}" @ONLY)
  # A unity unit would not see the files' dependencies: edits to them would
  # not rebuild the program.
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${deps}" SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(kd_embed_folder target symbol folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${folder}" "${folder}/*")
  list(SORT files)
  set(entries "")
  foreach(f IN LISTS files)
    list(APPEND entries "${f}=${folder}/${f}")
  endforeach()
  kd_embed_files(${target} ${symbol} ${entries})
endfunction()
