// Streams and events.
//
// Each stream is an in-order queue with its own worker thread, so operations
// of one stream run in order and different streams proceed independently, as
// on the GPU. Events are completed by their stream's worker when it reaches
// the record; their time stamps come from the host's steady clock.
#include <atomic>
#include <chrono>
#include <thread>

#include "qtc_sim_runtime.h"
#include "sim_platform.h"

using qtc_sim::Platform;
using qtc_sim::SimDevice;

CUstream_st::CUstream_st(SimDevice* dev, unsigned stream_flags, bool null_stream)
    : device(dev), flags(stream_flags), is_null(null_stream) {
  worker = std::thread([this] { run(); });
}

CUstream_st::~CUstream_st() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  work_ready.notify_all();
  worker.join();
}

uint64_t CUstream_st::push(qtc_sim::Task task) {
  uint64_t ticket;
  {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(task));
    ticket = ++pushed;
  }
  work_ready.notify_one();
  return ticket;
}

void CUstream_st::push_record(CUevent_st* event, uint64_t generation) {
  {
    std::lock_guard lock(mutex);
    queue.emplace_back();  // an empty step: the record has no work of its own
    records.push_back(Record{++pushed, event, generation});
  }
  work_ready.notify_one();
}

uint64_t CUstream_st::submitted() {
  std::lock_guard lock(mutex);
  return pushed;
}

void CUstream_st::wait_for(uint64_t ticket, bool blocking, bool counted) {
  if (counted) Platform::get().count_wait(blocking);
  if (blocking) {
    std::unique_lock lock(mutex);
    work_done.wait(lock, [&] { return completed.load(std::memory_order_acquire) >= ticket; });
    return;
  }
  while (completed.load(std::memory_order_acquire) < ticket) std::this_thread::yield();
}

void CUstream_st::run() {
  qtc_sim::executing_ordinal() = device->ordinal;
  qtc_sim::current_ordinal() = device->ordinal;
  while (true) {
    qtc_sim::Task task;
    {
      std::unique_lock lock(mutex);
      work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue.front());
      queue.pop_front();
    }
    // After a sticky error the device executes nothing more; the steps still
    // complete so that waiting threads wake and see the error.
    if (task && device->sticky.load(std::memory_order_relaxed) == 0) task();
    task = qtc_sim::Task();
    const auto now = qtc_sim::Clock::now();
    {
      std::lock_guard lock(mutex);
      const uint64_t done = completed.load(std::memory_order_relaxed) + 1;
      // Events recorded at this step complete before the stream's counter
      // moves, so no observer sees the stream done but the event pending.
      while (!records.empty() && records.front().ticket <= done) {
        const Record r = records.front();
        records.pop_front();
        // Notified under the event's lock: a waiter may destroy the event
        // as soon as it sees it complete.
        std::lock_guard event_lock(r.event->mutex);
        r.event->stamp = now;
        if (r.event->completed.load() < r.generation) r.event->completed.store(r.generation);
        r.event->done.notify_all();
      }
      completed.store(done, std::memory_order_release);
    }
    work_done.notify_all();
  }
}

namespace {

cudaError_t create_stream(cudaStream_t* stream, unsigned flags, const char* api) {
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call(api, &device)) return qtc_sim::finish(e, device);
  if (!stream || (flags & ~cudaStreamNonBlocking) != 0) {
    return qtc_sim::finish(cudaErrorInvalidValue, device);
  }
  auto* s = new CUstream_st(device, flags, false);
  Platform::get().add_stream(s);
  *stream = s;
  return cudaSuccess;
}

bool valid_event(cudaEvent_t event) { return event && Platform::get().has_event(event); }

// Streams whose worker is parked on another stream's event right now.
std::atomic<size_t> held_streams{0};

}  // namespace

size_t qtc_sim::streams_held_by_events() { return held_streams.load(); }

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  return create_stream(stream, cudaStreamDefault, "cudaStreamCreate");
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  return create_stream(stream, flags, "cudaStreamCreateWithFlags");
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (auto e = qtc_sim::begin_call_on("cudaStreamDestroy", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!stream || !Platform::get().remove_stream(stream)) {
    return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
  }
  // Another thread may be waiting on it for a device-wide synchronisation.
  while (stream->pins.load() != 0) std::this_thread::yield();
  // Work already queued still completes, as on the GPU; the destructor drains
  // the queue before the worker leaves.
  delete stream;
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  SimDevice* current = nullptr;
  if (auto e = qtc_sim::begin_call("cudaStreamSynchronize", &current)) return qtc_sim::finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = qtc_sim::resolve_stream(stream, current, &s)) return qtc_sim::finish(e, current);
  s->wait_for(s->submitted(), qtc_sim::blocking_waits(*s->device));
  if (const int sticky = s->device->sticky.load()) {
    return qtc_sim::finish(static_cast<cudaError_t>(sticky), s->device);
  }
  return cudaSuccess;
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
  SimDevice* current = nullptr;
  if (auto e = qtc_sim::begin_call("cudaStreamQuery", &current)) return qtc_sim::finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = qtc_sim::resolve_stream(stream, current, &s)) return qtc_sim::finish(e, current);
  return s->idle() ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  SimDevice* current = nullptr;
  if (auto e = qtc_sim::begin_call("cudaStreamWaitEvent", &current)) return qtc_sim::finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = qtc_sim::resolve_stream(stream, current, &s)) return qtc_sim::finish(e, current);
  if (!valid_event(event)) return qtc_sim::finish(cudaErrorInvalidResourceHandle, current);
  if (flags != 0) return qtc_sim::finish(cudaErrorInvalidValue, current);
  uint64_t target;
  {
    std::lock_guard lock(event->mutex);
    target = event->recorded;
  }
  s->push([event, target] {
    std::unique_lock lock(event->mutex);
    if (event->completed.load() >= target) return;
    held_streams.fetch_add(1);
    event->done.wait(lock, [&] { return event->completed.load() >= target; });
    held_streams.fetch_sub(1);
  });
  return cudaSuccess;
}

