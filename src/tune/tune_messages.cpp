/*
 * Formats each "[tune]" line with fmt and returns it for the caller to log. Only tune_result_line
 * adds colour, through paint.
 */
#include "tune/tune_messages.h"

#include <fmt/format.h>

#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {

std::string tune_cached_line(int device, std::string_view gpu_name, const Tuning& t) {
  // The rate is shown to one decimal, so 1234.56 reads 1234.6; the cache keeps the unrounded
  // value.
  return fmt::format("[tune] GPU{} {}: cached — {} {}×{}×{} ({:.1f} MH/s when measured; --retune to measure again)",
                     device, gpu_name, t.variant, t.blocks, t.threads, t.iters, t.mhs);
}

std::string tune_measuring_line(int device, std::string_view gpu_name) {
  return fmt::format("[tune] GPU{} {}: measuring kernels and batch geometry (about 15 s)…", device, gpu_name);
}

std::string tune_measurement_line(int device, std::string_view variant, const Geometry& g, double mhs) {
  // {:<7} left-aligns the variant in seven columns, so the geometry of successive measurement
  // lines lines up. Longer names are not cut.
  return fmt::format("[tune] GPU{} {:<7} {}×{}×{} : {:.1f} MH/s", device, variant, g.blocks, g.threads, g.iters, mhs);
}

std::string tune_not_confirmed_line(int device, std::string_view variant, std::string_view kept) {
  return fmt::format("[tune] GPU{} {}: repeatable +2% not confirmed; keeping {}", device, variant, kept);
}

std::string tune_prime_slower_line(int device, std::string_view variant, std::string_view kept) {
  return fmt::format("[tune] GPU{} {}: slower on this card; keeping {}", device, variant, kept);
}

std::string tune_result_line(int device, const Tuning& t) {
  // Colour is added around the whole formatted line, after formatting.
  return paint(fmt::format("[tune] GPU{} → {} {}×{}×{} = {:.1f} MH/s", device, t.variant, t.blocks, t.threads, t.iters,
                           t.mhs),
               COLOR_GREEN);
}

std::string tune_not_saved_line(std::string_view message) { return fmt::format("[tune] cache not saved: {}", message); }

}  // namespace aza
