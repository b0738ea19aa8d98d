// Host engine of one runtime GPU module (energy, compact, hb89, fast89,
// fast120, fast86), written once as a template over the module and
// instantiated by each module's .cu for its table qtc_engine_ops_<name>.
//
// The module type (`Module` of qp_module_kernels.inc) is the module's policy
// with the kernels and symbols the engine uses:
//   search, check            k_mine<false> and k_mine<true>; the limb family
//                            (FAMILY) passes qtc_sp by value as the last
//                            argument, the counter family has none
//   hash_full, midstate, midstate_mm   the other kernels
//   target, job_state        the constant symbols c_tgt (64 bytes) and c_mm
//                            (12 x uint64_t)
//   STREAMS                  SINGLE_STREAM: hb89's layout (one stream for
//                            everything, no timing events, blocking-sync
//                            completion events whatever RIZEZIREV_CPU_SPIN says)
//   engine_threads_per_block the block size the engine reports
//
// Each module's operations are static members of its own instantiation, so
// the six engines, which share every operation name, coexist in one program;
// callers reach them only through the table. Every runtime failure becomes a
// status and a "<call text>: <runtime text>" message in the context; nothing
// here throws, allocates on the launch path, or waits in a launch.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "module_policy.h"
#include "qtc_cpu_spin.h"
#include "qtc_cuda.h"
#include "qtc_engine.h"
#include "qtc_records.h"

namespace aza::engines {

inline constexpr uint32_t DEFAULT_CAP = 256;
inline constexpr int ERR_BYTES = 256;
// The verification kernels always run in blocks of 128 threads, whatever
// the search geometry.
inline constexpr uint32_t CHECK_BLOCK = 128;

// The context of the two-stream engines, fields in the order the rest of
// the program documents.
struct TwoStreamContext {
  int device;
  cudaStream_t stream;
  cudaStream_t streams[2];
  uint64_t* d_mid;
  uint64_t* d_mm;
  uint8_t* d_hdr_nhi;
  uint8_t* d_base;
  uint32_t* d_count[2];
  uint64_t* d_cands[2];
  uint64_t launched[2];
  uint32_t* h_count[2];
  uint64_t* h_cands[2];
  cudaEvent_t ev_done[2];
  cudaEvent_t ev_k0[2];
  cudaEvent_t ev_k1[2];
  double busy_ms;
  int64_t t0;  // steady-clock nanoseconds
  int pending[2];
  uint32_t cap;
  uint8_t* d_scratch;
  uint64_t scratch_bytes;
  uint8_t* d_scratch2;
  uint64_t scratch2_bytes;
  char err[ERR_BYTES];
};

// hb89's context: no second stream and no timing.
struct SingleStreamContext {
  int device;
  cudaStream_t stream;
  uint64_t* d_mid;
  uint64_t* d_mm;
  uint8_t* d_hdr_nhi;
  uint8_t* d_base;
  uint32_t* d_count[2];
  uint64_t* d_cands[2];
  uint32_t* h_count[2];
  uint64_t* h_cands[2];
  uint64_t launched[2];
  cudaEvent_t ev_done[2];
  int pending[2];
  uint32_t cap;
  uint8_t* d_scratch;
  uint64_t scratch_bytes;
  uint8_t* d_scratch2;
  uint64_t scratch2_bytes;
  char err[ERR_BYTES];
};

inline int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Presence alone counts: --cpu-spin sets the variable, possibly empty.
inline bool cpu_spin_requested() { return std::getenv(QTC_CPU_SPIN_VARIABLE) != nullptr; }

// The launch check reads the thread's last error, which is shared with
// every other runtime call the thread made; drop whatever an earlier,
// already reported failure left there so the check sees this launch alone.
inline void forget_stale_error() { cudaGetLastError(); }

inline dim3 check_grid(uint32_t n) { return dim3((n + (CHECK_BLOCK - 1)) >> 7); }

// Ends an operation on a failed runtime call: the status is the runtime's
// code, the message names the call. The failure has been reported once, by
// this status; it is taken off the thread's last-error state so that a later
// launch check (of this engine or of any other code on the thread) does not
// report it a second time as its own. A sticky error cannot be taken off and
// keeps being reported, as it should.
template <class Context>
int fail(Context* c, cudaError_t rc, const char* call) {
  std::snprintf(c->err, sizeof c->err, "%s: %s", call, cudaGetErrorString(rc));
  cudaGetLastError();
  return static_cast<int>(rc);
}

#define QTC_ENGINE_TRY(call, text) \
  do { \
    const cudaError_t qtc_engine_rc_ = (call); \
    if (qtc_engine_rc_ != cudaSuccess) return fail(c, qtc_engine_rc_, text); \
  } while (0)

template <class Module>
class RuntimeEngine {
  static_assert(dev::ModulePolicy<Module>);
  static constexpr bool LIMB_FAMILY = Module::FAMILY == dev::NonceFamily::LIMB;
  static constexpr bool SINGLE_STREAM = Module::STREAMS == dev::StreamMode::SINGLE_STREAM;
  using Context = std::conditional_t<SINGLE_STREAM, SingleStreamContext, TwoStreamContext>;

