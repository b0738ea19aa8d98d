// A move-only callable with room for a kernel's arguments inline.
//
// Every operation queued on a simulated stream is one Task. Launches carry
// their argument pack by value (as the GPU takes kernel arguments when the
// launch is queued); keeping it inline means queuing a launch does not touch
// the heap for any argument list this program passes.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace qtc_sim {

class Task {
 public:
  static constexpr std::size_t INLINE_BYTES = 384;

  Task() = default;

  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
  Task(F&& f) {  // NOLINT: implicit on purpose, like std::function
    using Fn = std::decay_t<F>;
    if constexpr (sizeof(Fn) <= INLINE_BYTES && alignof(Fn) <= alignof(std::max_align_t)) {
      target_ = ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(f));
      inline_ = true;
    } else {
      target_ = new Fn(std::forward<F>(f));
      inline_ = false;
    }
    ops_ = &ops_for<Fn>;
  }

  Task(Task&& other) noexcept { take(std::move(other)); }
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      take(std::move(other));
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  explicit operator bool() const { return ops_ != nullptr; }
  void operator()() { ops_->call(target_); }

 private:
  struct Ops {
    void (*call)(void*);
    void (*destroy_inline)(void*);
    void (*destroy_heap)(void*);
    void* (*move_inline)(void* from, void* to);
  };
  template <class Fn>
  static constexpr Ops ops_for{
      [](void* p) { (*static_cast<Fn*>(p))(); },
      [](void* p) { static_cast<Fn*>(p)->~Fn(); },
      [](void* p) { delete static_cast<Fn*>(p); },
      [](void* from, void* to) -> void* {
        Fn* moved = ::new (to) Fn(std::move(*static_cast<Fn*>(from)));
        static_cast<Fn*>(from)->~Fn();
        return moved;
      },
  };

  void take(Task&& other) {
    ops_ = other.ops_;
    inline_ = other.inline_;
    if (!ops_) return;
    target_ = inline_ ? ops_->move_inline(other.target_, storage_) : other.target_;
    other.ops_ = nullptr;
    other.target_ = nullptr;
  }
  void reset() {
    if (!ops_) return;
    if (inline_) {
      ops_->destroy_inline(target_);
    } else {
      ops_->destroy_heap(target_);
    }
    ops_ = nullptr;
    target_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[INLINE_BYTES];
  void* target_ = nullptr;
  const Ops* ops_ = nullptr;
  bool inline_ = false;
};

}  // namespace qtc_sim
