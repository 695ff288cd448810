# Install step: the menu entry, its Exec naming the program by the full path it is installed to.
#
# Neither /usr/games nor ~/.local/games is on every session's search path, and the prefix is
# known only now (cmake --install --prefix, or /usr when the Debian package build stages it). Expects
# VORTRANE_DESKTOP_SOURCE, VORTRANE_DESKTOP_SCRATCH (a folder of the build), VORTRANE_GAMEDIR
# and VORTRANE_APPLICATIONS_DIR (the last two relative to the prefix or absolute).

foreach(dir VORTRANE_GAMEDIR VORTRANE_APPLICATIONS_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

file(READ "${VORTRANE_DESKTOP_SOURCE}" entry)
string(FIND "${entry}" "\nExec=vortrane\n" exec_line)
if(exec_line EQUAL -1)
  message(FATAL_ERROR "${VORTRANE_DESKTOP_SOURCE} has no line Exec=vortrane to point at the program")
endif()
# The desktop entry's quoting: a path with a reserved character goes in double quotes, with
# \ " ` $ escaped by a backslash inside them; then, as in every string value, each backslash
# is doubled, and % is doubled for Exec.
set(program "${VORTRANE_GAMEDIR}/vortrane")
string(REGEX MATCH "[ \t\n\"'><~|&;$*?#()`]" reserved "${program}")
string(FIND "${program}" "\\" backslash)
if(reserved OR NOT backslash EQUAL -1)
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" program "${program}")
  endforeach()
  set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "\nExec=vortrane\n" "\nExec=${program}\n" entry "${entry}")

# A folder of this run's own, so that installs to two prefixes at once cannot mix.
string(RANDOM LENGTH 12 run)
set(scratch "${VORTRANE_DESKTOP_SCRATCH}/${run}")
file(WRITE "${scratch}/vortrane.desktop" "${entry}")
file(INSTALL "${scratch}/vortrane.desktop" DESTINATION "${VORTRANE_APPLICATIONS_DIR}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${scratch}")
