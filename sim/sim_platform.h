// Internal state of the simulated platform: devices, streams, events, the
// per-thread runtime state and the bookkeeping behind every runtime call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qtc_sim_config.h"
#include "qtc_sim_stats.h"
#include "qtc_sim_task.h"
#include "qtc_sim_types.h"

namespace qtc_sim {

using Clock = std::chrono::steady_clock;

struct SimDevice {
  int ordinal = 0;
  DeviceSpec spec;
  std::string name;
  size_t memory_total = 0;
  std::atomic<size_t> memory_used{0};
  std::atomic<unsigned> flags{0};
  // A sticky error poisons the device until cudaDeviceReset, as on the GPU.
  std::atomic<int> sticky{0};
  CUstream_st* null_stream = nullptr;  // created on first use
  std::once_flag null_stream_once;
};

// Waits the way the device's scheduling flags say: sleeping with blocking
// sync, polling otherwise.
bool blocking_waits(const SimDevice& device);

}  // namespace qtc_sim

// An in-order queue of operations run by its own worker thread.
struct CUstream_st {
  CUstream_st(qtc_sim::SimDevice* device, unsigned flags, bool is_null);
  ~CUstream_st();
  CUstream_st(const CUstream_st&) = delete;
  CUstream_st& operator=(const CUstream_st&) = delete;

  // Queues a task; returns its ticket (1-based position in the stream).
  uint64_t push(qtc_sim::Task task);
  // Queues an event record: the event completes, with its time stamp, in
  // the same step as the stream reaches it, so a stream whose last
  // operation is a completed record is itself complete.
  void push_record(CUevent_st* event, uint64_t generation);
  // Waits until every task up to `ticket` has run.
  // `counted` waits show in wait_counts(); the platform's own do not.
  void wait_for(uint64_t ticket, bool blocking, bool counted = true);
  uint64_t submitted();
  bool idle() {
    std::lock_guard lock(mutex);
    return completed.load(std::memory_order_acquire) >= pushed;
  }

  qtc_sim::SimDevice* device;
  const unsigned flags;
  const bool is_null;

  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable work_done;
  std::deque<qtc_sim::Task> queue;
  struct Record {
    uint64_t ticket;
    CUevent_st* event;
    uint64_t generation;
  };
  std::deque<Record> records;
  uint64_t pushed = 0;
  std::atomic<uint64_t> completed{0};
  std::atomic<int> pins{0};
  bool stopping = false;
  std::thread worker;

 private:
  void run();
};

struct CUevent_st {
  CUevent_st(qtc_sim::SimDevice* on_device, unsigned event_flags) : device(on_device), flags(event_flags) {}
  qtc_sim::SimDevice* device;
  const unsigned flags;
  std::mutex mutex;
  std::condition_variable done;
  uint64_t recorded = 0;               // records queued
  std::atomic<uint64_t> completed{0};  // records reached by their stream
  qtc_sim::Clock::time_point stamp{};  // time of the last completed record
};

namespace qtc_sim {

class Platform {
 public:
  static Platform& get();

  // cudaErrorInitializationError when the environment's configuration was
  // malformed (reported once on standard error), success otherwise.
  cudaError_t init_status() const { return init_error_; }
  int device_count() const { return static_cast<int>(devices_.size()); }
  SimDevice* device(int ordinal) {
    return ordinal >= 0 && ordinal < device_count() ? devices_[ordinal].get() : nullptr;
  }
  SimDevice* current_device();
  CUstream_st* null_stream(SimDevice* device);

  void apply(const SimConfig& config);
  SimConfig config();

  // Fault injection: the code configured for this call of `api`, or 0.
  int take_fault(const char* api);

  // Handle registries: an unknown or destroyed handle is CUDA's
  // "invalid resource handle".
  void add_stream(CUstream_st* s);
  bool remove_stream(CUstream_st* s);
  bool has_stream(CUstream_st* s);
  // The device's streams (every device's for null), each pinned so that a
  // concurrent cudaStreamDestroy waits until unpin_streams() releases it.
  std::vector<CUstream_st*> pin_streams_of(SimDevice* device);
  static void unpin_streams(const std::vector<CUstream_st*>& streams);
  void add_event(CUevent_st* e);
  bool remove_event(CUevent_st* e);
  bool has_event(CUevent_st* e);

  // Allocations, device and page-locked.
  struct Allocation {
    size_t size = 0;
    int device = -1;
    bool pinned = false;
  };
  void add_allocation(void* base, Allocation a);
  bool remove_allocation(void* base, bool pinned, Allocation* out);
  // True when [p, p + count) lies inside one live allocation of that kind.
  bool in_allocation(const void* p, size_t count, bool pinned);

  LiveCounts live_counts();
  WaitCounts wait_counts();
  void count_wait(bool blocking);
  void count_module(int delta);

 private:
  Platform();
  void rebuild_devices(const SimConfig& config);

  cudaError_t init_error_ = cudaSuccess;
  std::vector<std::unique_ptr<SimDevice>> devices_;
  std::vector<std::unique_ptr<SimDevice>> retired_devices_;
  std::mutex mutex_;
  SimConfig config_;
  std::vector<uint64_t> fault_calls_;  // per fault: calls seen of its function
  std::atomic<bool> have_faults_{false};
  std::vector<CUstream_st*> streams_;
  std::vector<CUevent_st*> events_;
  std::vector<std::pair<uintptr_t, Allocation>> allocations_;  // sorted by base
  std::atomic<uint64_t> blocking_waits_{0};
  std::atomic<uint64_t> polling_waits_{0};
  std::atomic<int> modules_{0};
};

// Per host thread runtime state.
int& current_ordinal();
cudaError_t& last_error();

// Records a call's result the way the runtime does: any error becomes the
// thread's last error ("not ready" is a state, not an error); a sticky error
// also poisons the device.
cudaError_t finish(cudaError_t result, SimDevice* device);

// Common prologue of a runtime call that works on the current device:
// initialisation, injected fault, sticky state. Success means go on.
cudaError_t begin_call(const char* api, SimDevice** device);
// The same for a call on a given device (or none).
cudaError_t begin_call_on(const char* api, SimDevice* device);

bool is_sticky(int code);

// Resolves a stream argument: null means the current device's null stream.
cudaError_t resolve_stream(cudaStream_t stream, SimDevice* current, CUstream_st** out);

// The device whose stream the calling thread is executing (-1 outside one).
int& executing_ordinal();

// Keeps kernels of different devices from seeing each other's constant
// symbols (see symbols.cpp).
void bind_symbols_for_launch(int ordinal);
void release_symbols_after_launch();
void forget_symbol_images();
void forget_nvml_state();

// A stream step that fails its device with a sticky error, standing for a
// kernel that crashed.
Task crash_task(SimDevice* device, int code);

// Launch checks shared by the runtime and the driver interface.
bool valid_geometry(dim3 grid, dim3 block);
int kernel_max_threads(const void* kernel);

}  // namespace qtc_sim
