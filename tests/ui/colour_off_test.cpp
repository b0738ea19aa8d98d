// Colour fixed off for this whole executable.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ui/color.h"
#include "ui/log_line.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

class ColourOff : public testing::Test {
 protected:
  // Runs once before any test here; the tests rely on the first stored value lasting for the whole
  // process, so each executable can fix colour only one way.
  static void SetUpTestSuite() { store_color(false); }
};

TEST_F(ColourOff, PaintReturnsTextUnchanged) {
  store_color(true);  // too late: the first value stands
  EXPECT_FALSE(color_enabled());
  EXPECT_EQ(paint("x", COLOR_RED), "x");
  EXPECT_EQ(paint_bold("x y", COLOR_FLAME), "x y");
  // The log writer's own styling ignores the switch.
  EXPECT_EQ(paint_styled("x", COLOR_GREEN, false), std::string(COLOR_GREEN) + "x" + std::string(RESET));
}

TEST_F(ColourOff, LogLineWritesTextAsIs) {
  testing::internal::CaptureStdout();
  log_line("error: one\n  two");
  // With colour off, log_line adds no stamp and no colour, keeps the inner line break and appends
  // exactly one line feed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error: one\n  two\n");
}

TEST_F(ColourOff, ConcurrentLinesAreNeverTorn) {
  constexpr int THREADS = 4;
  constexpr int LINES = 200;
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      // Each thread writes 60 copies of its own letter, so a line holding more than one letter
      // shows two threads' writes interleaved.
      const std::string line(60, static_cast<char>('a' + t));
      for (int i = 0; i < LINES; ++i) log_line(line);
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string out = testing::internal::GetCapturedStdout();
  size_t start = 0;
  int count = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    ASSERT_EQ(line, std::string(60, line.front())) << "torn line at " << count;
    start = end + 1;
    ++count;
  }
  // Four threads of 200 lines give 800; a lost or merged line changes this count.
  EXPECT_EQ(count, THREADS * LINES);
}

}  // namespace
}  // namespace aza