 public:
  // The module's operations table; `name` is the kind name it prints.
  static constexpr QtcEngineOps ops(const char* name) {
    return QtcEngineOps{
        name,         &mine_create,  &mine_destroy,
        &last_error,  &set_job,      LIMB_FAMILY ? &get_mid : nullptr,
        &mine_launch, &mine_collect, SINGLE_STREAM ? nullptr : &busy_time,
        &hash_full,   &mine_check,   &threads_per_block,
    };
  }

 private:
  static Context* as_context(qtc_ctx* ctx) { return reinterpret_cast<Context*>(ctx); }
  static const Context* as_context(const qtc_ctx* ctx) { return reinterpret_cast<const Context*>(ctx); }

  // Releases whatever a context holds; used by destroy and by a failed
  // creation (where some handles are still null). Both launch streams are
  // drained before anything is freed: a batch still in flight on the second
  // stream would otherwise write its counter and candidates into freed
  // device and page-locked memory. Statuses are not examined: there is
  // nobody left to tell.
  static void release(Context* c) {
    cudaSetDevice(c->device);
    if (c->stream) cudaStreamSynchronize(c->stream);
    if constexpr (!SINGLE_STREAM) {
      if (c->streams[1]) cudaStreamSynchronize(c->streams[1]);
    }
    if (c->d_mid) cudaFree(c->d_mid);
    if (c->d_mm) cudaFree(c->d_mm);
    if (c->d_hdr_nhi) cudaFree(c->d_hdr_nhi);
    if (c->d_base) cudaFree(c->d_base);
    for (int b = 0; b < 2; ++b) {
      if (c->d_count[b]) cudaFree(c->d_count[b]);
      if (c->d_cands[b]) cudaFree(c->d_cands[b]);
      if (c->h_count[b]) cudaFreeHost(c->h_count[b]);
      if (c->h_cands[b]) cudaFreeHost(c->h_cands[b]);
      if (c->ev_done[b]) cudaEventDestroy(c->ev_done[b]);
      if constexpr (!SINGLE_STREAM) {
        if (c->ev_k0[b]) cudaEventDestroy(c->ev_k0[b]);
        if (c->ev_k1[b]) cudaEventDestroy(c->ev_k1[b]);
      }
    }
    if (c->d_scratch) cudaFree(c->d_scratch);
    if (c->d_scratch2) cudaFree(c->d_scratch2);
    if constexpr (!SINGLE_STREAM) {
      if (c->streams[1]) cudaStreamDestroy(c->streams[1]);
    }
    if (c->stream) cudaStreamDestroy(c->stream);
    cudaGetLastError();  // nothing of the release may surface in a later check
    std::free(c);
  }

