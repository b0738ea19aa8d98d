// The second half of a mining run: the shared records, the threads, the
// 100 ms main loop with its statistics line, and the ordered shutdown.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/cli_options.h"
#include "app/mining_gpus.h"
#include "app/pool_clients.h"
#include "app/stats_reporter.h"
#include "common/error.h"
#include "pipeline/devfee_schedule.h"
#include "pipeline/getwork_loop.h"

namespace aza {

inline constexpr std::chrono::milliseconds MAIN_LOOP_TICK{100};

// The options the run still needs once start-up is over, starting from the
// command line's defaults.
struct MiningSettings {
  uint64_t wait_ms = DEFAULT_WAIT_MS;
  uint64_t stats_every_s = DEFAULT_STATS_EVERY_S;
  uint64_t throttle_ms = DEFAULT_THROTTLE_MS;
  size_t submit_threads = DEFAULT_SUBMIT_THREADS;
  size_t submit_queue = DEFAULT_SUBMIT_QUEUE;
  double hashrate_hint = DEFAULT_HASHRATE_HINT;
};

// The body of the "getwork" thread.
void getwork_thread_main(GetworkArgs args);

// Runs until a signal or a failing GPU worker asks for the shutdown, then
// stops everything in order and logs the summary. Fails when a thread cannot
// be created (the threads already running are then stopped and left to end
// with the process), and, after the summary, when a GPU worker stopped on an
// error: the run was cut short, so it does not end as a success.
Status run_mining(std::vector<MiningGpu> gpus, const PoolClients& clients,
                  const std::shared_ptr<DevFeeSchedule>& devfee, const MiningSettings& settings,
                  PowerReader power = nvml_power_reader());

}  // namespace aza
