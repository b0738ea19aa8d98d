// Fake module of the limb family: its search kernel takes qtc_sp by value.
// The kernel namespace is qualified, as fast89's and its siblings' are.
#define FAKE_LIMB 1
#define FAKE_KERNELS_BEGIN namespace fake { namespace limb_k {
#define FAKE_KERNELS_END } }
#define QTC_ENGINE_NAME fake_limb
#define QTC_ENGINE_KERNELS fake::limb_k
#define QTC_ENGINE_LIMB_FAMILY 1
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 256
#include "fake_module.inc"
