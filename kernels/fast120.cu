// The fast120 module: counter-family search for compute capability 12.0 with
// the round loops kept as loops (a small kernel that stays in the
// instruction cache) and 256-thread blocks.
#include "qtc_cuda.h"
#include "qp_module.cuh"

namespace qtcv {
inline namespace fast120 {

QP_DEFINE_ROUND_CONSTANTS();
QP_DEFINE_JOB_CONSTANTS();
QP_DEFINE_WK(gl32)
QP_DEFINE_WK(gl32v7)
QP_DEFINE_WK(gl32v10)
QP_DEFINE_WK(qp6)

struct Fast120 {
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::MIN;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
  QP_MODULE_ACCESSORS()
};

QP_DEFINE_KERNELS_COUNTER(Fast120, 256, 4);

}  // namespace fast120
}  // namespace qtcv

#define QTC_ENGINE_NAME fast120
#define QTC_ENGINE_KERNELS qtcv
#define QTC_ENGINE_LIMB_FAMILY 0
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 256
#include "engine/runtime_engine.inc"
