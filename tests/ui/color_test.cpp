/*
 * Checks how detect_color and decide_color respond to NO_COLOR, with a fixture that saves the
 * variable before each test and puts it back after.
 */
#include "ui/color.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace aza {
namespace {

class NoColorEnv : public testing::Test {
 protected:
  // had_ is kept apart from saved_ so that a set but empty NO_COLOR is restored as set, not
  // removed.
  void SetUp() override {
    const char* old = std::getenv("NO_COLOR");
    had_ = old != nullptr;
    if (had_) saved_ = old;
  }
  void TearDown() override {
    if (had_)
      setenv("NO_COLOR", saved_.c_str(), 1);
    else
      unsetenv("NO_COLOR");
  }
  bool had_ = false;
  std::string saved_;
};

// An empty NO_COLOR still counts as present: auto turns off, while always and never ignore it.
TEST_F(NoColorEnv, EmptyNoColorTurnsAutoOff) {
  setenv("NO_COLOR", "", 1);
  EXPECT_FALSE(detect_color());
  EXPECT_FALSE(decide_color("auto"));
  EXPECT_TRUE(decide_color("always"));
  EXPECT_FALSE(decide_color("never"));
}

TEST_F(NoColorEnv, WithoutNoColorAutoFollowsTheTerminal) {
  unsetenv("NO_COLOR");
  EXPECT_EQ(detect_color(), isatty(STDOUT_FILENO) == 1);
  EXPECT_EQ(decide_color("auto"), isatty(STDOUT_FILENO) == 1);
  EXPECT_FALSE(decide_color("never"));
}

}  // namespace
}  // namespace aza
