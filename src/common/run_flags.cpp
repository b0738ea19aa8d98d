#include "common/run_flags.h"

#include <csignal>

namespace aza {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

std::atomic<bool> shutdown_requested{false};
std::atomic<bool> accept_unsigned_jobs{true};

std::shared_ptr<StopFlag> make_stop_flag() { return std::make_shared<StopFlag>(false); }

void raise_stop(StopFlag& flag) { flag.exchange(true); }

bool stop_raised(const StopFlag& flag) { return flag.load(); }

void request_stop_and_shutdown(StopFlag& flag) {
  raise_stop(flag);
  shutdown_requested.exchange(true);
}

extern "C" void request_shutdown(int /*signal_number*/) { shutdown_requested.exchange(true); }

void install_shutdown_handler() {
  // sigaction rather than signal(): the handler stays installed after it runs
  // and interrupted system calls resume, whatever the libc flavour.
  struct sigaction action {};
  action.sa_handler = request_shutdown;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace aza
