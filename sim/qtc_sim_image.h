// Device images for the simulated driver interface.
//
// In the cuda build the prime engine hands a compiled device image to
// cuModuleLoadData. In the sim build the same image bytes are only an
// identity: the module registers its host-compiled entries under the image's
// address, and the simulated cuModuleLoadData finds them there.
//
//   static const int registered = (qtc_sim::register_image(
//       PRIME_IMAGE, 12, 0,
//       {qtc_sim::image_entry("qtc_search", qtc_search, 1024),
//        qtc_sim::image_entry("qtc_hash", qtc_hash, 1024)}), 0);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qtc_sim_launch.h"

namespace qtc_sim {

struct ImageEntry {
  std::string name;
  AnyKernel kernel = nullptr;
  int max_threads_per_block = 1024;
  // Builds the launch from the driver's parameter array.
  Task (*make_task)(AnyKernel kernel, dim3 grid, dim3 block, void** params) = nullptr;
};

template <class... P>
Task entry_task(AnyKernel kernel, dim3 grid, dim3 block, void** params) {
  return task_from_params<P...>(kernel, grid, block, params, std::index_sequence_for<P...>{});
}

template <class... P>
ImageEntry image_entry(const char* name, void (*kernel)(P...), int max_threads_per_block = 1024) {
  return ImageEntry{name, reinterpret_cast<AnyKernel>(kernel), max_threads_per_block, &entry_task<P...>};
}

// An image built for compute capability major.minor loads on devices of the
// same major version and at least that minor version, as machine code does.
void register_image(const void* image, int cc_major, int cc_minor, std::vector<ImageEntry> entries);

}  // namespace qtc_sim