  // Result buffer allocations of creation, for one buffer; the caller turns
  // a failure into "alloc buffer %d: %s".
  static cudaError_t alloc_buffer(Context* c, int b) {
    cudaError_t rc;
    if ((rc = cudaMalloc(reinterpret_cast<void**>(&c->d_count[b]), 4)) != cudaSuccess) return rc;
    if ((rc = cudaMalloc(reinterpret_cast<void**>(&c->d_cands[b]), 8ull * c->cap)) != cudaSuccess) return rc;
    if ((rc = cudaHostAlloc(reinterpret_cast<void**>(&c->h_count[b]), 4, 0)) != cudaSuccess) return rc;
    if ((rc = cudaHostAlloc(reinterpret_cast<void**>(&c->h_cands[b]), 8ull * c->cap, 0)) != cudaSuccess) return rc;
    unsigned done_flags = cudaEventBlockingSync | cudaEventDisableTiming;
    if constexpr (!SINGLE_STREAM) {
      if (cpu_spin_requested()) done_flags = cudaEventDisableTiming;
    }
    if ((rc = cudaEventCreateWithFlags(&c->ev_done[b], done_flags)) != cudaSuccess) return rc;
    if constexpr (!SINGLE_STREAM) {
      if ((rc = cudaEventCreateWithFlags(&c->ev_k0[b], cudaEventDefault)) != cudaSuccess) return rc;
      if ((rc = cudaEventCreateWithFlags(&c->ev_k1[b], cudaEventDefault)) != cudaSuccess) return rc;
    }
    return cudaSuccess;
  }

  static qtc_ctx* creation_failed(Context* c, char* msg, int msg_size, const char* fmt, ...)
      __attribute__((format(printf, 4, 5))) {
    if (msg && msg_size > 0) {
      va_list args;
      va_start(args, fmt);
      std::vsnprintf(msg, static_cast<size_t>(msg_size), fmt, args);
      va_end(args);
    }
    release(c);
    return nullptr;
  }

  static qtc_ctx* mine_create(int device, uint32_t cap, char* msg, int msg_size) {
    // calloc gives the zero-filled context the clean-up relies on (null
    // handles are skipped) without running constructors on CUDA handles.
    auto* c = static_cast<Context*>(std::calloc(1, sizeof(Context)));
    if (!c) {
      if (msg && msg_size > 0) std::snprintf(msg, static_cast<size_t>(msg_size), "out of host memory");
      return nullptr;
    }
    c->device = device;
    c->cap = cap == 0 ? DEFAULT_CAP : cap;

    cudaError_t rc = cudaSetDevice(device);
    if (rc != cudaSuccess)
      return creation_failed(c, msg, msg_size, "cudaSetDevice(%d): %s", device, cudaGetErrorString(rc));

    if constexpr (!SINGLE_STREAM) {
      // Sleep rather than spin while waiting for the GPU, unless the user
      // asked for spinning. A device already initialised with other flags
      // refuses; that is harmless, and the refusal must not surface in the
      // next operation's cudaGetLastError check.
      if (!cpu_spin_requested() && cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync) != cudaSuccess)
        cudaGetLastError();
    }

    if ((rc = cudaStreamCreateWithFlags(&c->stream, cudaStreamNonBlocking)) != cudaSuccess)
      return creation_failed(c, msg, msg_size, "cudaStreamCreate: %s", cudaGetErrorString(rc));
    if constexpr (!SINGLE_STREAM) {
      c->streams[0] = c->stream;
      if ((rc = cudaStreamCreateWithFlags(&c->streams[1], cudaStreamNonBlocking)) != cudaSuccess)
        return creation_failed(c, msg, msg_size, "cudaStreamCreate(1): %s", cudaGetErrorString(rc));
    }

    if ((rc = cudaMalloc(reinterpret_cast<void**>(&c->d_mid), 96)) != cudaSuccess ||
        (rc = cudaMalloc(reinterpret_cast<void**>(&c->d_mm), 96)) != cudaSuccess ||
        (rc = cudaMalloc(reinterpret_cast<void**>(&c->d_hdr_nhi), 64)) != cudaSuccess ||
        (rc = cudaMalloc(reinterpret_cast<void**>(&c->d_base), 32)) != cudaSuccess)
      return creation_failed(c, msg, msg_size, "cudaMalloc: %s", cudaGetErrorString(rc));

