# Reads ptxas reports (what nvcc printed with --resource-usage) and fails
# when a checked function (name matching FUNCTIONS) spills or has a stack
# frame at all: those functions must live in registers, with no local
# memory. Fails too unless each report shows PER_ARCH checked functions for
# every architecture it was compiled for, so that an empty or partial report
# cannot pass. Prints every checked function's figures.
#   cmake -DREPORTS="a.txt;b.txt" -DFUNCTIONS=<regex> -DPER_ARCH=<n>
#         -P check_ptxas_reports.cmake
set(failed 0)
foreach(report IN LISTS REPORTS)
  if(NOT EXISTS ${report})
    message(SEND_ERROR "missing ptxas report ${report}")
    set(failed 1)
    continue()
  endif()
  get_filename_component(name ${report} NAME)
  file(STRINGS ${report} lines)
  set(arch "")
  set(archs "")
  set(checked "")
  set(found 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "Compiling entry function '.*' for '(sm_[0-9a-z]+)'")
      set(arch ${CMAKE_MATCH_1})
      list(APPEND archs ${arch})
    elseif(line MATCHES "Function properties for (.*)$")
      set(function ${CMAKE_MATCH_1})
      set(checked "")
      if(function MATCHES "${FUNCTIONS}")
        set(checked ${function})
      endif()
    elseif(checked AND line MATCHES
           "([0-9]+) bytes stack frame, ([0-9]+) bytes spill stores, ([0-9]+) bytes spill loads")
      message(STATUS "${name} ${arch} ${checked}: stack frame ${CMAKE_MATCH_1} B, spill stores "
                     "${CMAKE_MATCH_2} B, loads ${CMAKE_MATCH_3} B")
      if(NOT CMAKE_MATCH_1 EQUAL 0 OR NOT CMAKE_MATCH_2 EQUAL 0 OR NOT CMAKE_MATCH_3 EQUAL 0)
        set(failed 1)
      endif()
      math(EXPR found "${found} + 1")
      set(checked "")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archs)
  list(LENGTH archs arch_count)
  math(EXPR expected "${arch_count} * ${PER_ARCH}")
  if(arch_count EQUAL 0 OR NOT found EQUAL expected)
    message(SEND_ERROR "${report}: ${found} functions matching ${FUNCTIONS} for ${arch_count} "
                       "architectures, expected ${PER_ARCH} for each")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "a checked function spills or uses local memory, or a report is incomplete")
endif()
