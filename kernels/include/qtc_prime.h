/* The plain-function face of the prime engine, and the compute-capability
 * query every kind relies on.
 *
 * The prime kind runs its own device image (sm_120 machine code carried in
 * the program's read-only data), loaded at run time through the CUDA driver
 * interface rather than registered with the runtime. It has no job set-up of
 * its own: the caller keeps an energy context on the same device for the job
 * and the midstate, builds a `PrimeParams` record for every launch, and uses
 * this engine only to launch and collect search batches on two result buffers.
 *
 * Nothing here names a CUDA type: src/ includes this header and is compiled
 * once for both backends.
 *
 * Status convention: 0 is success; a failing runtime call returns its CUDA
 * code with the context's last error "<call text>: <runtime text>"; a failing
 * cuLaunchKernel returns the driver's code with "kernel launch failed (code
 * N)"; -1 is the engine's own refusal (a buffer index above 1).
 */
#ifndef QTC_PRIME_H
#define QTC_PRIME_H

#include <stddef.h>
#include <stdint.h>

#include "qtc_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many hit indices come back per batch; the hit counter itself
 * keeps counting past it. */
#define PRIME_MAX_HITS 15

/* Bytes of one hit buffer: the counter word, then PRIME_MAX_HITS slots. */
#define PRIME_HIT_BUFFER_BYTES (4 * (1 + PRIME_MAX_HITS))

/* One prime engine on one device; created by qtc_prime_create, released only
 * by qtc_prime_destroy. */
struct qtc_prime_ctx;

/* The sm_120 device image carried by this program (in the simulated build, an
 * image the simulated driver recognises), and its size in bytes. */
const void* qtc_prime_image(void);
size_t qtc_prime_image_size(void);

/* Context on `device` for `image`, or null with the reason written into msg
 * (cut to msg_size, NUL-terminated when msg_size > 0). The reasons:
 * "cudaSetDevice: ...", "cudaStreamCreate: ...", "alloc buffer: ...",
 * "driver interface unavailable", "kernel module load failed (code N)",
 * "kernel entry not found (code N)". Nothing stays allocated on failure.
 * `image_size` is informative only: the driver reads the image's own header. */
struct qtc_prime_ctx* qtc_prime_create(int device, const void* image, size_t image_size, char* msg, int msg_size);

/* Waits for both streams, frees everything, unloads the module; null is
 * ignored. */
void qtc_prime_destroy(struct qtc_prime_ctx* ctx);

/* Text of the last failure ("" until one happens); "null ctx" for null. */
const char* qtc_prime_last_error(const struct qtc_prime_ctx* ctx);

/* Queues one batch on buffer `buf` (0 or 1) and returns without waiting. The
 * kernel takes its start index and iterations from `params`; `iters` here
 * only sizes the batch that collection reports (blocks x threads x iters). */
int qtc_prime_launch(struct qtc_prime_ctx* ctx, const struct PrimeParams* params, uint32_t blocks, uint32_t threads,
                     uint32_t iters, uint32_t buf);

/* Waits for buffer `buf`'s batch. `hits` must have room for PRIME_MAX_HITS
 * entries; the first min(count, PRIME_MAX_HITS) are set. `count` is the raw
 * hit counter, `nonces` the indices the batch covered. An idle buffer gives
 * 0 and 0 at once. */
int qtc_prime_collect(struct qtc_prime_ctx* ctx, uint32_t buf, uint64_t* hits, uint32_t* count, uint64_t* nonces);

/* Sum of collected kernel times, and wall time since the first launch (even
 * before any collection), both in ms; 0 and 0 before the first launch. */
void qtc_prime_busy_time(const struct qtc_prime_ctx* ctx, double* busy_ms, double* wall_ms);

/* major * 10 + minor of `device` (86, 89, 120, ...). On failure the runtime's
 * status is returned and `result` is left untouched. */
int qtc_compute_capability(int device, int* result);

#ifdef __cplusplus
}

/* C++ callers may use the names every engine shares. */
inline const char* qtc_last_error(const qtc_prime_ctx* ctx) { return qtc_prime_last_error(ctx); }
inline void qtc_busy_time(const qtc_prime_ctx* ctx, double* busy_ms, double* wall_ms) {
  qtc_prime_busy_time(ctx, busy_ms, wall_ms);
}
#endif

#endif /* QTC_PRIME_H */
