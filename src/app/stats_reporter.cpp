/*
 * Builds one stats line per call from the shared run records. It keeps each GPU's previous hash
 * count, so the rates cover only the latest interval.
 */
#include "app/stats_reporter.h"

#include "gpu/gpu_power.h"

namespace aza {

PowerReader nvml_power_reader() {
  return [](int device) { return read_power(device); };
}

// last_counts_ starts at zero, so the first line's rates cover everything hashed since the
// counters were created.
StatsReporter::StatsReporter(StatsSources sources)
    : sources_(std::move(sources)), last_counts_(sources_.devices.size(), 0) {}

std::string StatsReporter::next_line(double interval_s, uint64_t elapsed_s) {
  StatsLineParts parts;
  for (size_t i = 0; i < sources_.devices.size(); ++i) {
    const uint64_t count = sources_.gpu_hashes->load(i);
    // Unsigned difference: a counter that wrapped still gives the right step.
    const double rate = static_cast<double>(count - last_counts_[i]) / interval_s / 1'000'000.0;
    last_counts_[i] = count;
    parts.total_mhs += rate;
    const int device = sources_.devices[i];
    // Without a power reader no reading is taken, and the piece has brackets only when the GPU
    // reports a busy share.
    const auto reading = sources_.power ? sources_.power(device) : std::nullopt;
    if (i > 0) parts.gpu_pieces += ", ";
    parts.gpu_pieces += gpu_stats_piece(device, rate, sources_.gpu_busy->load(i), reading);
  }
  const SlotSnapshot snapshot = sources_.slot->current();
  parts.job_piece = job_stats_piece(snapshot.job.get());
  parts.queue_length = sources_.queue->length();
  parts.counts = read_user_counts(*sources_.stats);
  parts.elapsed_s = elapsed_s;
  return stats_line(parts);
}

}  // namespace aza
