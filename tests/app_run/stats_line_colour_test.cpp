// Colour on for this executable: which counts are painted, and how.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "app/stats_line.h"
#include "ui/color.h"
#include "ui/palette.h"

namespace aza {
namespace {

// Builds the expected painted number: colour code, then the decimal value, then the reset code.
std::string painted(uint64_t value, std::string_view colour) { return fmt::format("{}{}{}", colour, value, RESET); }

TEST(StatsColour, ZerosGreyAcceptedAlwaysGreen) {
  // store_color(true) comes before each line is built, so every expected piece carries colour
  // codes.
  store_color(true);
  StatsLineParts parts;
  parts.total_mhs = 1.25;
  parts.job_piece = "NONE";
  const std::string line = stats_line(parts);
  // The total is printed with one decimal, so 1.25 becomes "1.2", in bold white.
  EXPECT_NE(line.find(fmt::format("{}{}1.2 MH/s{}", BOLD, COLOR_WHITE, RESET)), std::string::npos) << line;
  // Accepted is green even at zero, while the four trouble counts below are grey when zero.
  EXPECT_NE(line.find("accepted " + painted(0, COLOR_GREEN)), std::string::npos) << line;
  EXPECT_NE(line.find("rejected " + painted(0, COLOR_GREY)), std::string::npos) << line;
  EXPECT_NE(line.find("stale " + painted(0, COLOR_GREY)), std::string::npos) << line;
  EXPECT_NE(line.find("duplicates " + painted(0, COLOR_GREY)), std::string::npos) << line;
  EXPECT_NE(line.find("blocks " + painted(0, COLOR_GREY)), std::string::npos) << line;
  // Plain numbers stay plain.
  EXPECT_NE(line.find("(dedup 0) abandoned 0 (queue full 0) | queue 0 |"), std::string::npos) << line;
}

// Once non-zero, rejected and stale turn red, duplicates orange and blocks flame; accepted stays
// green.
TEST(StatsColour, NonZeroTroubleStandsOut) {
  store_color(true);
  StatsLineParts parts;
  parts.counts.accepted = 5;
  parts.counts.rejected = 1;
  parts.counts.stale = 2;
  parts.counts.duplicates = 3;
  parts.counts.blocks = 4;
  const std::string line = stats_line(parts);
  EXPECT_NE(line.find("accepted " + painted(5, COLOR_GREEN)), std::string::npos) << line;
  EXPECT_NE(line.find("rejected " + painted(1, COLOR_RED)), std::string::npos) << line;
  EXPECT_NE(line.find("stale " + painted(2, COLOR_RED)), std::string::npos) << line;
  EXPECT_NE(line.find("duplicates " + painted(3, COLOR_ORANGE)), std::string::npos) << line;
  EXPECT_NE(line.find("blocks " + painted(4, COLOR_FLAME)), std::string::npos) << line;
}

TEST(StatsColour, SummaryPaintsOnlyTheAverage) {
  store_color(true);
  StatsCounts counts;
  counts.rejected = 7;
  // 2'000'000 hashes over 1.0 s gives "2.0 MH/s". Only that average is painted: rejected 7 stays
  // plain in the summary.
  const std::string line = summary_line(2'000'000, 1.0, counts);
  EXPECT_EQ(line, fmt::format("summary: 2000000 hashes in 1 s ({}{}2.0 MH/s{} avg) | accepted 0 rejected 7 stale 0 "
                              "duplicates 0 (dedup 0) abandoned 0 (queue full 0) | blocks 0 | GPU≠host 0",
                              BOLD, COLOR_WHITE, RESET));
}

}  // namespace
}  // namespace aza
