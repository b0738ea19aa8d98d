# Two platforms, one source.
#
# Every GPU module under kernels/ is written once in CUDA C++ and built twice:
#  - <name>_cuda: compiled by nvcc for the real GPUs (only when nvcc exists);
#  - <name>_sim : the same file compiled as C++ by the host compiler against the
#                 simulated platform in sim/.
# Code under src/ is compiled once and never sees a CUDA type; the executables
# pick a backend by linking qtc_backend_cuda or qtc_backend_sim.

set(AZA_HAVE_CUDA OFF)
if(AZA_WITH_CUDA)
  include(CheckLanguage)
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
      # Real code for Ampere, Ada and Blackwell, PTX for the newest so that a
      # later GPU can still JIT it.
      set(CMAKE_CUDA_ARCHITECTURES "86-real;89-real;120")
    endif()
    enable_language(CUDA)
    # nvcc 12+ accepts -std=c++20 but CMake 3.25 does not know it yet; the
    # modules' host code is C++20 like the rest of the program.
    if(NOT CMAKE_CUDA20_STANDARD_COMPILE_OPTION)
      set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
      set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
      list(APPEND CMAKE_CUDA_COMPILE_FEATURES cuda_std_20)
    endif()
    find_package(CUDAToolkit REQUIRED)
    set(AZA_HAVE_CUDA ON)
    # Every nvcc compile of a module keeps ptxas's account of its kernels
    # beside its object (<object>.ptxas.txt) for the checks that read it.
    set(AZA_PTXAS_REPORT_LAUNCHER sh ${PROJECT_SOURCE_DIR}/cmake/keep_ptxas_report.sh)
  endif()
endif()
message(STATUS "CUDA backend: ${AZA_HAVE_CUDA}")

# Aggregates that the executables link; modules add themselves to them.
add_library(qtc_backend_sim INTERFACE)
# Every runtime engine module's simulated build, with the generated list of
# their descriptors (qtc_runtime_modules.h): what the module tests and the
# kernel benchmark link.
add_library(qtc_runtime_modules_sim INTERFACE)
if(AZA_HAVE_CUDA)
  add_library(qtc_backend_cuda INTERFACE)
endif()

