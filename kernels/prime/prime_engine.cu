// The prime engine: launches and collects search batches of the prime device
// image on two result buffers, each with its own stream, hit buffer and
// events. The image is loaded through the driver interface; streams, events
// and memory come from the runtime, which shares the device's primary context
// with the driver, so the driver's launches run on the runtime's streams.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "qtc_cpu_spin.h"
#include "qtc_cuda.h"
#include "qtc_driver.h"
#include "qtc_prime.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t HIT_BUFFER_BYTES = PRIME_HIT_BUFFER_BYTES;

}  // namespace

struct qtc_prime_ctx {
  int device;
  cudaStream_t streams[2];
  uint32_t* d_hits[2];
  uint32_t* h_hits[2];
  cudaEvent_t ev_done[2];
  cudaEvent_t ev_k0[2];
  cudaEvent_t ev_k1[2];
  uint64_t launched[2];
  int pending[2];
  double busy_ms;
  SteadyClock::time_point t0;
  int started;
  QtcCuModule module;
  QtcCuFunction function;
  decltype(QtcDriverTable::cuLaunchKernel) launch_fn;
  decltype(QtcDriverTable::cuModuleUnload) unload_fn;
  char err[256];
};

namespace {

void write_message(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void write_message(char* buffer, int size, const char* format, ...) {
  if (buffer == nullptr || size <= 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
}

// Records a failed runtime call in the context and hands its status back.
int runtime_failure(qtc_prime_ctx* ctx, const char* call, cudaError_t status) {
  write_message(ctx->err, sizeof ctx->err, "%s: %s", call, cudaGetErrorString(status));
  return static_cast<int>(status);
}

// Creation steps up to the module load; on failure writes the reason into
// msg and returns false, leaving whatever was made in ctx for destroy.
bool create_runtime_resources(qtc_prime_ctx* ctx, char* msg, int msg_size) {
  cudaError_t status = cudaSetDevice(ctx->device);
  if (status != cudaSuccess) {
    write_message(msg, msg_size, "%s: %s", "cudaSetDevice", cudaGetErrorString(status));
    return false;
  }
  // Presence alone counts. Without it the completion wait sleeps; with it the
  // host polls, trading a core for the wake-up latency.
  const bool spin = std::getenv(QTC_CPU_SPIN_VARIABLE) != nullptr;
  const unsigned done_flags = cudaEventDisableTiming | (spin ? 0u : cudaEventBlockingSync);
  for (int b = 0; b < 2; ++b) {
    status = cudaStreamCreateWithFlags(&ctx->streams[b], cudaStreamNonBlocking);
    if (status != cudaSuccess) {
      ctx->streams[b] = nullptr;
      write_message(msg, msg_size, "%s: %s", "cudaStreamCreate", cudaGetErrorString(status));
      return false;
    }
    void* device_hits = nullptr;
    status = cudaMalloc(&device_hits, HIT_BUFFER_BYTES);
    ctx->d_hits[b] = status == cudaSuccess ? static_cast<uint32_t*>(device_hits) : nullptr;
    if (status == cudaSuccess) {
      void* host_hits = nullptr;
      status = cudaHostAlloc(&host_hits, HIT_BUFFER_BYTES, cudaHostAllocDefault);
      ctx->h_hits[b] = status == cudaSuccess ? static_cast<uint32_t*>(host_hits) : nullptr;
    }
    if (status == cudaSuccess) status = cudaEventCreateWithFlags(&ctx->ev_done[b], done_flags);
    if (status == cudaSuccess) status = cudaEventCreateWithFlags(&ctx->ev_k0[b], cudaEventDefault);
    if (status == cudaSuccess) status = cudaEventCreateWithFlags(&ctx->ev_k1[b], cudaEventDefault);
    if (status != cudaSuccess) {
      write_message(msg, msg_size, "%s: %s", "alloc buffer", cudaGetErrorString(status));
      return false;
    }
  }
  return true;
}

bool load_module(qtc_prime_ctx* ctx, const void* image, char* msg, int msg_size) {
  // Resolved at every creation, so a context only ever holds functions of a
  // driver that was present when it was made.
  const QtcDriverTable* driver = qtc_driver_table();
  if (driver == nullptr) {
    write_message(msg, msg_size, "driver interface unavailable");
    return false;
  }
  ctx->launch_fn = driver->cuLaunchKernel;
  ctx->unload_fn = driver->cuModuleUnload;
  const int loaded = driver->cuModuleLoadData(&ctx->module, image);
  if (loaded != 0) {
    ctx->module = nullptr;
    write_message(msg, msg_size, "kernel module load failed (code %d)", loaded);
    return false;
  }
  const int found = driver->cuModuleGetFunction(&ctx->function, ctx->module, "qtc_search");
  if (found != 0) {
    write_message(msg, msg_size, "kernel entry not found (code %d)", found);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

qtc_prime_ctx* qtc_prime_create(int device, const void* image, size_t /*image_size*/, char* msg, int msg_size) {
  write_message(msg, msg_size, "%s", "");
  auto* ctx = new (std::nothrow) qtc_prime_ctx{};
  if (ctx == nullptr) {
    write_message(msg, msg_size, "%s: %s", "alloc buffer", cudaGetErrorString(cudaErrorMemoryAllocation));
    return nullptr;
  }
  ctx->device = device;
  if (!create_runtime_resources(ctx, msg, msg_size) || !load_module(ctx, image, msg, msg_size)) {
    qtc_prime_destroy(ctx);
    return nullptr;
  }
  return ctx;
}

void qtc_prime_destroy(qtc_prime_ctx* ctx) {
  if (ctx == nullptr) return;
  // Statuses are not examined: destruction also serves the partial contexts
  // of failed creations, where any of these may be missing.
  (void)cudaSetDevice(ctx->device);
  for (int b = 0; b < 2; ++b) {
    if (ctx->streams[b] != nullptr) (void)cudaStreamSynchronize(ctx->streams[b]);
    if (ctx->d_hits[b] != nullptr) (void)cudaFree(ctx->d_hits[b]);
    if (ctx->h_hits[b] != nullptr) (void)cudaFreeHost(ctx->h_hits[b]);
    if (ctx->ev_done[b] != nullptr) (void)cudaEventDestroy(ctx->ev_done[b]);
    if (ctx->ev_k0[b] != nullptr) (void)cudaEventDestroy(ctx->ev_k0[b]);
    if (ctx->ev_k1[b] != nullptr) (void)cudaEventDestroy(ctx->ev_k1[b]);
    if (ctx->streams[b] != nullptr) (void)cudaStreamDestroy(ctx->streams[b]);
  }
  if (ctx->module != nullptr && ctx->unload_fn != nullptr) (void)ctx->unload_fn(ctx->module);
  delete ctx;
}

const char* qtc_prime_last_error(const qtc_prime_ctx* ctx) { return ctx == nullptr ? "null ctx" : ctx->err; }

int qtc_prime_launch(qtc_prime_ctx* ctx, const PrimeParams* params, uint32_t blocks, uint32_t threads, uint32_t iters,
                     uint32_t buf) {
  if (ctx == nullptr) return -1;
  if (buf > 1) {
    write_message(ctx->err, sizeof ctx->err, "qtc_prime_launch: buf %u > 1", buf);
    return -1;
  }
  if (params == nullptr) {
    write_message(ctx->err, sizeof ctx->err, "qtc_prime_launch: no launch record");
    return -1;
  }
  cudaError_t status = cudaSetDevice(ctx->device);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaSetDevice(c->device)", status);
  cudaStream_t st = ctx->streams[buf];
  status = cudaMemsetAsync(ctx->d_hits[buf], 0, 4, st);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaMemsetAsync(c->d_hits[buf], 0, 4, st)", status);
  if (!ctx->started) {
    ctx->t0 = SteadyClock::now();
    ctx->started = 1;
  }
  status = cudaEventRecord(ctx->ev_k0[buf], st);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaEventRecord(c->ev_k0[buf], st)", status);

  // The driver copies the values behind these addresses when it queues the
  // launch, so locals serve and the launch path allocates nothing.
  void* hits_arg = ctx->d_hits[buf];
  PrimeParams params_arg = *params;
  void* args[2] = {&hits_arg, &params_arg};
  const int launched = ctx->launch_fn(ctx->function, blocks, 1, 1, threads, 1, 1, 0, st, args, nullptr);
  if (launched != 0) {
    write_message(ctx->err, sizeof ctx->err, "kernel launch failed (code %d)", launched);
    return launched;
  }

  status = cudaEventRecord(ctx->ev_k1[buf], st);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaEventRecord(c->ev_k1[buf], st)", status);
  status = cudaMemcpyAsync(ctx->h_hits[buf], ctx->d_hits[buf], HIT_BUFFER_BYTES, cudaMemcpyDeviceToHost, st);
  if (status != cudaSuccess) {
    return runtime_failure(
        ctx, "cudaMemcpyAsync(c->h_hits[buf], c->d_hits[buf], 4 * (1 + PRIME_MAX_HITS), cudaMemcpyDeviceToHost, st)",
        status);
  }
  status = cudaEventRecord(ctx->ev_done[buf], st);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaEventRecord(c->ev_done[buf], st)", status);
  ctx->launched[buf] = static_cast<uint64_t>(iters) * threads * blocks;
  ctx->pending[buf] = 1;
  return 0;
}

int qtc_prime_collect(qtc_prime_ctx* ctx, uint32_t buf, uint64_t* hits, uint32_t* count, uint64_t* nonces) {
  if (ctx == nullptr) return -1;
  if (buf > 1) {
    write_message(ctx->err, sizeof ctx->err, "qtc_prime_collect: buf %u > 1", buf);
    return -1;
  }
  if (hits == nullptr || count == nullptr || nonces == nullptr) {
    write_message(ctx->err, sizeof ctx->err, "qtc_prime_collect: missing output");
    return -1;
  }
  cudaError_t status = cudaSetDevice(ctx->device);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaSetDevice(c->device)", status);
  if (!ctx->pending[buf]) {
    *count = 0;
    *nonces = 0;
    return 0;
  }
  status = cudaEventSynchronize(ctx->ev_done[buf]);
  if (status != cudaSuccess) return runtime_failure(ctx, "cudaEventSynchronize(c->ev_done[buf])", status);
  ctx->pending[buf] = 0;

  float kernel_ms = 0.0f;
  if (cudaEventElapsedTime(&kernel_ms, ctx->ev_k0[buf], ctx->ev_k1[buf]) == cudaSuccess) {
    ctx->busy_ms += kernel_ms;
  } else {
    // A missing timing only loses this batch's share of the busy figure; it
    // must not linger as the runtime's last error for an unrelated call.
    (void)cudaGetLastError();
  }

  const uint32_t* buffer = ctx->h_hits[buf];
  const uint32_t raw = buffer[0];
  const uint32_t stored = std::min<uint32_t>(raw, PRIME_MAX_HITS);
  for (uint32_t i = 0; i < stored; ++i) hits[i] = buffer[1 + i];
  *count = raw;
  *nonces = ctx->launched[buf];
  return 0;
}

void qtc_prime_busy_time(const qtc_prime_ctx* ctx, double* busy_ms, double* wall_ms) {
  double busy = 0.0;
  double wall = 0.0;
  if (ctx != nullptr) {
    busy = ctx->busy_ms;
    if (ctx->started) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - ctx->t0);
      wall = static_cast<double>(elapsed.count()) / 1'000'000.0;
    }
  }
  if (busy_ms != nullptr) *busy_ms = busy;
  if (wall_ms != nullptr) *wall_ms = wall;
}

int qtc_compute_capability(int device, int* result) {
  int major = 0;
  int minor = 0;
  cudaError_t status = cudaDeviceGetAttribute(&major, cudaDevAttrComputeCapabilityMajor, device);
  if (status != cudaSuccess) return static_cast<int>(status);
  status = cudaDeviceGetAttribute(&minor, cudaDevAttrComputeCapabilityMinor, device);
  if (status != cudaSuccess) return static_cast<int>(status);
  if (result != nullptr) *result = major * 10 + minor;
  return 0;
}

}  // extern "C"
