// The fast86 module: counter-family search for compute capability 8.6,
// every round unrolled with folded constants, 256-thread blocks with 3 blocks
// per multiprocessor. Start-up validates it on each GPU before mining with it.
#include "qtc_cuda.h"
#include "qp_module.cuh"
#include "engine/runtime_engine.h"

namespace qtcv {
inline namespace fast86 {

#include "qp_module_symbols.inc"
#include "qp_folded_symbols.inc"
#include "qp_multiplier_symbols.inc"
namespace gl32v10 {
__constant__ uint32_t Wk = ::aza::dev::WK_VALUE;
}

struct Fast86 : ModuleSymbols, FoldedSymbols {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::COUNTER;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 256;
  static constexpr int MIN_BLOCKS = 3;
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::TEST;
  static constexpr bool UNROLLED = true;
  static constexpr bool FOLDED = true;
  static constexpr bool EARLY_EXIT = false;
};
using Policy = Fast86;

#include "qp_module_kernels.inc"

}  // namespace fast86
}  // namespace qtcv

extern "C" const QtcEngineOps qtc_engine_ops_fast86 = aza::engines::RuntimeEngine<qtcv::Module>::ops("fast86");
