// The flags through which threads tell each other to stop, and the signed
// jobs switch.
//
// `stop_flag` belongs to one run and is shared by reference; the other two
// are process-wide because a signal handler and the start-up code must reach
// them without holding any record.
#pragma once

#include <atomic>
#include <memory>

namespace aza {

// Set once at shutdown (or by a GPU worker that fails), never reset; every
// worker loop ends when it sees it.
using StopFlag = std::atomic<bool>;

std::shared_ptr<StopFlag> make_stop_flag();
void raise_stop(StopFlag& flag);
bool stop_raised(const StopFlag& flag);

// Set by SIGINT/SIGTERM or by a failing GPU worker; read by the main loop and
// the GPU workers.
extern std::atomic<bool> shutdown_requested;

// Whether an unsigned job may be mined; fixed by start-up before any worker
// exists.
extern std::atomic<bool> accept_unsigned_jobs;

// The SIGINT/SIGTERM handler: one atomic exchange, nothing else, so it is
// safe whatever the interrupted thread was doing.
extern "C" void request_shutdown(int signal_number);

// Installs `request_shutdown` for SIGINT and SIGTERM for the rest of the
// process life; a second signal therefore never kills the process mid-way
// through the ordered shutdown.
void install_shutdown_handler();

// What a failing GPU worker does: stop its run, then ask the main loop to
// shut down.
void request_stop_and_shutdown(StopFlag& flag);

}  // namespace aza
