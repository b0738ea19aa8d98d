// Fake module with hb89's single-stream layout and global kernel names (an
// inline namespace keeps them distinct from other modules' symbols while
// `::k_mine` still finds them).
#define FAKE_LIMB 0
#define FAKE_KERNELS_BEGIN inline namespace fake_single_k {
#define FAKE_KERNELS_END }
#define QTC_ENGINE_NAME fake_single
#define QTC_ENGINE_KERNELS
#define QTC_ENGINE_LIMB_FAMILY 0
#define QTC_ENGINE_SINGLE_STREAM 1
#define QTC_ENGINE_THREADS_PER_BLOCK 1024
#include "fake_module.inc"