    for (int b = 0; b < 2; ++b) {
      if ((rc = alloc_buffer(c, b)) != cudaSuccess)
        return creation_failed(c, msg, msg_size, "alloc buffer %d: %s", b, cudaGetErrorString(rc));
    }
    return reinterpret_cast<qtc_ctx*>(c);
  }

  static void mine_destroy(qtc_ctx* ctx) {
    if (ctx) release(as_context(ctx));
  }

  static const char* last_error(const qtc_ctx* ctx) { return ctx ? as_context(ctx)->err : "null ctx"; }

  static int set_job(qtc_ctx* ctx, const uint8_t mining_hash[32], const uint8_t nonce_hi[32], const uint8_t base32[32],
                     const uint8_t tgt64[64]) {
    if (!ctx) return -1;
    Context* c = as_context(ctx);
    QTC_ENGINE_TRY(cudaSetDevice(c->device), "cudaSetDevice(c->device)");
    if constexpr (!SINGLE_STREAM) {
      // No batch still in flight may read the buffers and constants about
      // to change. (hb89's single stream orders the new job behind them.)
      QTC_ENGINE_TRY(cudaStreamSynchronize(c->streams[0]), "cudaStreamSynchronize(c->streams[0])");
      QTC_ENGINE_TRY(cudaStreamSynchronize(c->streams[1]), "cudaStreamSynchronize(c->streams[1])");
    }
    uint8_t hn[64];
    std::memcpy(hn, mining_hash, 32);
    std::memcpy(hn + 32, nonce_hi, 32);
    QTC_ENGINE_TRY(cudaMemcpyAsync(c->d_hdr_nhi, hn, 64, cudaMemcpyHostToDevice, c->stream),
                   "cudaMemcpyAsync(c->d_hdr_nhi, hn, 64, cudaMemcpyHostToDevice, c->stream)");
    QTC_ENGINE_TRY(cudaMemcpyAsync(c->d_base, base32, 32, cudaMemcpyHostToDevice, c->stream),
                   "cudaMemcpyAsync(c->d_base, base32, 32, cudaMemcpyHostToDevice, c->stream)");
    QTC_ENGINE_TRY(cudaMemcpyToSymbolAsync(Module::target, tgt64, 64, 0, cudaMemcpyHostToDevice, c->stream),
                   "cudaMemcpyToSymbolAsync(c_tgt, tgt64, 64, 0, cudaMemcpyHostToDevice, c->stream)");
    forget_stale_error();
    qtc::launch(Module::midstate, dim3(1), dim3(1), c->stream, static_cast<const uint8_t*>(c->d_hdr_nhi), c->d_mid);
    QTC_ENGINE_TRY(cudaGetLastError(), "cudaGetLastError()");
    qtc::launch(Module::midstate_mm, dim3(1), dim3(1), c->stream, static_cast<const uint64_t*>(c->d_mid),
                static_cast<const uint8_t*>(c->d_base), c->d_mm);
    QTC_ENGINE_TRY(cudaGetLastError(), "cudaGetLastError()");
    QTC_ENGINE_TRY(cudaMemcpyToSymbolAsync(Module::job_state, c->d_mm, 96, 0, cudaMemcpyDeviceToDevice, c->stream),
                   "cudaMemcpyToSymbolAsync(c_mm, c->d_mm, 96, 0, cudaMemcpyDeviceToDevice, c->stream)");
    QTC_ENGINE_TRY(cudaStreamSynchronize(c->stream), "cudaStreamSynchronize(c->stream)");
    return 0;
  }

  static int get_mid(qtc_ctx* ctx, uint64_t out12[12]) {
    if (!ctx) return -1;
    Context* c = as_context(ctx);
    QTC_ENGINE_TRY(cudaSetDevice(c->device), "cudaSetDevice(c->device)");
    QTC_ENGINE_TRY(cudaMemcpy(out12, c->d_mid, 12 * 8, cudaMemcpyDeviceToHost),
                   "cudaMemcpy(out12, c->d_mid, 12 * 8, cudaMemcpyDeviceToHost)");
    return 0;
  }

