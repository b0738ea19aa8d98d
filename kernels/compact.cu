// The compact module: limb-family search with round loops, like energy, but
// with a tighter launch bound (256 threads, 4 blocks per multiprocessor) that
// lets the compiler keep more blocks resident.
#include "qtc_cuda.h"
#include "qp_module.cuh"
#include "engine/runtime_engine.h"

namespace qtcv_c {

#include "qp_module_symbols.inc"
#include "qp_multiplier_symbols.inc"
namespace gl32v10 {
__constant__ uint32_t Wk = ::aza::dev::WK_VALUE;
}

struct Compact : ModuleSymbols {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::LIMB;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 256;
  static constexpr int MIN_BLOCKS = 4;
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::MIN;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
};
using Policy = Compact;

#include "qp_module_kernels.inc"

}  // namespace qtcv_c

extern "C" const QtcEngineOps qtc_engine_ops_compact = aza::engines::RuntimeEngine<qtcv_c::Module>::ops("compact");
