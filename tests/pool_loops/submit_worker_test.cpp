// The submit worker against the test pool over real loopback HTTP: every
// answer class with its line and counters, network retries, the developer-fee
// session and the thread loop. Pauses between attempts are recorded, not slept.
#include "pipeline/submit_worker.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "common/hex.h"
#include "loop_test_support.h"
#include "pool/job_parse.h"
#include "pipeline/submit_messages.h"
#include "pow/poseidon2.h"
#include "pow/target.h"
#include "ui/color.h"

namespace aza::loops_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testpool::Fault;
using testpool::FaultKind;
using testpool::TestPoolConfig;

// This is the default pool for these tests. The 60s late window keeps a superseded template
// acceptable as late, which LateShareForAReplacedTemplate relies on.
TestPoolConfig easy_pool() {
  TestPoolConfig config;
  config.template_interval = 0ms;
  config.share_difficulty = 1;             // every hash is a share...
  config.block_difficulty = ~uint64_t{0};  // ...and practically none a block
  config.late_window = 60s;
  return config;
}

struct SubmitRig {
  // Wires the worker's arguments to this rig: time comes from the fake clock, sleeps are recorded
  // rather than slept, log lines go to logs and printed text to printed. The hooks capture this,
  // so the rig must outlive any thread that holds a copy of args.
  explicit SubmitRig(TestPoolConfig config = easy_pool()) : served(std::move(config)) {
    store_color(false);
    args.clients = served.clients();
    args.slot = std::make_shared<JobSlot>();
    args.stats = std::make_shared<Stats>();
    args.stop_flag = make_stop_flag();
    args.queue = std::make_shared<ShareQueue>(args.stats, 16);
    args.hooks.now = [this] { return clock.now(); };
    // Recorded durations let tests check retry pauses exactly without waiting. The mutex covers
    // several submit threads recording at once.
    args.hooks.sleep = [this](std::chrono::nanoseconds d) {
      std::lock_guard lock(mutex);
      sleeps.push_back(d);
    };
    args.hooks.log = [this](std::string_view line) { logs.add(line); };
    args.hooks.print = [this](std::string_view text) {
      std::lock_guard lock(mutex);
      printed += text;
    };
  }

  // A job as the getwork thread would hold it, fetched by the session's client.
  JobRef fetch_job(bool is_dev = false) {
    PoolClient& client = args.clients.for_session(is_dev);
    // Requests a template through the session's own client, so a dev job is fetched under the
    // developer address and worker.
    RpcOutcome outcome = client.rpc_call("quantus_getBlockTemplate",
                                         {{"address", client.address()}, {"wait_ms", 0}, {"worker", client.worker()}});
    EXPECT_TRUE(outcome.ok());
    // The is_dev flag carried into the job is what sends its shares to the dev client and dev
    // counters in DevFeeShareGoesThroughTheDevClientAndCounters.
    auto job = parse_job(outcome.value(), is_dev);
    EXPECT_TRUE(job.ok());
    return std::make_shared<const Job>(std::move(*job));
  }

  // A candidate under the job's prefix, hashed on the host like a GPU worker does.
  ShareCandidate candidate(const JobRef& job, uint64_t n, int32_t gpu = 0) const {
    ShareCandidate c;
    c.found_at = clock.now();
    c.job = job;
    c.gpu = gpu;
    std::copy(job->nonce_prefix.begin(), job->nonce_prefix.end(), c.nonce.begin());
    // The last 8 nonce bytes hold n big-endian. For example, n = 1 leaves bytes 56 to 62 zero and
    // byte 63 one, and distinct n give distinct nonces under one prefix.
    for (size_t i = 0; i < 8; ++i) c.nonce[56 + i] = static_cast<uint8_t>(n >> (56 - 8 * i));
    PowInput input{};
    std::copy(job->mining_hash.begin(), job->mining_hash.end(), input.begin());
    // The hash input is the job's mining hash followed by the nonce at offset 32.
    std::copy(c.nonce.begin(), c.nonce.end(), input.begin() + 32);
    c.hash = poseidon2_hash(input);
    // Judged against the job's own block target; it comes out true in BlockPrintsTheBannerOnly,
    // where block_difficulty is 1.
    c.is_block = meets_target(c.hash, job->block_target);
    return c;
  }

  // Checks that exactly one line was logged and returns the last one, or an empty string when
  // there is none, so a wrong count fails the check without indexing an empty vector.
  std::string only_line() const {
    const auto lines = logs.lines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines.back();
  }
  testpool::WorkerAccount user_account() { return served.pool().account(USER_ADDRESS, USER_WORKER); }

  ServedPool served;
  FakeClock clock;
  LogCapture logs;
  SubmitWorkerArgs args;
  std::mutex mutex;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::string printed;
};

