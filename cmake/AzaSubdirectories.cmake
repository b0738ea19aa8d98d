# aza_add_subdirectories([EXCEPT name ...]): every folder of the calling
# directory that has a CMakeLists.txt, in name order, so that a new area, a
# new benchmark or a new module folder is built without a list to edit.
function(aza_add_subdirectories)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    get_filename_component(name ${child} NAME)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt AND NOT name IN_LIST S_EXCEPT)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
