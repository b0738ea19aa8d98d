// Colour fixed on for this whole executable.
#include <gtest/gtest.h>

#include <regex>

#include "ui/color.h"
#include "ui/log_line.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

class ColourOn : public testing::Test {
 protected:
  // Storing true before any test fixes colour on, which is why the later store_color(false) in
  // FirstStoredValueWins has no effect.
  static void SetUpTestSuite() { store_color(true); }
};

TEST_F(ColourOn, FirstStoredValueWins) {
  store_color(false);
  EXPECT_TRUE(color_enabled());
}

TEST_F(ColourOn, PaintWrapsUnlessColourIsEmpty) {
  EXPECT_EQ(paint("x", COLOR_RED), std::string(COLOR_RED) + "x" + std::string(RESET));
  EXPECT_EQ(paint_bold("x", COLOR_RED), std::string(BOLD) + std::string(COLOR_RED) + "x" + std::string(RESET));
  // An empty colour returns the text bare, with no reset code appended either.
  EXPECT_EQ(paint("x", ""), "x");
  EXPECT_EQ(paint_bold("x", ""), "x");
}

TEST_F(ColourOn, LogLineWritesStampedLines) {
  testing::internal::CaptureStdout();
  log_line("[pool] a : b\n");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string dim = std::string(COLOR_DIM);
  const std::string reset = std::string(RESET);
  // Expects a dim clock stamp, a space, the coloured piece and then two line feeds, because the
  // input's trailing line feed yields a second, bare line.
  const std::regex shape("\x1b\\[38;2;112;107;95m[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\x1b\\[0m (.*)\n\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(out, match, shape)) << out;
  EXPECT_EQ(match[1].str(), colour_log_piece("[pool] a : b"));
}

}  // namespace
}  // namespace aza
