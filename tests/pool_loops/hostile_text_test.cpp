// Every line that quotes the pool, fed the pool's worst: escape sequences, a
// forged line, C1 controls and DEL. With colour off nothing the program
// writes itself is a control byte, so any control byte in a line came from
// the pool.
#include <gtest/gtest.h>

#include "case_name.h"
#include "pipeline/getwork_job_change.h"
#include "pipeline/getwork_messages.h"
#include "pool/pool_error.h"
#include "pipeline/submit_messages.h"
#include "ui/color.h"

namespace aza {
namespace {

// The newline right before "[GPU0] share ACCEPTED" is what would start a forged second line if the
// text were printed raw.
const std::string HOSTILE =
    "\x1b]0;owned\x07\x1b[2J\n[GPU0] share ACCEPTED\x7f\xc2\x9b"
    "31m";
const std::string SHOWN = "\\x1b]0;owned\\x07\\x1b[2J\\x0a[GPU0] share ACCEPTED\\x7f\\u009b31m";

// Our own blocks break lines, so '\n' is allowed here and forged lines are caught by their own
// check in the test; 0xc2 followed by a byte up to 0x9f is flagged as a C1 control in UTF-8.
bool has_control_byte(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<uint8_t>(line[i]);
    if (b < 0x20 && b != '\n') return true;  // line breaks of our own blocks aside
    if (b == 0x7f) return true;
    if (b == 0xc2 && i + 1 < line.size() && static_cast<uint8_t>(line[i + 1]) <= 0x9f) return true;
  }
  return false;
}

struct Line {
  const char* name;
  std::function<std::string()> make;
};

void PrintTo(const Line& l, std::ostream* os) { *os << l.name; }

// Colour off keeps the program's own output free of escape bytes, so any control byte found in a
// line came from pool text.
class HostileText : public testing::TestWithParam<Line> {
 protected:
  void SetUp() override { store_color(false); }
};

// Puts the hostile text into each text field of the job that job_line and block_banner print.
Job hostile_job() {
  Job job;
  job.job_id = HOSTILE;
  job.share_difficulty = HOSTILE;
  job.net_difficulty = HOSTILE;
  return job;
}

// A line passes only if it has no raw control byte, contains the full escaped rendering, and has
// no newline directly before a forged "[GPU0]" line.
TEST_P(HostileText, IsShownEscaped) {
  const std::string line = GetParam().make();
  EXPECT_FALSE(has_control_byte(line)) << line;
  EXPECT_NE(line.find(SHOWN), std::string::npos) << line;
  EXPECT_EQ(line.find("\n[GPU0]"), std::string::npos) << "no forged line";
}

const std::array<uint8_t, 64> BYTES{};

// Each case feeds HOSTILE into a pool-supplied argument of one formatter; RejectedData also passes
// it as JSON data.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostileText,
    testing::Values(Line{"JobLine", [] { return job_line(hostile_job(), JobChangeKind::New); }},
                    Line{"FailureLine", [] { return failure_line(pool_error_text(PoolError::network(HOSTILE)), 1); }},
                    Line{"RpcError", [] { return failure_line(pool_error_text(PoolError::rpc(5, HOSTILE)), 1); }},
                    Line{"Refusal", [] { return refused_block("http://pool", HOSTILE, RefusalKind::Signature); }},
                    Line{"Retry", [] { return retry_line(0, "", HOSTILE, 1); }},
                    Line{"Lost", [] { return lost_line(0, "", HOSTILE, HOSTILE); }},
                    Line{"Stale", [] { return stale_line(0, "", "id", HOSTILE); }},
                    Line{"Duplicate", [] { return duplicate_line(0, "", HOSTILE, BYTES); }},
                    Line{"Rejected", [] { return rejected_line(0, "", "id", 1, HOSTILE, nullptr, BYTES, 1.0); }},
                    Line{"RejectedData",
                         [] { return rejected_line(0, "", HOSTILE, 1, "m", nlohmann::json(HOSTILE), BYTES, 1.0); }},
                    Line{"Accepted", [] { return accepted_line(0, "", HOSTILE, 1.0, 0, HOSTILE); }},
                    Line{"Late", [] { return late_line(0, "", HOSTILE, 1.0); }},
                    Line{"OtherStatus", [] { return other_status_line(0, "", HOSTILE, "id", false); }},
                    Line{"BlockBanner", [] { return block_banner(hostile_job(), 1.0, BYTES, BYTES); }}),
    test::ByName());

// A 1 MiB quoted text must yield lines of only a few hundred bytes, so each formatter cuts what it
// quotes.
TEST(HostileTextLength, NoLineQuotesMoreThanTheQuoteRule) {
  store_color(false);
  const std::string huge(1 << 20, 'z');
  EXPECT_LT(failure_line(pool_error_text(PoolError::rpc(5, huge)), 1).size(), 300u);
  EXPECT_LT(stale_line(0, "", huge, huge).size(), 500u);
  EXPECT_LT(other_status_line(0, "", huge, huge, false).size(), 500u);
}

}  // namespace
}  // namespace aza