# qtc_add_module(<name> SOURCES a.cu b.cu [HOST_SOURCES x.cpp] [LIBS ...]
#                [ARCHS "89-real;89-virtual"] [PTXAS_OPTIONS -O1 ...]
#                [ENGINE <module type>] [FIXTURE])
#   .cu files are built for both backends; HOST_SOURCES are plain C++ that
#   still differ per backend (they include qtc_cuda.h). ARCHS narrows the
#   CUDA architectures of a module that only serves some GPUs; PTXAS_OPTIONS
#   go to ptxas when it makes the module's machine code, and ptxas's account
#   of it is kept beside each object as <object>.ptxas.txt. ENGINE names the
#   `Module` type of a runtime engine module (engine/module_entries.inc), whose
#   kernels and constant symbols the simulation then runs only where the
#   module's ARCHS give them code. A FIXTURE module is built both ways for
#   tests but stays out of the executables.
#
# An ENGINE module is one source, named qtc_<kind> after the kind its table
# qtc_engine_ops_<kind> serves, and it is declared nowhere else: its name
# joins the list of runtime modules (global property QTC_RUNTIME_MODULES)
# from which the build writes the declarations of the tables (qtc_engine.h)
# and of the modules' descriptors, links every one into
# qtc_runtime_modules_sim, and from which the spill check, the PTX tests, the
# SASS benchmark, the module tests and the kernel benchmark take their
# modules. Its simulated build defines its descriptor
# (engine/module_descriptor.h) from its `Module` type.
function(qtc_add_module name)
  cmake_parse_arguments(M "FIXTURE" "ENGINE" "SOURCES;HOST_SOURCES;LIBS;ARCHS;PTXAS_OPTIONS" ${ARGN})

  # The module's architecture list is recorded for qtc_write_module_archs,
  # which writes every list into one header: the simulation refuses a device
  # the CUDA build carries no code for, and the tests check the lists.
  if(M_ARCHS)
    set_property(GLOBAL APPEND PROPERTY QTC_ARCH_MODULES ${name})
    set_property(GLOBAL PROPERTY QTC_ARCHS_${name} "${M_ARCHS}")
  endif()
  set(sim_registration "")
  if(M_ENGINE)
    if(NOT name MATCHES "^qtc_([a-z][a-z0-9_]*)$")
      message(FATAL_ERROR "qtc_add_module(${name}): an ENGINE module is named qtc_<kind>")
    endif()
    set(kind ${CMAKE_MATCH_1})
    list(LENGTH M_SOURCES source_count)
    if(NOT source_count EQUAL 1)
      message(FATAL_ERROR "qtc_add_module(${name}): an ENGINE module is one source")
    endif()
    get_filename_component(source ${M_SOURCES} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY QTC_RUNTIME_MODULES ${kind})
    set_property(GLOBAL PROPERTY QTC_MODULE_SOURCE_${kind} ${source})
    set(module ${M_ENGINE})
    set(sim_registration [=[
// A runtime engine module: its kernels and constant symbols run only where
// the CUDA build gives them code.
#include "qtc_module_archs.h"
#include "qtc_sim_module_code.h"
[[maybe_unused]] static const int qtc_sim_module_code_registered = qtc_sim::register_module_code(
    qtc_module_archs::archs_of("@name@"),
    {reinterpret_cast<const void*>(@module@::search), reinterpret_cast<const void*>(@module@::check),
     reinterpret_cast<const void*>(@module@::hash_full), reinterpret_cast<const void*>(@module@::midstate),
     reinterpret_cast<const void*>(@module@::midstate_mm), static_cast<const void*>(&@module@::target),
     static_cast<const void*>(&@module@::job_state)});

// Its descriptor, as the tests and benchmarks of the simulated build reach
// the module (qtc_runtime_modules.h).
#include "qtc_runtime_modules.h"
constinit const aza::engines::ModuleDescriptor qtc_runtime_modules::@kind@ =
    aza::engines::describe<@module@>("@kind@", qtc_engine_ops_@kind@);
]=])
  endif()
  set(sim_sources ${M_HOST_SOURCES})
  foreach(src IN LISTS M_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/sim/${name}/${stem}.sim.cpp)
    file(CONFIGURE OUTPUT ${out} CONTENT "#include \"@abs@\"\n${sim_registration}" @ONLY)
    list(APPEND sim_sources ${out})
  endforeach()
  add_library(${name}_sim STATIC ${sim_sources})
  target_link_libraries(${name}_sim PUBLIC qtc_platform_sim ${M_LIBS})
  aza_warnings(${name}_sim)
  # Device code may carry "#pragma unroll" for nvcc; the host compiler need
  # not know it.
  target_compile_options(${name}_sim PRIVATE -Wno-unknown-pragmas)
  if(NOT M_FIXTURE)
    target_link_libraries(qtc_backend_sim INTERFACE ${name}_sim)
  endif()
  if(M_ENGINE)
    target_link_libraries(${name}_sim PUBLIC qtc_runtime_modules_api)
    target_link_libraries(qtc_runtime_modules_sim INTERFACE ${name}_sim)
  endif()

  if(AZA_HAVE_CUDA)
    add_library(${name}_cuda STATIC ${M_SOURCES} ${M_HOST_SOURCES})
    target_link_libraries(${name}_cuda PUBLIC qtc_platform_cuda ${M_LIBS})
    target_compile_options(${name}_cuda PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:--resource-usage -lineinfo>)
    set_target_properties(${name}_cuda PROPERTIES CUDA_COMPILER_LAUNCHER "${AZA_PTXAS_REPORT_LAUNCHER}")
    foreach(option IN LISTS M_PTXAS_OPTIONS)
      target_compile_options(${name}_cuda PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:-Xptxas=${option}>)
    endforeach()
    if(M_ARCHS)
      set_target_properties(${name}_cuda PROPERTIES CUDA_ARCHITECTURES "${M_ARCHS}")
    endif()
    aza_warnings(${name}_cuda)
    if(NOT M_FIXTURE)
      target_link_libraries(qtc_backend_cuda INTERFACE ${name}_cuda)
    endif()
  endif()
endfunction()

