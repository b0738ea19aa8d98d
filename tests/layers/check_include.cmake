# cmake -DCOMPILER=... -DHEADER=a/b.h -DEXPECT=refused|accepted -DWORK=dir
#       -DINCLUDES=dir;dir -DDEFINES=X=1;Y -P check_include.cmake
# Compiles `#include "HEADER"` alone with those include directories. refused:
# the compiler must fail because HEADER is not found (any other failure is a
# broken case, not a proof); accepted: it must compile.
file(MAKE_DIRECTORY ${WORK})
set(probe ${WORK}/probe.cpp)
file(WRITE ${probe} "#include \"${HEADER}\"\n")
set(flags -std=c++20 -fsyntax-only)
# Generator expressions leave empty items where a dependency adds nothing.
foreach(dir IN LISTS INCLUDES)
  if(dir)
    list(APPEND flags -I${dir})
  endif()
endforeach()
foreach(def IN LISTS DEFINES)
  if(def)
    list(APPEND flags -D${def})
  endif()
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${probe} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(EXPECT STREQUAL "refused")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled with this include path: the layer order is not enforced")
  endif()
  string(FIND "${err}" "${HEADER}: No such file or directory" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "failed, but not because ${HEADER} is out of reach:\n${err}")
  endif()
else()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile with this include path:\n${err}")
  endif()
endif()