  // A search kernel with its module's argument list; `sp` is dropped for
  // the counter family, whose kernels take one parameter fewer.
  static void launch_search(typename Module::Search* kernel, dim3 grid, dim3 block, cudaStream_t st,
                            const uint64_t* mid, const uint8_t* base, uint64_t start, uint32_t iters, uint32_t* count,
                            uint64_t* cands, uint32_t cap, uint8_t* out, [[maybe_unused]] const qtc_sp& sp) {
    if constexpr (LIMB_FAMILY) {
      qtc::launch(kernel, grid, block, st, mid, base, start, iters, count, cands, cap, out, sp);
    } else {
      qtc::launch(kernel, grid, block, st, mid, base, start, iters, count, cands, cap, out);
    }
  }

  static int mine_launch(qtc_ctx* ctx, const qtc_sp* sp, uint64_t start, uint32_t blocks, uint32_t threads,
                         uint32_t iters, uint32_t buf) {
    if (!ctx) return -1;
    Context* c = as_context(ctx);
    if (buf > 1) {
      std::snprintf(c->err, sizeof c->err, "qtc_mine_launch: buf %u > 1", buf);
      return -1;
    }
    static constexpr qtc_sp NO_SP{};
    if constexpr (LIMB_FAMILY) {
      // The limb-family kernel cannot start without its first-round record.
      if (!sp) {
        std::snprintf(c->err, sizeof c->err, "qtc_mine_launch: missing qtc_sp");
        return -1;
      }
    }
    const qtc_sp& record = LIMB_FAMILY ? *sp : NO_SP;
    QTC_ENGINE_TRY(cudaSetDevice(c->device), "cudaSetDevice(c->device)");

    if constexpr (SINGLE_STREAM) {
      QTC_ENGINE_TRY(cudaMemsetAsync(c->d_count[buf], 0, 4, c->stream),
                     "cudaMemsetAsync(c->d_count[buf], 0, 4, c->stream)");
      forget_stale_error();
      launch_search(Module::search, dim3(blocks), dim3(threads), c->stream, c->d_mid, c->d_base, start, iters,
                    c->d_count[buf], c->d_cands[buf], c->cap, nullptr, record);
      QTC_ENGINE_TRY(cudaGetLastError(), "cudaGetLastError()");
      QTC_ENGINE_TRY(cudaMemcpyAsync(c->h_count[buf], c->d_count[buf], 4, cudaMemcpyDeviceToHost, c->stream),
                     "cudaMemcpyAsync(c->h_count[buf], c->d_count[buf], 4, cudaMemcpyDeviceToHost, c->stream)");
      QTC_ENGINE_TRY(
          cudaMemcpyAsync(c->h_cands[buf], c->d_cands[buf], 8ull * c->cap, cudaMemcpyDeviceToHost, c->stream),
          "cudaMemcpyAsync(c->h_cands[buf], c->d_cands[buf], 8ull * c->cap, cudaMemcpyDeviceToHost, c->stream)");
      QTC_ENGINE_TRY(cudaEventRecord(c->ev_done[buf], c->stream), "cudaEventRecord(c->ev_done[buf], c->stream)");
      c->launched[buf] = static_cast<uint64_t>(blocks) * iters * threads;
    } else {
      cudaStream_t st = c->streams[buf];
      QTC_ENGINE_TRY(cudaMemsetAsync(c->d_count[buf], 0, 4, st), "cudaMemsetAsync(c->d_count[buf], 0, 4, st)");
      // The wall-time window opens at the first launch, and again only
      // while nothing has been measured or is in flight.
      if (c->busy_ms == 0.0 && !c->pending[0] && !c->pending[1]) c->t0 = steady_now_ns();
      QTC_ENGINE_TRY(cudaEventRecord(c->ev_k0[buf], st), "cudaEventRecord(c->ev_k0[buf], st)");
      forget_stale_error();
      launch_search(Module::search, dim3(blocks), dim3(threads), st, c->d_mid, c->d_base, start, iters, c->d_count[buf],
                    c->d_cands[buf], c->cap, nullptr, record);
      QTC_ENGINE_TRY(cudaGetLastError(), "cudaGetLastError()");
      QTC_ENGINE_TRY(cudaEventRecord(c->ev_k1[buf], st), "cudaEventRecord(c->ev_k1[buf], st)");
      QTC_ENGINE_TRY(cudaMemcpyAsync(c->h_count[buf], c->d_count[buf], 4, cudaMemcpyDeviceToHost, st),
                     "cudaMemcpyAsync(c->h_count[buf], c->d_count[buf], 4, cudaMemcpyDeviceToHost, st)");
      c->launched[buf] = static_cast<uint64_t>(blocks) * iters * threads;
      // The whole array comes back whatever the count: one fixed-size copy
      // instead of a wait for the count before a second copy.
      QTC_ENGINE_TRY(cudaMemcpyAsync(c->h_cands[buf], c->d_cands[buf], 8ull * c->cap, cudaMemcpyDeviceToHost, st),
                     "cudaMemcpyAsync(c->h_cands[buf], c->d_cands[buf], 8ull * c->cap, cudaMemcpyDeviceToHost, st)");
      QTC_ENGINE_TRY(cudaEventRecord(c->ev_done[buf], st), "cudaEventRecord(c->ev_done[buf], st)");
    }
    c->pending[buf] = 1;
    return 0;
  }

