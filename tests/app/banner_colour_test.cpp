// Colour fixed on for this executable.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/banner.h"
#include "ui/color.h"
#include "ui/palette.h"

namespace aza {
namespace {

TEST(BannerColour, PaintsLabelsValuesArtAndFee) {
  store_color(true);
  const std::string text = render_banner(
      BannerInfo{.pool = "http://p", .address = "addr", .worker = "w", .cards = {{0, "X"}}, .kernel = "k"});
  const std::string pool_row = fmt::format("  {}Pool        {}{}http://p{}\n", COLOR_GREY, RESET, COLOR_WHITE, RESET);
  EXPECT_NE(text.find(pool_row), std::string::npos);
  EXPECT_NE(text.find(fmt::format("{}{}DaveDavoz-AZA{}", BOLD, COLOR_WHITE, RESET)), std::string::npos);
  EXPECT_NE(text.find(fmt::format("{}Quantus · Poseidon2 (GPU){}", COLOR_WHITE, RESET)), std::string::npos);
  EXPECT_TRUE(text.starts_with(fmt::format("\n{}{}  ", BOLD, COLOR_FLAME)));
  EXPECT_EQ(dev_fee_line(), fmt::format("{}dev fee: 1% (mining time){}", COLOR_ORANGE, RESET));
}

}  // namespace
}  // namespace aza
