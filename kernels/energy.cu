// The energy module: limb-family search, textbook round loops, 1024-thread
// blocks. The most frugal of the variants in registers and code, and the one
// every compute capability can run.
#include "qtc_cuda.h"
#include "qp_module.cuh"
#include "engine/runtime_engine.h"

namespace qtcv_e {

#include "qp_module_symbols.inc"
#include "qp_multiplier_symbols.inc"
namespace gl32v10 {
__constant__ uint32_t Wk = ::aza::dev::WK_VALUE;
}

struct Energy : ModuleSymbols {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::LIMB;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 1024;
  static constexpr int MIN_BLOCKS = 1;
  // The kernel runs blocks of up to 1024 threads, but its engine offers 256:
  // only on compute capability 12.0 does the wrapper let it have the 1024.
  static constexpr int THREADS_PER_BLOCK = 256;
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::MIN;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
};
using Policy = Energy;

#include "qp_module_kernels.inc"

}  // namespace qtcv_e

extern "C" const QtcEngineOps qtc_engine_ops_energy = aza::engines::RuntimeEngine<qtcv_e::Module>::ops("energy");
