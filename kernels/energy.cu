// The energy module: limb-family search, textbook round loops, 1024-thread
// blocks. The most frugal of the variants in registers and code, and the one
// every compute capability can run.
#include "qtc_cuda.h"
#include "qp_module.cuh"

namespace qtcv_e {

QP_DEFINE_ROUND_CONSTANTS();
QP_DEFINE_JOB_CONSTANTS();
QP_DEFINE_WK(gl32)
QP_DEFINE_WK(gl32v7)
QP_DEFINE_WK(gl32v10)
QP_DEFINE_WK(qp6)

struct Energy {
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::MIN;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
  QP_MODULE_ACCESSORS()
};

QP_DEFINE_KERNELS_LIMB(Energy, 1024, 1);

}  // namespace qtcv_e

#define QTC_ENGINE_NAME energy
#define QTC_ENGINE_KERNELS qtcv_e
#define QTC_ENGINE_LIMB_FAMILY 1
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 256
#include "engine/runtime_engine.inc"
