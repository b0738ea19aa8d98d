// Builds the periodic statistics line from the live run records: per-GPU
// rates over the last interval, power readings, the job and the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stats_line.h"
#include "common/gpu_counter_array.h"
#include "common/stats.h"
#include "pipeline/job_slot.h"
#include "pipeline/share_queue.h"

namespace aza {

// A GPU's power reading, or none when NVML is absent or the read fails.
using PowerReader = std::function<std::optional<PowerReading>(int device)>;

// Reads through `qtc_nvml_read`.
PowerReader nvml_power_reader();

struct StatsSources {
  std::vector<int> devices;  // CUDA device number at each GPU-list position
  std::shared_ptr<const GpuCounterArray> gpu_hashes;
  std::shared_ptr<const GpuCounterArray> gpu_busy;
  std::shared_ptr<const Stats> stats;
  std::shared_ptr<const JobSlot> slot;
  std::shared_ptr<const ShareQueue> queue;
  PowerReader power;
};

class StatsReporter {
 public:
  explicit StatsReporter(StatsSources sources);

  // The line for an interval of `interval_s` seconds ending now, the run
  // having lasted `elapsed_s` whole seconds. Remembers each GPU's count, so
  // the next line's rates cover only the next interval.
  std::string next_line(double interval_s, uint64_t elapsed_s);

 private:
  StatsSources sources_;
  std::vector<uint64_t> last_counts_;
};

}  // namespace aza