  static int mine_collect(qtc_ctx* ctx, uint32_t buf, uint64_t* cands, uint32_t* count, uint64_t* nonces) {
    if (!ctx) return -1;
    Context* c = as_context(ctx);
    if (buf > 1) {
      std::snprintf(c->err, sizeof c->err, "qtc_mine_collect: buf %u > 1", buf);
      return -1;
    }
    QTC_ENGINE_TRY(cudaSetDevice(c->device), "cudaSetDevice(c->device)");
    if (!c->pending[buf]) {
      if (count) *count = 0;
      if (nonces) *nonces = 0;
      return 0;
    }
    QTC_ENGINE_TRY(cudaEventSynchronize(c->ev_done[buf]), "cudaEventSynchronize(c->ev_done[buf])");
    c->pending[buf] = 0;
    if constexpr (!SINGLE_STREAM) {
      float ms = 0.0f;
      if (cudaEventElapsedTime(&ms, c->ev_k0[buf], c->ev_k1[buf]) == cudaSuccess)
        c->busy_ms += ms;
      else
        cudaGetLastError();  // a lost timing must not fail the next operation's check
    }
    const uint32_t raw = *c->h_count[buf];
    const uint32_t stored = raw < c->cap ? raw : c->cap;
    if (cands && stored) std::memcpy(cands, c->h_cands[buf], 8ull * stored);
    if (count) *count = raw;
    if (nonces) *nonces = c->launched[buf];
    return 0;
  }

  static void busy_time(const qtc_ctx* ctx, double* busy_ms, double* wall_ms) {
    [[maybe_unused]] const Context* c = ctx ? as_context(ctx) : nullptr;
    if constexpr (!SINGLE_STREAM) {
      const double busy = c ? c->busy_ms : 0.0;
      if (busy_ms) *busy_ms = busy;
      if (wall_ms) *wall_ms = busy > 0.0 ? static_cast<double>(steady_now_ns() - c->t0) / 1e6 : 0.0;
    }
  }

  // Scratch buffers only grow: a request that fits reuses them unchanged, a
  // larger one replaces them with exactly the new need.
  static int grow_scratch(Context* c, uint8_t** p, uint64_t* bytes, uint64_t need) {
    if (*bytes >= need) return 0;
    if (*p) cudaFree(*p);
    *p = nullptr;
    *bytes = 0;
    const cudaError_t rc = cudaMalloc(reinterpret_cast<void**>(p), need);
    if (rc != cudaSuccess) {
      *p = nullptr;
      fail(c, rc, "cudaMalloc((void**)p, need)");
      return -1;
    }
    *bytes = need;
    return 0;
  }

