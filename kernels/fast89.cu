// The fast89 module: counter-family search for compute capability 8.9 with
// every round unrolled and the round constants folded through the linear
// layers, 128-thread blocks, and an early exit that decides most nonces on
// the first hash word before the rest of the last linear layer is computed.
#include "qtc_cuda.h"
#include "qp_module.cuh"
#include "engine/runtime_engine.h"

namespace qtcv {
inline namespace fast89 {

#include "qp_module_symbols.inc"
#include "qp_folded_symbols.inc"
#include "qp_multiplier_symbols.inc"
namespace gl32v10 {
__constant__ uint32_t Wk = ::aza::dev::WK_VALUE;
}

struct Fast89 : ModuleSymbols, FoldedSymbols {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::COUNTER;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 128;
  static constexpr int MIN_BLOCKS = 7;
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::TEST;
  static constexpr bool UNROLLED = true;
  static constexpr bool FOLDED = true;
  static constexpr bool EARLY_EXIT = true;
};
using Policy = Fast89;

#include "qp_module_kernels.inc"

}  // namespace fast89
}  // namespace qtcv

extern "C" const QtcEngineOps qtc_engine_ops_fast89 = aza::engines::RuntimeEngine<qtcv::Module>::ops("fast89");
