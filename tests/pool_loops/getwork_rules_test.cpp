// The getwork loop's pure rules: job-change classification, long-poll time,
// "no job" retry hint and the back-off sequence, and the job line.
#include <gtest/gtest.h>

#include "case_name.h"
#include "pipeline/getwork_job_change.h"
#include "pipeline/getwork_loop.h"
#include "pipeline/getwork_messages.h"
#include "ui/color.h"

namespace aza {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Builds the one job every case starts from; both sides of a comparison are made by separate
// calls, so the only difference between them is the case's edit.
Job base_job() {
  Job job;
  job.job_id = "tpl1#100";
  job.mining_hash.fill(0xab);
  job.share_target.fill(0x0f);
  job.block_target.fill(0x00);
  job.nonce_prefix = {1, 2, 3, 4};
  job.height = 77;
  job.share_difficulty = "100";
  job.net_difficulty = "5000";
  return job;
}

// One row of the classification table: edit is applied to the incoming job only, and an empty
// expected means classify_job_change reports no change at all.
struct ChangeCase {
  const char* name;
  std::function<void(Job&)> edit;
  std::optional<JobChangeKind> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ClassifyJobChange : public ::testing::TestWithParam<ChangeCase> {};

// current stays as built and only next gets the case's edit, so the result shows which field
// change maps to which kind.
TEST_P(ClassifyJobChange, FirstRuleThatApplies) {
  const Job current = base_job();
  Job next = base_job();
  GetParam().edit(next);
  EXPECT_EQ(classify_job_change(&current, next), GetParam().expected);
}

// Each case changes one field, so together they map fields to kinds: is_dev gives SessionSwitch,
// mining_hash or the job_id part before '#' gives New, share_target or nonce_prefix under the same
// id gives TargetUpdated; height, the two difficulty texts and block_target alone report nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClassifyJobChange,
    ::testing::Values(
        ChangeCase{"Identical", [](Job&) {}, std::nullopt},
        ChangeCase{"OnlyHeightAndTextsAndBlockTarget",
                   [](Job& j) {
                     j.height = 78;
                     j.share_difficulty = "1";
                     j.net_difficulty = "2";
                     j.block_target.fill(0x01);
                   },
                   std::nullopt},
        ChangeCase{"OtherSession", [](Job& j) { j.is_dev = true; }, JobChangeKind::SessionSwitch},
        ChangeCase{"OtherMiningHashSameId", [](Job& j) { j.mining_hash[31] ^= 1; }, JobChangeKind::New},
        ChangeCase{"OtherBaseId", [](Job& j) { j.job_id = "tpl2#100"; }, JobChangeKind::New},
        ChangeCase{"SameIdOtherTarget", [](Job& j) { j.share_target[5] = 0; }, JobChangeKind::TargetUpdated},
        ChangeCase{"SameIdOtherPrefix", [](Job& j) { j.nonce_prefix[0] = 9; }, JobChangeKind::TargetUpdated},
        ChangeCase{"OtherSuffix", [](Job& j) { j.job_id = "tpl1#200"; }, JobChangeKind::DifficultyUpdated}),
    test::ByName());

// With no current job, a null pointer, any incoming job counts as New.
TEST(ClassifyJobChange, NoCurrentJobIsNew) { EXPECT_EQ(classify_job_change(nullptr, base_job()), JobChangeKind::New); }

// A flip of is_dev is a SessionSwitch in either direction, user to dev and dev to user.
TEST(ClassifyJobChange, SessionSwitchBothWays) {
  Job user = base_job();
  Job dev = base_job();
  dev.is_dev = true;
  EXPECT_EQ(classify_job_change(&user, dev), JobChangeKind::SessionSwitch);
  EXPECT_EQ(classify_job_change(&dev, user), JobChangeKind::SessionSwitch);
}

// The result is the duration in whole milliseconds, raised to at least 50 and then capped by the
// second argument: 3 s gives 3000, 20 ms and 0 s give 50, 990 s gives the cap 20000.
TEST(LongPollMs, CutAtTheSwitchNeverBelowTheFloor) {
  EXPECT_EQ(long_poll_ms(3s, 20'000), 3'000u);
  EXPECT_EQ(long_poll_ms(20ms, 20'000), 50u);
  EXPECT_EQ(long_poll_ms(50ms + 999us, 20'000), 50u) << "truncated to whole ms";
  // A cap of 30 below the floor of 50 still gives 30, so the cap is applied after the floor.
  EXPECT_EQ(long_poll_ms(3s, 30), 30u);
  EXPECT_EQ(long_poll_ms(0s, 20'000), 50u);
  EXPECT_EQ(long_poll_ms(990s, 20'000), 20'000u);
}

// Only a non-negative integer retry_in_ms is taken as given, 20 or even 0; a float, a negative, a
// string, null, a missing key or a non-object all give 500 ms.
TEST(NoJobRetry, OnlyANonNegativeIntegerCounts) {
  EXPECT_EQ(no_job_retry(json{{"retry_in_ms", 20}}), 20ms);
  EXPECT_EQ(no_job_retry(json{{"retry_in_ms", 0}}), 0ms);
  for (const json& data : {json{{"retry_in_ms", 800.0}}, json{{"retry_in_ms", -5}}, json{{"retry_in_ms", "20"}},
                           json(nullptr), json{{"other", 1}}, json::array({20})}) {
    EXPECT_EQ(no_job_retry(data), 500ms) << data.dump();
  }
}

// The largest uint64 hint must come back as NO_JOB_RETRY_MAX rather than a value that overflowed
// when turned into a duration.
TEST(NoJobRetry, AHugeHintIsBoundedNotWrapped) {
  json data = json::object();
  data["retry_in_ms"] = ~uint64_t{0};
  EXPECT_EQ(no_job_retry(data), NO_JOB_RETRY_MAX);
}

// seconds() is read before each failed(), so the first wait is 1; doubling goes 1, 2, 4, 8, then
// 16 is held at 10, and reset() returns to 1.
TEST(Backoff, DoublesUpToTenSecondsAndResets) {
  Backoff backoff;
  std::vector<uint64_t> waits;
  for (int i = 0; i < 7; ++i) {
    waits.push_back(backoff.seconds());
    backoff.failed();
  }
  EXPECT_EQ(waits, (std::vector<uint64_t>{1, 2, 4, 8, 10, 10, 10}));
  backoff.reset();
  EXPECT_EQ(backoff.seconds(), 1u);
}

// Colour is off so the expected text has no escape codes; the hash shows only its first 8 bytes as
// 16 hex digits followed by an ellipsis.
TEST(JobLine, ShowsTheJobWithColourOff) {
  store_color(false);
  Job job = base_job();
  EXPECT_EQ(job_line(job, JobChangeKind::New),
            "[pool] job tpl1#100 [user] (new) height 77 share diff 100 / net 5000 prefix 01020304 "
            "hash abababababababab…");
  // A dev job shows "[dev]", and a missing height prints as "height ?" instead of being left out.
  job.is_dev = true;
  job.height.reset();
  EXPECT_EQ(job_line(job, JobChangeKind::DifficultyUpdated),
            "[pool] job tpl1#100 [dev] (same template, share difficulty updated — counter kept) height ? "
            "share diff 100 / net 5000 prefix 01020304 hash abababababababab…");
}

struct RefusedCase {
  const char* name;
  RefusalKind kind;
  const char* refusal;
  const char* expected;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class GetworkRefusedBlock : public ::testing::TestWithParam<RefusedCase> {};

// Colour is off so the expected blocks compare as plain text.
TEST_P(GetworkRefusedBlock, HasTheSignatureHintsOnlyForASignatureRefusal) {
  store_color(false);
  EXPECT_EQ(refused_block("http://p:1/", GetParam().refusal, GetParam().kind), GetParam().expected);
}

// A Signature refusal gets two extra hint lines after the headline, while a Bound refusal is the
// headline alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GetworkRefusedBlock,
    testing::Values(
        RefusedCase{"Signature", RefusalKind::Signature, "signature does not verify with the DazoZive key",
                    "[pool] JOB REFUSED from http://p:1/: signature does not verify with the DazoZive key.\n"
                    "[pool] a job that carries an DazoZive signature must verify with the DazoZive key, and\n"
                    "[pool] --require-signed-jobs refuses unsigned jobs. Nothing is being mined; retrying every 10 s."},
        RefusedCase{"Bound", RefusalKind::Bound, "job_id of 129 bytes, longer than 128",
                    "[pool] JOB REFUSED from http://p:1/: job_id of 129 bytes, longer than 128."}),
    [](const auto& info) { return std::string(info.param.name); });

// The help block is seven lines, six newlines, with no trailing newline.
TEST(GetworkBlocks, HelpTextIsAWholeBlock) {
  store_color(false);
  const std::string help = help_block("http://p:1/");
  EXPECT_EQ(help.substr(0, help.find('\n')), "[pool] NO JOB EVER RECEIVED from http://p:1/ — nothing is being mined.");
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 6);
  EXPECT_NE(help.back(), '\n');
}

}  // namespace
}  // namespace aza
