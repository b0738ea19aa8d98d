# Turns a compile_commands.json into one shell command per line that runs
# the same compile with -fsyntax-only: the front end checks every unit
# (warnings as errors included) without generating code, which costs a
# fraction of a second build with the same compiler.
#   cmake -DCOMMANDS=<build>/compile_commands.json -DOUT=<file> -P syntax_check_commands.cmake
file(READ ${COMMANDS} json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(lines "")
foreach(i RANGE ${last})
  string(JSON directory GET "${json}" ${i} directory)
  string(JSON command GET "${json}" ${i} command)
  string(REGEX REPLACE " -o [^ ]+ " " -fsyntax-only " command "${command}")
  string(APPEND lines "cd \"${directory}\" && ${command}\n")
endforeach()
file(WRITE ${OUT} "${lines}")
message(STATUS "${count} units to check")
