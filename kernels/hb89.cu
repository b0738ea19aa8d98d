// The hb89 module: counter-family search with round loops for compute
// capability 8.9, large blocks (1024 threads), and a host engine on a single
// stream. Its names live at global scope (see device/qp_module.cuh for the
// inline namespace that keeps them apart from the other modules').
#include "qtc_cuda.h"
#include "qp_module.cuh"

inline namespace hb89 {

QP_DEFINE_ROUND_CONSTANTS();
QP_DEFINE_JOB_CONSTANTS();
QP_DEFINE_WK(gl32)
QP_DEFINE_WK(gl32v7)
QP_DEFINE_WK(qp6)

struct Hb89 {
  static constexpr aza::dev::Canon CANON = aza::dev::Canon::TEST;
  static constexpr bool UNROLLED = false;
  static constexpr bool FOLDED = false;
  static constexpr bool EARLY_EXIT = false;
  QP_MODULE_ACCESSORS()
};

QP_DEFINE_KERNELS_COUNTER(Hb89, 1024, 1);

}  // namespace hb89

#define QTC_ENGINE_NAME hb89
#define QTC_ENGINE_KERNELS
#define QTC_ENGINE_LIMB_FAMILY 0
#define QTC_ENGINE_SINGLE_STREAM 1
#define QTC_ENGINE_THREADS_PER_BLOCK 1024
#include "engine/runtime_engine.inc"