namespace {

cudaError_t create_event(cudaEvent_t* event, unsigned int flags, const char* api) {
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call(api, &device)) return qtc_sim::finish(e, device);
  const unsigned known = cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;
  if (!event || (flags & ~known) != 0) return qtc_sim::finish(cudaErrorInvalidValue, device);
  // Interprocess events must not time, as the runtime requires.
  if ((flags & cudaEventInterprocess) && !(flags & cudaEventDisableTiming)) {
    return qtc_sim::finish(cudaErrorInvalidValue, device);
  }
  auto* ev = new CUevent_st(device, flags);
  Platform::get().add_event(ev);
  *event = ev;
  return cudaSuccess;
}

}  // namespace

cudaError_t cudaEventCreate(cudaEvent_t* event) { return create_event(event, 0, "cudaEventCreate"); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  return create_event(event, flags, "cudaEventCreateWithFlags");
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  if (auto e = qtc_sim::begin_call_on("cudaEventDestroy", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!event || !Platform::get().remove_event(event)) {
    return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
  }
  // A record may still be queued: the event stays allocated until every
  // stream that could complete it has drained.
  std::unique_lock lock(event->mutex);
  const uint64_t target = event->recorded;
  event->done.wait(lock, [&] { return event->completed.load() >= target; });
  lock.unlock();
  delete event;
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  SimDevice* current = nullptr;
  if (auto e = qtc_sim::begin_call("cudaEventRecord", &current)) return qtc_sim::finish(e, current);
  if (!valid_event(event)) return qtc_sim::finish(cudaErrorInvalidResourceHandle, current);
  CUstream_st* s = nullptr;
  if (auto e = qtc_sim::resolve_stream(stream, current, &s)) return qtc_sim::finish(e, current);
  if (s->device != event->device) return qtc_sim::finish(cudaErrorInvalidResourceHandle, current);
  uint64_t generation;
  {
    std::lock_guard lock(event->mutex);
    generation = ++event->recorded;
  }
  s->push_record(event, generation);
  return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
  if (auto e = qtc_sim::begin_call_on("cudaEventQuery", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!valid_event(event)) return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
  std::lock_guard lock(event->mutex);
  return event->completed.load() >= event->recorded ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  if (auto e = qtc_sim::begin_call_on("cudaEventSynchronize", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!valid_event(event)) return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
  uint64_t target;
  {
    std::lock_guard lock(event->mutex);
    target = event->recorded;
  }
  // The event's own flag decides how the host waits, as documented.
  const bool blocking = (event->flags & cudaEventBlockingSync) != 0;
  Platform::get().count_wait(blocking);
  if (blocking) {
    std::unique_lock lock(event->mutex);
    event->done.wait(lock, [&] { return event->completed.load() >= target; });
  } else {
    while (event->completed.load() < target) std::this_thread::yield();
  }
  if (const int sticky = event->device->sticky.load()) {
    return qtc_sim::finish(static_cast<cudaError_t>(sticky), event->device);
  }
  return cudaSuccess;
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (auto e = qtc_sim::begin_call_on("cudaEventElapsedTime", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!ms) return qtc_sim::finish(cudaErrorInvalidValue, nullptr);
  if (!valid_event(start) || !valid_event(end)) {
    return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
  }
  if ((start->flags | end->flags) & cudaEventDisableTiming) {
    return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
  }
  qtc_sim::Clock::time_point t0, t1;
  {
    std::lock_guard lock(start->mutex);
    if (start->recorded == 0) return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
    if (start->completed.load() < start->recorded) return cudaErrorNotReady;
    t0 = start->stamp;
  }
  {
    std::lock_guard lock(end->mutex);
    if (end->recorded == 0) return qtc_sim::finish(cudaErrorInvalidResourceHandle, nullptr);
    if (end->completed.load() < end->recorded) return cudaErrorNotReady;
    t1 = end->stamp;
  }
  *ms = std::chrono::duration<float, std::milli>(t1 - t0).count();
  return cudaSuccess;
}
