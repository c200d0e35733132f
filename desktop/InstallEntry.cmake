# Run by `cmake --install` (and by CPack's staging install): writes the menu entry with the
# absolute path of the morvo being installed in Exec= and TryExec=, so the desktop finds and starts
# it whether or not its folder is on PATH. The prefix is the one of this install (--prefix, or the
# package's for CPack), never a staging DESTDIR in front of it.
#
# Set by the install rule: MORVO_ENTRY_TEMPLATE, MORVO_ENTRY_WORK (a folder of the build),
# MORVO_ENTRY_BINDIR and MORVO_ENTRY_DATADIR (relative to the prefix, or absolute).

if(IS_ABSOLUTE "${MORVO_ENTRY_BINDIR}")
  set(program "${MORVO_ENTRY_BINDIR}/morvo")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${MORVO_ENTRY_BINDIR}/morvo")
endif()
cmake_path(NORMAL_PATH program)
if(IS_ABSOLUTE "${MORVO_ENTRY_DATADIR}")
  set(applications "${MORVO_ENTRY_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${MORVO_ENTRY_DATADIR}/applications")
endif()

# A line break or other control character cannot stand in an entry's value.
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(FIND "${program}" "${control}" at)
  if(at GREATER -1)
    message(FATAL_ERROR "The menu entry cannot name a program whose path holds a control character: ${program}")
  endif()
endforeach()

# TryExec is a plain string: only the backslash is escaped.
string(REPLACE "\\" "\\\\" tryexec "${program}")

# Exec is a command line: a path with a reserved character is quoted, and inside the quotes ", `,
# $ and \ take a backslash; "%" would start a field code, so it is doubled. The value is then
# escaped as a string, which doubles every backslash once more.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(program MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")

set(MORVO_DESKTOP_EXEC "${exec}")
set(MORVO_DESKTOP_TRYEXEC "${tryexec}")
# Its own folder per install: two installs from one build may run at once.
string(RANDOM LENGTH 12 token)
set(staging "${MORVO_ENTRY_WORK}/entry-${token}")
configure_file("${MORVO_ENTRY_TEMPLATE}" "${staging}/app.morvo.Morvo.desktop" @ONLY NEWLINE_STYLE UNIX)
file(INSTALL "${staging}/app.morvo.Morvo.desktop" DESTINATION "${applications}")
file(REMOVE_RECURSE "${staging}")
