# Writes OUT: 3 MiB of our own bytes in the player's BIOS folder, so the
# launcher finds a usable BIOS there. Nothing reads them.
set(line "This is not a BIOS: the player boots its demo disc without one.\n")
string(LENGTH "${line}" line_bytes)
if(NOT line_bytes EQUAL 64)
  message(FATAL_ERROR "the line must be 64 bytes, not ${line_bytes}")
endif()
string(REPEAT "${line}" 49152 bytes)
file(WRITE "${OUT}" "${bytes}")
