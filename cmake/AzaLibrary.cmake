# aza_add_library(<name> [LIBS ...]): every .cpp of the calling directory, one
# static library, includes rooted at src/ ("common/error.h").
function(aza_add_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  aza_warnings(${name})
endfunction()
