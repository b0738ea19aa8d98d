// The fast89 module: counter-family search for compute capability 8.9 with
// every round unrolled and the round constants folded through the linear
// layers, 128-thread blocks, and an early exit that decides most nonces on
// the first hash word before the rest of the last linear layer is computed.
#include "qtc_cuda.h"
#include "qp_module.cuh"

namespace qtcv {
inline namespace fast89 {

QP_DEFINE_ROUND_CONSTANTS();
QP_DEFINE_FOLDED_CONSTANTS();
QP_DEFINE_JOB_CONSTANTS();
QP_DEFINE_WK(gl32)
QP_DEFINE_WK(gl32v7)
QP_DEFINE_WK(gl32v10)
QP_DEFINE_WK(qp6)

struct Fast89 {
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::TEST;
  static constexpr bool UNROLLED = true;
  static constexpr bool FOLDED = true;
  static constexpr bool EARLY_EXIT = true;
  QP_MODULE_ACCESSORS()
  QP_MODULE_FOLDED_ACCESSORS()
};

QP_DEFINE_KERNELS_COUNTER(Fast89, 128, 7);

}  // namespace fast89
}  // namespace qtcv

#define QTC_ENGINE_NAME fast89
#define QTC_ENGINE_KERNELS qtcv
#define QTC_ENGINE_LIMB_FAMILY 0
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 128
#include "engine/runtime_engine.inc"
