// One atomic counter per GPU of the run, indexed by position in the GPU list
// (never by CUDA device number, which may have gaps).
//
// The length is fixed at creation so that workers can update their slot with
// a single atomic operation and the statistics loop can read all slots
// without any lock.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace aza {

class GpuCounterArray {
 public:
  explicit GpuCounterArray(size_t length) : slots_(std::make_unique<std::atomic<uint64_t>[]>(length)), length_(length) {
    for (size_t i = 0; i < length_; ++i) slots_[i].store(0, std::memory_order_relaxed);
  }

  GpuCounterArray(const GpuCounterArray&) = delete;
  GpuCounterArray& operator=(const GpuCounterArray&) = delete;

  [[nodiscard]] size_t size() const { return length_; }

  // Out-of-range slots are ignored (and trip the assertion in debug builds)
  // rather than writing past the array.
  void add(size_t slot, uint64_t amount) {
    assert(slot < length_);
    if (slot < length_) slots_[slot].fetch_add(amount, std::memory_order_relaxed);
  }

  void store(size_t slot, uint64_t value) {
    assert(slot < length_);
    if (slot < length_) slots_[slot].store(value, std::memory_order_relaxed);
  }

  [[nodiscard]] uint64_t load(size_t slot) const {
    assert(slot < length_);
    return slot < length_ ? slots_[slot].load(std::memory_order_relaxed) : 0;
  }

  // Sum over all slots, wrapping modulo 2^64 like the counters themselves.
  [[nodiscard]] uint64_t sum() const {
    uint64_t total = 0;
    for (size_t i = 0; i < length_; ++i) total += slots_[i].load(std::memory_order_relaxed);
    return total;
  }

 private:
  std::unique_ptr<std::atomic<uint64_t>[]> slots_;
  size_t length_;
};

}  // namespace aza
