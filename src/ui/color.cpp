/*
 * Keeps the colour switch in one atomic. It starts unset and is fixed exactly once, by
 * compare-and-swap, either by store_color or by the first color_enabled read.
 */
#include "ui/color.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace aza {
namespace {

// -1 while unset, then 0 or 1 for good.
constexpr int UNSET = -1;
std::atomic<int> color_state{UNSET};

int fix_once(bool on) {
  int expected = UNSET;
  const int wanted = on ? 1 : 0;
  if (color_state.compare_exchange_strong(expected, wanted)) return wanted;
  return expected;  // someone else fixed it first; theirs stands
}

}  // namespace

bool color_enabled() {
  const int state = color_state.load(std::memory_order_acquire);
  if (state != UNSET) return state == 1;
  // Threads racing here may each detect, but all of them return the value that won the exchange.
  return fix_once(detect_color()) == 1;
}

void store_color(bool on) { fix_once(on); }

bool detect_color() {
  if (std::getenv("NO_COLOR") != nullptr) return false;
  return isatty(STDOUT_FILENO) == 1;
}

bool decide_color(std::string_view color_option) {
  if (color_option == "always") return true;
  if (color_option == "never") return false;
  return detect_color();
}

}  // namespace aza