  static int hash_full(qtc_ctx* ctx, const uint8_t* in96, uint8_t* out64, uint32_t n) {
    if (!ctx) return -1;
    if (n == 0) return 0;
    Context* c = as_context(ctx);
    QTC_ENGINE_TRY(cudaSetDevice(c->device), "cudaSetDevice(c->device)");
    if (grow_scratch(c, &c->d_scratch, &c->scratch_bytes, 96ull * n)) return -1;
    if (grow_scratch(c, &c->d_scratch2, &c->scratch2_bytes, 64ull * n)) return -1;
    QTC_ENGINE_TRY(cudaMemcpyAsync(c->d_scratch, in96, 96ull * n, cudaMemcpyHostToDevice, c->stream),
                   "cudaMemcpyAsync(c->d_scratch, in96, 96ull * n, cudaMemcpyHostToDevice, c->stream)");
    forget_stale_error();
    qtc::launch(Module::hash_full, check_grid(n), dim3(CHECK_BLOCK), c->stream,
                static_cast<const uint8_t*>(c->d_scratch), c->d_scratch2, static_cast<int>(n));
    QTC_ENGINE_TRY(cudaGetLastError(), "cudaGetLastError()");
    QTC_ENGINE_TRY(cudaMemcpyAsync(out64, c->d_scratch2, 64ull * n, cudaMemcpyDeviceToHost, c->stream),
                   "cudaMemcpyAsync(out64, c->d_scratch2, 64ull * n, cudaMemcpyDeviceToHost, c->stream)");
    QTC_ENGINE_TRY(cudaStreamSynchronize(c->stream), "cudaStreamSynchronize(c->stream)");
    return 0;
  }

  static int mine_check(qtc_ctx* ctx, const uint8_t* nlo32, uint8_t* h1_32, uint32_t n) {
    if (!ctx) return -1;
    if (n == 0) return 0;
    Context* c = as_context(ctx);
    QTC_ENGINE_TRY(cudaSetDevice(c->device), "cudaSetDevice(c->device)");
    if (grow_scratch(c, &c->d_scratch, &c->scratch_bytes, 32ull * n)) return -1;
    if (grow_scratch(c, &c->d_scratch2, &c->scratch2_bytes, 32ull * n)) return -1;
    QTC_ENGINE_TRY(cudaMemcpyAsync(c->d_scratch, nlo32, 32ull * n, cudaMemcpyHostToDevice, c->stream),
                   "cudaMemcpyAsync(c->d_scratch, nlo32, 32ull * n, cudaMemcpyHostToDevice, c->stream)");
    QTC_ENGINE_TRY(cudaMemsetAsync(c->d_count[0], 0, 4, c->stream), "cudaMemsetAsync(c->d_count[0], 0, 4, c->stream)");
    static constexpr qtc_sp ZERO_SP{};
    forget_stale_error();
    launch_search(Module::check, check_grid(n), dim3(CHECK_BLOCK), c->stream, c->d_mid, c->d_scratch, 0, n,
                  c->d_count[0], c->d_cands[0], c->cap, c->d_scratch2, ZERO_SP);
    QTC_ENGINE_TRY(cudaGetLastError(), "cudaGetLastError()");
    QTC_ENGINE_TRY(cudaMemcpyAsync(h1_32, c->d_scratch2, 32ull * n, cudaMemcpyDeviceToHost, c->stream),
                   "cudaMemcpyAsync(h1_32, c->d_scratch2, 32ull * n, cudaMemcpyDeviceToHost, c->stream)");
    QTC_ENGINE_TRY(cudaStreamSynchronize(c->stream), "cudaStreamSynchronize(c->stream)");
    return 0;
  }

  static int threads_per_block() { return dev::engine_threads_per_block<Module>(); }
};

#undef QTC_ENGINE_TRY

}  // namespace aza::engines
