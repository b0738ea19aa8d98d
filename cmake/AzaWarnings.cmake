# Warnings are errors on the project's own C++ code (host compiler only: nvcc's
# front end has its own diagnostics, and system headers stay out of it).
# Shadowed names, value-changing conversions and C casts are faults the
# libraries and tools keep out. (-Wnull-dereference is not among them: at
# -O2 GCC 12 reports it inside inlined libstdc++ and nlohmann code.)
# clang's -Wconversion also implies -Wsign-conversion, which g++'s does not
# in C++: it stays off so that both compilers check the same thing.
function(aza_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wshadow -Wconversion -Wno-sign-conversion -Wold-style-cast>)
endfunction()

# Adds a GoogleTest executable and registers its cases with CTest. LABELS
# mark suites that other runs pick out (e.g. "threads": run again under
# ThreadSanitizer by scripts/test).
function(aza_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  aza_warnings(${name})
  # GoogleTest's INSTANTIATE_TEST_SUITE_P calls its name generator's
  # parameter `info`, so every suite's naming lambda would shadow it.
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-shadow>)
  set(properties TIMEOUT 600)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # Cases are named by their suites' name generators; the value printed
  # after the name would add nothing but, for most parameter types, a dump
  # of their bytes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()
