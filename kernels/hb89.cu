// The hb89 module: counter-family search with round loops for compute
// capability 8.9, large blocks (1024 threads), and a host engine on a single
// stream. Its names live at global scope (see device/qp_module.cuh for the
// inline namespace that keeps them apart from the other modules').
#include "qtc_cuda.h"
#include "qp_module.cuh"
#include "engine/runtime_engine.h"

inline namespace hb89 {

#include "qp_module_symbols.inc"
#include "qp_multiplier_symbols.inc"

struct Hb89 : ModuleSymbols {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::COUNTER;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::SINGLE_STREAM;
  static constexpr int MAX_THREADS = 1024;
  static constexpr int MIN_BLOCKS = 1;
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::TEST;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
};
using Policy = Hb89;

#include "qp_module_kernels.inc"

}  // namespace hb89

extern "C" const QtcEngineOps qtc_engine_ops_hb89 = aza::engines::RuntimeEngine<::Module>::ops("hb89");
