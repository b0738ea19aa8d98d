// qtc::launch: the only way this project launches a runtime kernel.
//
//   qtc::launch(k_mine<false>, dim3(blocks), dim3(threads), stream, args...);
//
// No dynamic shared memory is ever needed, so the helper has no parameter for
// it. Launch errors are reported the CUDA way: check cudaGetLastError() after
// the call. In the cuda build the helper exists only in code that nvcc
// compiles, where the launch syntax does.
#pragma once

#include <utility>

#if defined(QTC_SIM)
#include "qtc_sim_launch.h"
#endif

#if defined(QTC_SIM) || defined(__CUDACC__)
namespace qtc {

template <class... P, class... A>
inline void launch(void (*kernel)(P...), dim3 grid, dim3 block, cudaStream_t stream, A&&... args) {
#if defined(QTC_SIM)
  (void)qtc_sim::launch_kernel(kernel, grid, block, stream, std::forward<A>(args)...);
#else
  // A C++ formatter reads the launch brackets as shifts.
  // clang-format off
  kernel<<<grid, block, 0, stream>>>(std::forward<A>(args)...);
  // clang-format on
#endif
}

}  // namespace qtc
#endif