# The engines' plain-function interface, and the tables of driver and NVML
# functions resolved at run time: headers free of CUDA types, shared by src/gpu
# (which calls the engines), kernels/ (which implements them) and sim/ (which
# fills the tables in the simulated build), and the generated list of what
# each module's CUDA build carries. The launch records (qtc_records) are a
# target of their own: the host hash in src/pow fills them without seeing the
# engines.
set(QTC_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
add_library(qtc_records INTERFACE)
target_include_directories(qtc_records INTERFACE ${PROJECT_SOURCE_DIR}/kernels/records)
add_library(qtc_api INTERFACE)
target_include_directories(qtc_api INTERFACE ${PROJECT_SOURCE_DIR}/kernels/include ${QTC_GENERATED_DIR})
target_link_libraries(qtc_api INTERFACE qtc_records)

# The generated list of the runtime modules' descriptors: simulated build only.
add_library(qtc_runtime_modules_api INTERFACE)
target_include_directories(qtc_runtime_modules_api INTERFACE ${QTC_GENERATED_DIR}/sim)

# Writes qtc_module_archs.h: each module's CUDA architecture list, exactly as
# its CUDA build uses it. Called once every module is declared.
function(qtc_write_module_archs)
  get_property(modules GLOBAL PROPERTY QTC_ARCH_MODULES)
  set(rows "")
  foreach(module IN LISTS modules)
    get_property(archs GLOBAL PROPERTY QTC_ARCHS_${module})
    string(APPEND rows "    {\"${module}\", \"${archs}\"},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${QTC_GENERATED_DIR}/qtc_module_archs.h CONTENT [=[
// Written by CMake from the ARCHS of each qtc_add_module (kernels/): the
// architectures each module's CUDA build carries, in CUDA_ARCHITECTURES form
// ("86-real" machine code, "75-virtual" PTX, "120" both). Not to be edited.
#pragma once

#include <string_view>

namespace qtc_module_archs {

struct ModuleArchs {
  std::string_view module;
  std::string_view archs;
};

inline constexpr ModuleArchs MODULES[] = {
@rows@};

// The list of a module ("qtc_energy"); empty for a module built for the
// default architectures.
constexpr std::string_view archs_of(std::string_view module) {
  for (const ModuleArchs& m : MODULES) {
    if (m.module == module) return m.archs;
  }
  return {};
}

}  // namespace qtc_module_archs
]=] @ONLY)
endfunction()

# Writes, from the list of runtime engine modules: qtc_engine_ops_list.h, the
# declaration of each one's operations table (included by qtc_engine.h), and
# sim/qtc_runtime_modules.h, the declaration of each one's descriptor and
# the list of them all. Called once every module is declared.
function(qtc_write_runtime_modules)
  get_property(kinds GLOBAL PROPERTY QTC_RUNTIME_MODULES)
  set(tables "")
  set(descriptors "")
  set(pointers "")
  foreach(kind IN LISTS kinds)
    string(APPEND tables "extern const QtcEngineOps qtc_engine_ops_${kind};\n")
    string(APPEND descriptors "extern const aza::engines::ModuleDescriptor ${kind};\n")
    list(APPEND pointers "&${kind}")
  endforeach()
  list(JOIN pointers ", " pointers)
  file(CONFIGURE OUTPUT ${QTC_GENERATED_DIR}/qtc_engine_ops_list.h CONTENT [=[
/* Written by CMake from the ENGINE modules of kernels/ (qtc_add_module): the
 * operations table of every runtime engine module, each defined by its
 * module. Included by qtc_engine.h, inside its extern "C" block. Not to be
 * edited. */
@tables@]=] @ONLY)
  file(CONFIGURE OUTPUT ${QTC_GENERATED_DIR}/sim/qtc_runtime_modules.h CONTENT [=[
// Written by CMake from the ENGINE modules of kernels/ (qtc_add_module): the
// descriptor of every runtime engine module, each defined by the module's
// simulated build from its `Module` type. Not to be edited.
#pragma once

#include "engine/module_descriptor.h"

namespace qtc_runtime_modules {

@descriptors@
// Every runtime module, in the order of their declarations.
inline constexpr const aza::engines::ModuleDescriptor* MODULES[] = {@pointers@};

}  // namespace qtc_runtime_modules
]=] @ONLY)
endfunction()

if(AZA_HAVE_CUDA)
  add_library(qtc_platform_cuda INTERFACE)
  target_include_directories(qtc_platform_cuda INTERFACE
    ${PROJECT_SOURCE_DIR}/kernels/device ${PROJECT_SOURCE_DIR}/kernels/platform ${PROJECT_SOURCE_DIR}/kernels)
  # The driver and NVML tables of the cuda build: dlopen of the real libraries.
  add_library(qtc_cuda_loaders STATIC ${PROJECT_SOURCE_DIR}/kernels/platform/cuda_loaders.cpp)
  target_include_directories(qtc_cuda_loaders PUBLIC ${PROJECT_SOURCE_DIR}/kernels/platform)
  target_link_libraries(qtc_cuda_loaders PUBLIC qtc_api CUDA::cudart_static ${CMAKE_DL_LIBS})
  aza_warnings(qtc_cuda_loaders)
  target_link_libraries(qtc_platform_cuda INTERFACE qtc_api qtc_cuda_loaders CUDA::cudart_static ${CMAKE_DL_LIBS})
endif()
