#include "app/named_thread.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "common/run_flags.h"

namespace aza {
namespace {

std::atomic<size_t> live_threads{0};

}  // namespace

void name_current_thread(const std::string& name) {
  const std::string cut = name.substr(0, THREAD_NAME_MAX);
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

size_t live_run_threads() { return live_threads.load(); }

namespace detail {

void enter_run_thread() { live_threads.fetch_add(1); }

void leave_run_thread() { live_threads.fetch_sub(1); }

void report_escaped_exception(const std::string& name, const char* what) {
  fmt::print(stderr, "[{}] thread stopped on error: {}\n", name, what);
  std::fflush(stderr);
  // No stop flag is reachable from here; the main loop sees this flag within
  // 100 ms and stops every thread in order.
  shutdown_requested.exchange(true);
}

}  // namespace detail
}  // namespace aza
