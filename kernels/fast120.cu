// The fast120 module: counter-family search for compute capability 12.0 with
// the round loops kept as loops (a small kernel that stays in the
// instruction cache) and 256-thread blocks.
#include "qtc_cuda.h"
#include "qp_module.cuh"
#include "engine/runtime_engine.h"

namespace qtcv {
inline namespace fast120 {

#include "qp_module_symbols.inc"
#include "qp_multiplier_symbols.inc"
namespace gl32v10 {
__constant__ uint32_t Wk = ::aza::dev::WK_VALUE;
}

struct Fast120 : ModuleSymbols {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::COUNTER;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 256;
  static constexpr int MIN_BLOCKS = 4;
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::MIN;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
};
using Policy = Fast120;

#include "qp_module_kernels.inc"

}  // namespace fast120
}  // namespace qtcv

extern "C" const QtcEngineOps qtc_engine_ops_fast120 = aza::engines::RuntimeEngine<qtcv::Module>::ops("fast120");
