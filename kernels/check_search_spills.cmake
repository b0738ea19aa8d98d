# Reads the ptxas reports of the runtime modules and fails when a search
# kernel (k_mine<false>, mangled ...k_mineILb0E...) spills or has a stack
# frame at all: the search loop must live in registers, with no local
# memory. Prints every search kernel's figures either way.
#   cmake -DREPORTS="a.txt;b.txt" -P check_search_spills.cmake
set(failed 0)
foreach(report IN LISTS REPORTS)
  if(NOT EXISTS ${report})
    message(SEND_ERROR "missing ptxas report ${report} (build kernel_ptxas_reports)")
    set(failed 1)
    continue()
  endif()
  file(STRINGS ${report} lines)
  set(in_search 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "Function properties for (.*)$")
      if(CMAKE_MATCH_1 MATCHES "k_mineILb0E")
        set(in_search 1)
      else()
        set(in_search 0)
      endif()
    elseif(in_search AND line MATCHES
           "([0-9]+) bytes stack frame, ([0-9]+) bytes spill stores, ([0-9]+) bytes spill loads")
      get_filename_component(name ${report} NAME_WLE)
      message(STATUS "${name}: search kernel stack frame ${CMAKE_MATCH_1} B, spill stores "
                     "${CMAKE_MATCH_2} B, loads ${CMAKE_MATCH_3} B")
      if(NOT CMAKE_MATCH_1 EQUAL 0 OR NOT CMAKE_MATCH_2 EQUAL 0 OR NOT CMAKE_MATCH_3 EQUAL 0)
        set(failed 1)
      endif()
      set(in_search 0)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "a search kernel spills or uses local memory")
endif()
