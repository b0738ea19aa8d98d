# aza_add_library(<name> [LIBS ...] [PRIVATE_LIBS ...]): every .cpp of the
# calling directory, one static library. Includes keep the folder in their
# spelling ("common/error.h"), yet each library sees only its own folder and
# those of the libraries it links: its include root, in the build tree, holds
# nothing but a link named after the folder. An include against the layer
# order ("pool/..." from ui/) then fails to compile instead of quietly adding
# a dependency. PRIVATE_LIBS serve the library's own sources: the libraries
# above it do not see their headers.
function(aza_add_library name)
  cmake_parse_arguments(L "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  aza_warnings(${name})
endfunction()
