// Which devices can run a module's code, as the CUDA runtime decides it.
//
// A module is built for a list of architectures in CMake's CUDA_ARCHITECTURES
// form: "86-real" is machine code for 8.6, "75-virtual" PTX for 7.5, a bare
// "120" both. Machine code loads on a device of the same major version and at
// least its minor version; PTX is compiled by the driver for any device of at
// least its capability. A device that neither fits cannot run the module: its
// launches and constant-symbol copies fail with
// cudaErrorNoKernelImageForDevice, as on a real GPU.
//
// Each runtime module registers its kernels and constant symbols with the
// list its CUDA build uses (the build generates that registration), so the
// simulation refuses exactly where the real program would.
#pragma once

#include <initializer_list>
#include <string_view>

namespace qtc_sim {

// Whether a module built for `archs` has code for a device of major.minor.
bool archs_load_on(std::string_view archs, int major, int minor);

// Marks kernels and constant symbols as the code of a module built for
// `archs`. Returns a value to initialise a static with.
int register_module_code(std::string_view archs, std::initializer_list<const void*> code);

// Whether `code` (a kernel or a constant symbol) can run on a device of
// major.minor; code that no module registered always can.
bool code_loads_on(const void* code, int major, int minor);

}  // namespace qtc_sim
