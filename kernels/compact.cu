// The compact module: limb-family search with round loops, like energy, but
// with a tighter launch bound (256 threads, 4 blocks per multiprocessor) that
// lets the compiler keep more blocks resident.
#include "qtc_cuda.h"
#include "qp_module.cuh"

namespace qtcv_c {

QP_DEFINE_ROUND_CONSTANTS();
QP_DEFINE_JOB_CONSTANTS();
QP_DEFINE_WK(gl32)
QP_DEFINE_WK(gl32v7)
QP_DEFINE_WK(gl32v10)
QP_DEFINE_WK(qp6)

struct Compact {
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::MIN;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
  QP_MODULE_ACCESSORS()
};

QP_DEFINE_KERNELS_LIMB(Compact, 256, 4);

}  // namespace qtcv_c

#define QTC_ENGINE_NAME compact
#define QTC_ENGINE_KERNELS qtcv_c
#define QTC_ENGINE_LIMB_FAMILY 1
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 256
#include "engine/runtime_engine.inc"
