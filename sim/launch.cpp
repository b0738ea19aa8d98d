// Kernel launches: configuration checks and the shared pool of host threads
// that executes the blocks.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qtc_sim_launch.h"
#include "qtc_sim_module_code.h"
#include "qtc_sim_runtime.h"
#include "sim_platform.h"

namespace qtc_sim {

namespace {

constexpr unsigned MAX_BLOCK_THREADS = 1024;
constexpr unsigned MAX_BLOCK_Z = 64;
constexpr unsigned MAX_GRID_X = 2147483647u;
constexpr unsigned MAX_GRID_YZ = 65535;

// One grid in execution. It lives on the stack of the stream worker that runs
// it; pool threads register themselves in `workers` while they touch it, and
// the owner leaves only when every block is done and no worker is inside.
struct GridJob {
  BlockRunner runner;
  AnyKernel kernel;
  const void* args;
  dim3 grid;
  dim3 block;
  uint64_t total_blocks;
  uint64_t chunk;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> done{0};
  int workers = 0;  // guarded by the pool mutex

  // Claims and runs chunks until none is left; returns the blocks it ran.
  void work() {
    while (true) {
      const uint64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= total_blocks) return;
      const uint64_t end = std::min(first + chunk, total_blocks);
      runner(kernel, args, grid, block, first, end);
      done.fetch_add(end - first, std::memory_order_acq_rel);
    }
  }
};

class WorkerPool {
 public:
  static WorkerPool& get() {
    static WorkerPool* pool = new WorkerPool();  // threads outlive static destruction
    return *pool;
  }

  size_t size() const { return threads_.size(); }

  void run(GridJob& job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(&job);
    }
    work_ready_.notify_all();
    job.work();  // the stream's own thread takes its share
    std::unique_lock lock(mutex_);
    // Nobody may pick the job up any more once it is exhausted.
    auto it = std::find(jobs_.begin(), jobs_.end(), &job);
    if (it != jobs_.end()) jobs_.erase(it);
    job_left_.wait(lock, [&] { return job.workers == 0 && job.done.load() == job.total_blocks; });
  }

 private:
  WorkerPool() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }

  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_ready_.wait(lock, [&] { return !jobs_.empty(); });
      GridJob* job = jobs_.front();
      ++job->workers;
      lock.unlock();
      job->work();
      lock.lock();
      // Exhausted: take it off the list so idle threads stop finding it.
      auto it = std::find(jobs_.begin(), jobs_.end(), job);
      if (it != jobs_.end() && job->next.load() >= job->total_blocks) jobs_.erase(it);
      if (--job->workers == 0) job_left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_left_;
  std::deque<GridJob*> jobs_;
  std::vector<std::thread> threads_;
};

}  // namespace

bool valid_geometry(dim3 grid, dim3 block) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0) return false;
  if (block.x == 0 || block.y == 0 || block.z == 0) return false;
  if (grid.x > MAX_GRID_X || grid.y > MAX_GRID_YZ || grid.z > MAX_GRID_YZ) return false;
  if (block.x > MAX_BLOCK_THREADS || block.y > MAX_BLOCK_THREADS || block.z > MAX_BLOCK_Z) return false;
  return static_cast<uint64_t>(block.x) * block.y * block.z <= MAX_BLOCK_THREADS;
}

Task crash_task(SimDevice* device, int code) {
  return Task([device, code] {
    int none = 0;
    device->sticky.compare_exchange_strong(none, code);
  });
}

void run_grid(BlockRunner runner, AnyKernel kernel, const void* args, dim3 grid, dim3 block) {
  const int ordinal = executing_ordinal();
  bind_symbols_for_launch(ordinal);
  const uint64_t total = static_cast<uint64_t>(grid.x) * grid.y * grid.z;
  const uint64_t threads_per_block = static_cast<uint64_t>(block.x) * block.y * block.z;
  // Small grids run on the stream's thread alone: handing a one-thread
  // set-up kernel to the pool would only add latency.
  if (total == 1 || total * threads_per_block <= 256) {
    runner(kernel, args, grid, block, 0, total);
  } else {
    auto& pool = WorkerPool::get();
    GridJob job{runner, kernel, args, grid, block, total, 1};
    // About four chunks per pool thread balances the load without making the
    // shared counter hot.
    job.chunk = std::max<uint64_t>(1, total / (4 * (pool.size() + 1)));
    pool.run(job);
  }
  release_symbols_after_launch();
}

cudaError_t enqueue_launch(const char* api, const void* kernel_id, dim3 grid, dim3 block, cudaStream_t stream,
                           Task&& task) {
  auto& platform = Platform::get();
  if (platform.init_status() != cudaSuccess) return finish(platform.init_status(), nullptr);
  if (platform.device_count() == 0) return finish(cudaErrorNoDevice, nullptr);
  SimDevice* current = platform.current_device();
  if (!current) return finish(cudaErrorInvalidDevice, nullptr);
  const int fault = platform.take_fault(api);
  if (fault != 0 && !is_sticky(fault)) return finish(static_cast<cudaError_t>(fault), current);
  if (const int sticky = current->sticky.load()) return finish(static_cast<cudaError_t>(sticky), current);
  CUstream_st* s = nullptr;
  if (auto e = resolve_stream(stream, current, &s)) return finish(e, current);
  if (fault != 0) {
    // A kernel that crashes does so on the device, later: the launch is
    // accepted and the error appears at the next synchronising call.
    s->push(crash_task(s->device, fault));
    return cudaSuccess;
  }
  if (!kernel_id) return finish(cudaErrorInvalidDeviceFunction, current);
  if (!code_loads_on(kernel_id, current->spec.major, current->spec.minor)) {
    return finish(cudaErrorNoKernelImageForDevice, current);
  }
  if (!valid_geometry(grid, block)) return finish(cudaErrorInvalidConfiguration, current);
  // Beyond its __launch_bounds__ a kernel cannot be given the registers it
  // was compiled for; the runtime refuses with "too many resources".
  const uint64_t threads = static_cast<uint64_t>(block.x) * block.y * block.z;
  if (threads > static_cast<uint64_t>(kernel_max_threads(kernel_id))) {
    return finish(cudaErrorLaunchOutOfResources, current);
  }
  s->push(std::move(task));
  return cudaSuccess;
}

}  // namespace qtc_sim
