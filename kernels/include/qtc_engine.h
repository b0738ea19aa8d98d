/* The plain-function face of the runtime GPU engines (one per module that
 * kernels/CMakeLists.txt declares) and the device queries of the engine layer.
 *
 * Every engine has the same operations under the same names, each bound to
 * its own GPU module: it launches only that module's kernels and writes only
 * that module's constant symbols. So that all of them live in one program,
 * each module publishes its operations as one table of function pointers,
 * `qtc_engine_ops_<name>`; the caller picks the table of the kind it wants.
 *
 * Nothing here names a CUDA type: src/ includes this header and is compiled
 * once for both backends. A context is opaque; only its engine knows its
 * layout (the hb89 one differs from the others).
 *
 * Status convention of every operation returning int: 0 is success; any
 * other value is the CUDA runtime code of the call that failed, with the
 * context's last error holding "<call text>: <runtime text>"; -1 is the
 * engine's own refusal (buffer index above 1, missing record) or a failed
 * scratch allocation. A successful operation leaves the last error as it was.
 */
#ifndef QTC_ENGINE_H
#define QTC_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One engine context per GPU and kind; created by `mine_create`, released
 * only by `mine_destroy` of the same table. */
struct qtc_ctx;

/* First-round record of a limb-family launch (112 bytes), defined in
 * qtc_records.h. The counter family never reads it. */
struct qtc_sp;

typedef struct QtcEngineOps {
  /* Kind name as the program prints it: "energy", "compact", ... */
  const char* name;

  /* Context on `device` with `cap` candidate slots per result buffer (0
     * means 256), or null with the reason written into msg (cut to
     * msg_size, always NUL-terminated when msg_size > 0). Nothing stays
     * allocated after a failed creation. */
  struct qtc_ctx* (*mine_create)(int device, uint32_t cap, char* msg, int msg_size);

  /* Waits for the context's streams and frees everything; null is ignored. */
  void (*mine_destroy)(struct qtc_ctx* ctx);

  /* Text of the last failure ("" until one happens); "null ctx" for null. */
  const char* (*last_error)(const struct qtc_ctx* ctx);

  /* Uploads a job and derives its per-job state on the GPU; returns once
     * that state is complete. Batches still pending stay pending and are
     * collected normally (they ran under the previous job). */
  int (*set_job)(struct qtc_ctx* ctx, const uint8_t mining_hash[32], const uint8_t nonce_hi[32],
                 const uint8_t base32[32], const uint8_t tgt64[64]);

  /* Copies the job's midstate (12 lanes). Limb family only: null in the
     * tables of the counter family. */
  int (*get_mid)(struct qtc_ctx* ctx, uint64_t out12[12]);

  /* Queues one search batch of blocks x threads x iters indices from
     * `start` on result buffer `buf` (0 or 1) without waiting. `sp` is the
     * launch's first-round record for energy and compact (required there)
     * and is ignored (may be null) by the counter family. */
  int (*mine_launch)(struct qtc_ctx* ctx, const struct qtc_sp* sp, uint64_t start, uint32_t blocks, uint32_t threads,
                     uint32_t iters, uint32_t buf);

  /* Waits for buffer `buf`'s batch and copies its first min(count, cap)
     * candidate indices into `cands` (room for cap entries). `count` is the
     * kernel's raw counter (may exceed cap), `nonces` the indices the batch
     * covered. An idle buffer gives 0 and 0 at once. */
  int (*mine_collect)(struct qtc_ctx* ctx, uint32_t buf, uint64_t* cands, uint32_t* count, uint64_t* nonces);

  /* Sum of collected kernel times and the wall time since the first launch,
     * both in ms (both 0 before the first collection). Null for hb89. */
  void (*busy_time)(const struct qtc_ctx* ctx, double* busy_ms, double* wall_ms);

  /* Verification paths of the self-test; synchronous. hash_full: n inputs of
     * 96 bytes -> n hashes of 64 bytes. mine_check: n nonce_lo values of 32
     * bytes -> the first 32 bytes of the hash of mining_hash | nonce_hi |
     * nonce_lo for the job last set. n = 0 succeeds without touching the
     * device. */
  int (*hash_full)(struct qtc_ctx* ctx, const uint8_t* in96, uint8_t* out64, uint32_t n);
  int (*mine_check)(struct qtc_ctx* ctx, const uint8_t* nlo32, uint8_t* h1_32, uint32_t n);

  /* The block size the module's search kernel was compiled for at most. */
  int (*threads_per_block)(void);
} QtcEngineOps;

/* The table of every runtime module, `extern const QtcEngineOps
 * qtc_engine_ops_<name>;`, written by the build from the modules kernels/
 * declares (qtc_add_module ... ENGINE). */
#include "qtc_engine_ops_list.h"

/* Device queries, one set for the program. Each makes one runtime call and
 * returns its status; none keeps state or writes a context's error text. */

/* cudaGetDeviceCount. */
int qtc_device_count(int* count);

/* cudaGetDeviceProperties, then "%s (%d SM, cc %d.%d)" (name, multiprocessor
 * count, compute capability) cut to buf_size with a terminating zero. On
 * failure the buffer is left untouched. */
int qtc_device_name(int device, char* buf, int buf_size);

/* The runtime's text for a status code (cudaGetErrorString). */
const char* qtc_error_string(int code);

/* cudaDeviceGetAttribute(cudaDevAttrMultiProcessorCount). */
int qtc_sm_count(int device, int* count);

/* cudaDeviceGetPCIBusId into buf (len bytes). */
int qtc_pci_bus_id(int device, char* buf, int len);

#ifdef __cplusplus
}
#endif

#endif /* QTC_ENGINE_H */
