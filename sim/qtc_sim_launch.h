// Simulated kernel launches.
//
// A launch checks its configuration on the calling thread (configuration
// errors surface through cudaGetLastError right away, as on the GPU), then
// queues one Task on the stream. When the stream reaches it, the grid's blocks
// are spread over the shared pool of host threads; each pool thread runs the
// kernel function once per (block, thread) in a tight loop.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qtc_sim_device.h"
#include "qtc_sim_task.h"
#include "qtc_sim_types.h"

namespace qtc_sim {

using AnyKernel = void (*)();
using BlockRunner = void (*)(AnyKernel kernel, const void* args, dim3 grid, dim3 block, uint64_t first_block,
                             uint64_t end_block);

// Runs blocks [first_block, end_block) of the grid on the calling host thread.
template <class... P>
void run_blocks(AnyKernel any, const void* args, dim3 grid, dim3 block, uint64_t first_block, uint64_t end_block) {
  const auto kernel = reinterpret_cast<void (*)(P...)>(any);
  const auto& pack = *static_cast<const std::tuple<std::decay_t<P>...>*>(args);
  blockDim = block;
  gridDim = grid;
  const uint64_t plane = static_cast<uint64_t>(grid.x) * grid.y;
  for (uint64_t b = first_block; b < end_block; ++b) {
    blockIdx = uint3{static_cast<unsigned>(b % grid.x), static_cast<unsigned>((b / grid.x) % grid.y),
                     static_cast<unsigned>(b / plane)};
    for (unsigned z = 0; z < block.z; ++z) {
      for (unsigned y = 0; y < block.y; ++y) {
        for (unsigned x = 0; x < block.x; ++x) {
          threadIdx = uint3{x, y, z};
          std::apply(kernel, pack);
        }
      }
    }
  }
}

// Executes a whole grid; called by the stream worker when the launch is due.
void run_grid(BlockRunner runner, AnyKernel kernel, const void* args, dim3 grid, dim3 block);

// Validates a launch and queues its task; the error, if any, becomes the
// calling thread's last error.
cudaError_t enqueue_launch(const char* api, const void* kernel_id, dim3 grid, dim3 block, cudaStream_t stream,
                           Task&& task);

template <class... P, class... A>
cudaError_t launch_kernel(void (*kernel)(P...), dim3 grid, dim3 block, cudaStream_t stream, A&&... args) {
  static_assert(sizeof...(P) == sizeof...(A), "kernel launched with the wrong number of arguments");
  using Pack = std::tuple<std::decay_t<P>...>;
  const AnyKernel any = reinterpret_cast<AnyKernel>(kernel);
  Task task([any, grid, block, pack = Pack(std::forward<A>(args)...)]() {
    run_grid(&run_blocks<P...>, any, &pack, grid, block);
  });
  return enqueue_launch("cudaLaunchKernel", reinterpret_cast<const void*>(kernel), grid, block, stream,
                        std::move(task));
}

// The same from the driver interface's parameter array (one address per
// kernel parameter, values taken when the launch is queued).
template <class... P, std::size_t... I>
Task task_from_params(AnyKernel any, dim3 grid, dim3 block, void** params, std::index_sequence<I...>) {
  using Pack = std::tuple<std::decay_t<P>...>;
  return Task([any, grid, block, pack = Pack(*static_cast<std::decay_t<P>*>(params[I])...)]() {
    run_grid(&run_blocks<P...>, any, &pack, grid, block);
  });
}

}  // namespace qtc_sim
