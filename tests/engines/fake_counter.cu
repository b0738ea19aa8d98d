// Fake module of the counter family with the two-stream engine layout.
#define FAKE_LIMB 0
#define FAKE_KERNELS_BEGIN namespace fake_counter_k {
#define FAKE_KERNELS_END }
#define QTC_ENGINE_NAME fake_counter
#define QTC_ENGINE_KERNELS fake_counter_k
#define QTC_ENGINE_LIMB_FAMILY 0
#define QTC_ENGINE_SINGLE_STREAM 0
#define QTC_ENGINE_THREADS_PER_BLOCK 256
#include "fake_module.inc"