// Difficulty with three decimals, the way the submit lines print it.
std::string diff_text(const ShareCandidate& c) { return fmt::format("{:.3f}", hash_difficulty(c.hash)); }

TEST(SubmitWorker, AcceptedShareShowsItsWaitInTheQueue) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  ShareCandidate c = rig.candidate(job, 1, 3);
  // The fake clock never moves here, so the queue wait shows as exactly 1500 ms.
  c.found_at = rig.clock.now() - 1500ms;
  submit_candidate(rig.args, c);
  // The next diff of 1 matches the share difficulty set by easy_pool.
  EXPECT_EQ(rig.only_line(), "[GPU3] share ACCEPTED job tpl1#1 diff≈" + diff_text(c) + " (1500 ms) → next diff 1");
  EXPECT_EQ(read(rig.args.stats->user.accepted), 1u);
  EXPECT_EQ(rig.user_account().shares, 1u);
  EXPECT_EQ(read(rig.args.stats->dev.accepted), 0u);
}

TEST(SubmitWorker, DuplicateIsCountedAndNamed) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  const ShareCandidate c = rig.candidate(job, 2);
  submit_candidate(rig.args, c);
  // The same nonce a second time. The first submit is accepted and the second is answered as a
  // duplicate, so accepted stays at one.
  submit_candidate(rig.args, c);
  const auto lines = rig.logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[GPU0] share DUPLICATE job tpl1#1 (nonce " + hex_encode(c.nonce).substr(0, 16) + "…)");
  EXPECT_EQ(read(rig.args.stats->user.duplicates), 1u);
  EXPECT_EQ(read(rig.args.stats->user.accepted), 1u);
  EXPECT_EQ(rig.user_account().duplicates, 1u);
}

TEST(SubmitWorker, LateShareForAReplacedTemplate) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  // Rolling after the fetch makes tpl1#1 superseded. Within the 60s late window the pool still
  // accepts it but marks it late.
  rig.served.pool().roll_template();
  const ShareCandidate c = rig.candidate(job, 3);
  submit_candidate(rig.args, c);
  EXPECT_EQ(rig.only_line(), "[GPU0] share accepted but LATE (job superseded) job tpl1#1 diff≈" + diff_text(c));
  EXPECT_EQ(read(rig.args.stats->user.accepted), 1u);
  EXPECT_EQ(read(rig.args.stats->user.late), 1u);
}

TEST(SubmitWorker, StaleAnswerEmptiesTheSlotWhenItsJobIsCurrent) {
  TestPoolConfig config = easy_pool();
  config.late_window = 0ms;
  SubmitRig rig(config);
  const JobRef job = rig.fetch_job();
  rig.args.slot->publish(job);
  rig.served.pool().roll_template();
  // With no late window, the old template is stale as soon as the pool's
  // steady clock has moved past its retirement.
  const auto rolled = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() == rolled) {
  }
  submit_candidate(rig.args, rig.candidate(job, 4));
  EXPECT_EQ(rig.only_line(), "[GPU0] share STALE job tpl1#1 : stale job");
  EXPECT_EQ(read(rig.args.stats->user.stale), 1u);
  const SlotSnapshot snapshot = rig.args.slot->current();
  EXPECT_EQ(snapshot.job, nullptr) << "the GPUs wait for the next job";
  // Two slot changes have happened: the publish above and the clearing caused by the stale answer.
  EXPECT_EQ(snapshot.generation, 2u);
  EXPECT_FALSE(rig.args.slot->is_job_valid("tpl1#1"));
}

TEST(SubmitWorker, RejectedShowsCodeMessageAndData) {
  TestPoolConfig config = easy_pool();
  config.share_difficulty = uint64_t{1} << 62;  // no nonce of ours meets it
  SubmitRig rig(config);
  const JobRef job = rig.fetch_job();
  const ShareCandidate c = rig.candidate(job, 5);
  submit_candidate(rig.args, c);
  // The pool's error data is the first 12 bytes of the hash in hex and the share difficulty it
  // required. The line prints it as compact JSON.
  const json data = {{"hash", hex_encode(c.hash).substr(0, 24)}, {"share_difficulty", uint64_t{1} << 62}};
  EXPECT_EQ(rig.only_line(), "[GPU0] share REJECTED job " + job->job_id + " (-32001: low difficulty share " +
                                 data.dump() + ") hash " + hex_encode(c.hash).substr(0, 24) + "… diff≈" + diff_text(c));
  EXPECT_EQ(read(rig.args.stats->user.rejected), 1u);
  EXPECT_EQ(read(rig.args.stats->user.accepted), 0u);
}

