// The painting of the pool client's lines with colour on. A separate program,
// because the colour switch is fixed once per process.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pipeline/getwork_messages.h"
#include "pipeline/submit_messages.h"
#include "ui/color.h"
#include "ui/palette.h"

namespace aza {
namespace {

// Turns colour on before each test and asserts the switch took, so every expectation can compare
// against the escape constants. bytes_ is a zeroed 64-byte buffer passed wherever a line wants
// nonce or hash bytes; the duplicate line shows only a prefix of it followed by an ellipsis.
class ColourLines : public ::testing::Test {
 protected:
  void SetUp() override {
    store_color(true);
    ASSERT_TRUE(color_enabled());
  }
  std::array<uint8_t, 64> bytes_{};
};

// A whole-line colour opens before the [GPU0] prefix and RESET closes after the text. The session
// tag carries its own orange and RESET and sits inside that line, and the expected strings record
// this layout exactly.
TEST_F(ColourLines, WholeLinesWrapTheTagToo) {
  const std::string tag = session_tag(true);
  EXPECT_EQ(tag, fmt::format("{} [dev fee]{}", COLOR_ORANGE, RESET));
  EXPECT_EQ(lost_line(0, tag, "j", "down"),
            fmt::format("{}[GPU0]{} share LOST (network) job j : down{}", COLOR_RED, tag, RESET));
  EXPECT_EQ(retry_line(0, "", "down", 2), fmt::format("{}[GPU0] soumission: down — retry 2/3{}", COLOR_GREY, RESET));
  EXPECT_EQ(duplicate_line(0, "", "j", bytes_),
            fmt::format("{}[GPU0] share DUPLICATE job j (nonce 0000000000000000…){}", COLOR_ORANGE, RESET));
  EXPECT_TRUE(late_line(0, "", "j", 1.0).starts_with(COLOR_ORANGE));
  EXPECT_TRUE(stale_line(0, "", "j", "m").starts_with(COLOR_RED));
  EXPECT_TRUE(rejected_line(0, "", "j", 1, "m", nullptr, bytes_, 1.0).starts_with(COLOR_RED));
}

// Only the words "share ACCEPTED" are wrapped in green. other_status_line has no colour codes at
// all, even with colour on.
TEST_F(ColourLines, OnlyTheAcceptedWordsAreGreen) {
  EXPECT_EQ(accepted_line(1, "", "j", 1.0, 5, "9"),
            fmt::format("[GPU1] {}share ACCEPTED{} job j diff≈1.000 (5 ms) → next diff 9", COLOR_GREEN, RESET));
  EXPECT_EQ(other_status_line(1, "", "?", "j", false), "[GPU1] share accepted, status « ? » job j (local block=false)");
}

// The banner begins with a blank line, then bold plus flame colour. It shows "?" for the height,
// since this Job sets none, and ends with RESET and two newlines.
TEST_F(ColourLines, BannerIsBoldFlame) {
  Job job;
  job.job_id = "j";
  const std::string banner = block_banner(job, 1.0, bytes_, bytes_);
  EXPECT_TRUE(banner.starts_with(fmt::format("\n{}{}  ★  BLOCK FOUND  ★  job j hauteur ?", BOLD, COLOR_FLAME)));
  EXPECT_TRUE(banner.ends_with(fmt::format("…{}\n\n", RESET)));
}

// Job lines dim only the [pool] prefix and bold the job id. Refusal blocks start in red, and the
// help block ends with RESET after its last words.
TEST_F(ColourLines, GetworkLinesAndBlocks) {
  Job job;
  job.job_id = "tpl1#5";
  EXPECT_TRUE(job_line(job, JobChangeKind::New)
                  .starts_with(fmt::format("{}[pool]{} job {}tpl1#5{} [user] (new)", COLOR_DIM, RESET, BOLD, RESET)));
  EXPECT_TRUE(refused_block("u", "r", RefusalKind::Signature)
                  .starts_with(fmt::format("{}[pool] JOB REFUSED from u: r.", COLOR_RED)));
  EXPECT_TRUE(help_block("u").ends_with(fmt::format("printed once.{}", RESET)));
}

}  // namespace
}  // namespace aza
