// With colour on, the auto-tune's result line is painted green as a whole;
// the other "[tune]" lines are left to the log writer. The colour switch is
// fixed once per process, hence this separate program.
#include <gtest/gtest.h>

#include "tune/tune_messages.h"
#include "ui/color.h"
#include "ui/palette.h"

namespace aza {
namespace {

TEST(TuneColour, ResultLineIsGreen) {
  store_color(true);
  ASSERT_TRUE(color_enabled());
  const Tuning t{"fast120", 4352, 256, 4, 6543.21, "unix 1 on X", "2.2.0"};
  EXPECT_EQ(tune_result_line(3, t),
            std::string(COLOR_GREEN) + "[tune] GPU3 → fast120 4352×256×4 = 6543.2 MH/s" + std::string(RESET));
  EXPECT_EQ(tune_measurement_line(3, "hb89", Geometry{1, 2, 3}, 0.04), "[tune] GPU3 hb89    1×2×3 : 0.0 MH/s");
}

}  // namespace
}  // namespace aza