TEST(SubmitWorker, BlockPrintsTheBannerOnly) {
  TestPoolConfig config = easy_pool();
  // Every hash now meets the block target, so the candidate is a block.
  config.block_difficulty = 1;
  SubmitRig rig(config);
  const JobRef job = rig.fetch_job();
  const ShareCandidate c = rig.candidate(job, 6);
  submit_candidate(rig.args, c);
  // A block prints only the banner and logs no line, yet it still counts as accepted as well as a
  // block.
  EXPECT_TRUE(rig.logs.lines().empty());
  EXPECT_EQ(rig.printed, block_banner(*job, hash_difficulty(c.hash), c.nonce, c.hash));
  // The first template served has height 1.
  EXPECT_NE(rig.printed.find("BLOCK FOUND  ★  job tpl1#1 hauteur 1 diff≈"), std::string::npos);
  EXPECT_EQ(read(rig.args.stats->user.accepted), 1u);
  EXPECT_EQ(read(rig.args.stats->user.blocks), 1u);
  EXPECT_EQ(rig.user_account().blocks, 1u);
}

struct ForcedCase {
  const char* name;
  json result;
  std::string line_tail;  // after "[GPU0] "
  uint64_t late;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ForcedCase& c, std::ostream* os) { *os << c.name; }

class SubmitWorkerForcedResult : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(SubmitWorkerForcedResult, IsClassifiedByItsStatus) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  Fault forced;
  // A Result fault makes submitWork answer with the given JSON instead of the pool's own
  // judgement.
  forced.kind = FaultKind::Result;
  forced.method = "quantus_submitWork";
  forced.result = GetParam().result;
  rig.served.pool().add_fault(forced);
  const ShareCandidate c = rig.candidate(job, 7);
  submit_candidate(rig.args, c);
  std::string expected = GetParam().line_tail;
  // {diff} in the expected tail becomes the candidate's formatted difficulty. The wait shows 0 ms
  // because found_at equals the unmoved fake clock.
  if (const auto at = expected.find("{diff}"); at != std::string::npos) expected.replace(at, 6, diff_text(c));
  EXPECT_EQ(rig.only_line(), "[GPU0] " + expected);
  // Every status here counts as accepted. Only "late" adds to late, and none adds a block, since
  // the candidate never meets the easy pool's block target.
  EXPECT_EQ(read(rig.args.stats->user.accepted), 1u);
  EXPECT_EQ(read(rig.args.stats->user.late), GetParam().late);
  EXPECT_EQ(read(rig.args.stats->user.blocks), 0u);
}

// Status matching is case-sensitive: "BLOCK" in capitals falls to the other-status line, as does a
// missing or non-text status, which shows as ?. The next difficulty prints the same whether it is
// sent as text or as a number.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SubmitWorkerForcedResult,
    ::testing::Values(
        ForcedCase{"NoStatus", json::object(), "share accepted, status « ? » job tpl1#1 (local block=false)", 0},
        ForcedCase{"StatusNotText", {{"status", 5}}, "share accepted, status « ? » job tpl1#1 (local block=false)", 0},
        ForcedCase{"CapitalBlock",
                   {{"status", "BLOCK"}},
                   "share accepted, status « BLOCK » job tpl1#1 (local block=false)",
                   0},
        ForcedCase{"ShareWithoutNextDiff",
                   {{"status", "share"}},
                   "share ACCEPTED job tpl1#1 diff≈{diff} (0 ms) → next diff ",
                   0},
        ForcedCase{"NextDiffAsText",
                   {{"status", "share"}, {"share_difficulty", "1234"}},
                   "share ACCEPTED job tpl1#1 diff≈{diff} (0 ms) → next diff 1234",
                   0},
        ForcedCase{"NextDiffAsNumber",
                   {{"status", "share"}, {"share_difficulty", 1234}},
                   "share ACCEPTED job tpl1#1 diff≈{diff} (0 ms) → next diff 1234",
                   0},
        ForcedCase{"Late", {{"status", "late"}}, "share accepted but LATE (job superseded) job tpl1#1 diff≈{diff}", 1}),
    test::ByName());

TEST(SubmitWorker, ThreeNetworkFailuresLoseTheShare) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  Fault down;
  down.kind = FaultKind::HttpError;
  down.method = "quantus_submitWork";
  // Three faulted answers use all three attempts, so no reply ever succeeds.
  down.remaining = 3;
  rig.served.pool().add_fault(down);
  submit_candidate(rig.args, rig.candidate(job, 8));
  EXPECT_EQ(rig.logs.lines(), (std::vector<std::string>{
                                  "[GPU0] soumission: HTTP 503: service unavailable — retry 1/3",
                                  "[GPU0] soumission: HTTP 503: service unavailable — retry 2/3",
                                  "[GPU0] share LOST (network) job tpl1#1 : HTTP 503: service unavailable",
                              }));
  // One 300 ms pause between attempts and none after the last, so three attempts make two pauses.
  EXPECT_EQ(rig.sleeps, (std::vector<std::chrono::nanoseconds>{300ms, 300ms}));
  EXPECT_EQ(read(rig.args.stats->net_errors), 3u);
  // A share lost to the network counts as rejected.
  EXPECT_EQ(read(rig.args.stats->user.rejected), 1u);
  EXPECT_EQ(rig.user_account().submissions, 0u) << "the pool never judged it";
}

