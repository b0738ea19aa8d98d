// The fast86 module: counter-family search for compute capability 8.6,
// every round unrolled with folded constants, 256-thread blocks with 3 blocks
// per multiprocessor. Start-up validates it on each GPU before mining with it.
#include "qtc_cuda.h"
#include "qp_module.cuh"

namespace qtcv {
inline namespace fast86 {

QP_DEFINE_ROUND_CONSTANTS();
QP_DEFINE_FOLDED_CONSTANTS();
QP_DEFINE_JOB_CONSTANTS();
QP_DEFINE_WK(gl32)
QP_DEFINE_WK(gl32v7)
QP_DEFINE_WK(gl32v10)
QP_DEFINE_WK(qp6)

struct Fast86 {
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::TEST;
  static constexpr bool UNROLLED = true;
  static constexpr bool FOLDED = true;
  static constexpr bool EARLY_EXIT = false;
  QP_MODULE_ACCESSORS()
  QP_MODULE_FOLDED_ACCESSORS()
};

QP_DEFINE_KERNELS_COUNTER(Fast86, 256, 3);

}  // namespace fast86
}  // namespace qtcv

#define QTC_ENGINE_NAME fast86
#define QTC_ENGINE_KERNELS qtcv
#define QTC_ENGINE_LIMB_FAMILY 0
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 256
#include "engine/runtime_engine.inc"
