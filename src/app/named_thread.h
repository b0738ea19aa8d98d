// Threads of the mining run: named for the operating system (so that top,
// gdb and perf show "gpu0", "submit1", ...) and counted while they run.
//
// The count matters at exit: the getwork thread is never joined and may be
// inside a long poll when the run ends, and a process that ran its static
// destructors under a live thread could crash on the way out.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/error.h"

namespace aza {

// Longest name the kernel keeps for a thread, without the terminating zero.
inline constexpr size_t THREAD_NAME_MAX = 15;

// Names the calling thread (cut to THREAD_NAME_MAX bytes); a refusal is
// ignored, the name is only a convenience.
void name_current_thread(const std::string& name);

// Threads started by `start_named_thread` whose body has not returned yet.
size_t live_run_threads();

namespace detail {
void enter_run_thread();
void leave_run_thread();
// A body that escaped with an exception: reported on standard error, then the
// run is asked to shut down in order instead of the process aborting.
void report_escaped_exception(const std::string& name, const char* what);
}  // namespace detail

// Starts `body` on a new thread named `name`. The error is the operating
// system's own text when the thread cannot be created; `body` is then
// destroyed here, releasing whatever it owned.
template <class Body>
Result<std::thread> start_named_thread(std::string name, Body body) {
  detail::enter_run_thread();
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      name_current_thread(name);
      {
        // Moved in here so that what the body owns (clients, engines) is
        // released before the thread stops counting as live.
        Body run = std::move(body);
        try {
          run();
        } catch (const std::exception& e) {
          detail::report_escaped_exception(name, e.what());
        } catch (...) {
          detail::report_escaped_exception(name, "unknown exception");
        }
      }
      detail::leave_run_thread();
    });
  } catch (const std::system_error& e) {
    detail::leave_run_thread();
    return Error(e.code().message());
  }
}

}  // namespace aza