TEST(SubmitWorker, DroppedConnectionIsRetriedThenSucceeds) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  Fault cut;
  cut.kind = FaultKind::Drop;
  cut.method = "quantus_submitWork";
  // Only the first submit is cut; the retry reaches the pool and is accepted.
  cut.remaining = 1;
  rig.served.pool().add_fault(cut);
  submit_candidate(rig.args, rig.candidate(job, 9));
  const auto lines = rig.logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The text for a dropped connection comes from the HTTP client, so only the prefix and the retry
  // suffix are checked.
  EXPECT_TRUE(lines[0].starts_with("[GPU0] soumission: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" — retry 1/3")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[GPU0] share ACCEPTED job tpl1#1")) << lines[1];
  EXPECT_EQ(read(rig.args.stats->net_errors), 1u);
  EXPECT_EQ(read(rig.args.stats->user.accepted), 1u);
}

TEST(SubmitWorker, NetworkFailureAfterStopIsLostAtOnce) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  Fault down;
  down.kind = FaultKind::HttpError;
  down.method = "quantus_submitWork";
  rig.served.pool().add_fault(down);
  // With the stop raised first, the first failure loses the share at once, with no retry line and
  // no pause.
  raise_stop(*rig.args.stop_flag);
  submit_candidate(rig.args, rig.candidate(job, 10));
  EXPECT_EQ(rig.only_line(), "[GPU0] share LOST (network) job tpl1#1 : HTTP 503: service unavailable");
  EXPECT_TRUE(rig.sleeps.empty());
  EXPECT_EQ(read(rig.args.stats->net_errors), 1u);
  EXPECT_EQ(read(rig.args.stats->user.rejected), 1u);
}

TEST(SubmitWorker, DevFeeShareGoesThroughTheDevClientAndCounters) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job(true);
  ASSERT_TRUE(job->is_dev);
  Fault down;
  down.kind = FaultKind::HttpError;
  down.method = "quantus_submitWork";
  // One failure and then success, both on the dev client, with each line tagged [dev fee].
  down.remaining = 1;
  rig.served.pool().add_fault(down);
  const ShareCandidate c = rig.candidate(job, 11);
  submit_candidate(rig.args, c);
  const auto lines = rig.logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[GPU0] [dev fee] soumission: HTTP 503: service unavailable — retry 1/3");
  EXPECT_TRUE(lines[1].starts_with("[GPU0] [dev fee] share ACCEPTED job tpl1#1 ")) << lines[1];
  // The share lands on the dev account only; the user account sees no submission.
  EXPECT_EQ(rig.served.pool().account(DEV_ADDRESS, "dev").shares, 1u);
  EXPECT_EQ(rig.user_account().submissions, 0u);
  EXPECT_EQ(read(rig.args.stats->dev.accepted), 1u);
  EXPECT_EQ(read(rig.args.stats->user.accepted), 0u);
}

TEST(SubmitWorker, ThreadSubmitsQueuedSharesUntilStopped) {
  SubmitRig rig;
  const JobRef job = rig.fetch_job();
  rig.args.slot->publish(job);
  // Passed to each push so the queue can test a job id against the slot.
  auto valid = [slot = rig.args.slot](std::string_view id) { return job_valid_predicate(*slot, id); };
  std::vector<std::thread> workers;
  // Each thread gets its own copy of args, but they share the queue, slot, stats and stop flag
  // through the shared pointers.
  for (int i = 0; i < 2; ++i) workers.emplace_back(submit_worker, rig.args);
  // Nonces 20 to 25 give six distinct shares, so none comes back as a duplicate.
  for (uint64_t n = 20; n < 26; ++n) rig.args.queue->push(rig.candidate(job, n), valid);
  // Polls until the pool has counted all six, since the workers submit asynchronously.
  ASSERT_TRUE(eventually([&] { return rig.user_account().shares == 6; }));
  raise_stop(*rig.args.stop_flag);
  for (auto& w : workers) w.join();
  // Pushed after both workers joined, so it stays queued.
  rig.args.queue->push(rig.candidate(job, 99), valid);
  EXPECT_EQ(rig.args.queue->length(), 1u) << "nothing submits after the stop";
  EXPECT_EQ(read(rig.args.stats->user.accepted), 6u);
  EXPECT_EQ(rig.logs.count_containing("share ACCEPTED"), 6u);
}

}  // namespace
}  // namespace aza::loops_test
