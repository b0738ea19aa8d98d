// The getwork loop against the test pool over real loopback HTTP. The loop's
// clock and sleeps are fake (a sleep moves the clock at once), so back-offs,
// refusals and the 60 s rule run in milliseconds; the pool's long polls are
// real and kept short.
#include "pipeline/getwork_loop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "case_name.h"
#include "common/hex.h"
#include "common/shown_text.h"
#include "loop_test_support.h"
#include "pool/template_bounds.h"
#include "ui/color.h"

namespace aza::loops_test {
namespace {

using namespace std::chrono_literals;
using testpool::Fault;
using testpool::FaultKind;
using testpool::TestPoolConfig;

// Takes the caller's config and only turns off timed template changes. Each generation step in the
// tests then comes from a deliberate call such as roll_template or set_share_difficulty.
TestPoolConfig manual_pool(TestPoolConfig config = {}) {
  config.template_interval = 0ms;  // templates change only when a test says so
  return config;
}

// Holds everything one getwork_loop run needs, wired to a FakeClock. The loop reads time through
// hooks.now, and each of its sleeps advances that clock, records the duration and fires on_sleep;
// its log lines go to LogCapture and on_log. Colour is off so captured lines carry no escape
// codes. on_sleep and on_log must be set before start, because the loop thread reads them without
// a lock.
struct GetworkRig {
  explicit GetworkRig(TestPoolConfig config = {}) : served(manual_pool(std::move(config))) {
    store_color(false);
    devfee = std::make_shared<DevFeeSchedule>(1000, clock.now());
    meter = std::make_shared<HashrateMeter>(std::nullopt, hashes, clock.now());
  }
  // Destruction stops and joins the loop, so a failing ASSERT never leaves the thread running
  // against a destroyed rig.
  ~GetworkRig() { finish(); }

  // Builds the arguments from the rig's shared objects at call time. wait_ms is the long-poll wait
  // the loop asks of the pool; tests pass 30 to make the pool answer quickly.
  GetworkArgs args(uint64_t wait_ms) {
    GetworkArgs a{.clients = served.clients(),
                  .slot = slot,
                  .stats = stats,
                  .stop_flag = stop,
                  .queue = queue,
                  .hashrate = meter,
                  .devfee = devfee,
                  .wait_ms = wait_ms};
    a.hooks.now = [this] { return clock.now(); };
    // Sleeps are appended under mutex, because slept() copies the list from the test thread while
    // the loop thread writes to it.
    a.hooks.sleep = [this](std::chrono::nanoseconds d) {
      {
        std::lock_guard lock(mutex);
        sleeps.push_back(d);
      }
      // The clock is advanced before on_sleep runs, so stop_at compares the time this sleep
      // reached.
      clock.advance(d);
      if (on_sleep) on_sleep();
      // Let the real pool breathe when the loop would otherwise spin.
      std::this_thread::sleep_for(50us);
    };
    a.hooks.log = [this](std::string_view line) {
      logs.add(line);
      if (on_log) on_log(line);
    };
    // Only a pool configured with a signing seed has a public key; without one, job_key_hex keeps
    // its default.
    if (auto key = served.pool().public_key_hex()) a.hooks.job_key_hex = *key;
    return a;
  }

  // The thread gets its own copy of the arguments. Replacing rig.devfee or rig.meter after start
  // therefore does not reach the loop, which is why tests replace them before calling start.
  void start(uint64_t wait_ms = 20'000) { thread = std::thread(getwork_loop, args(wait_ms)); }

  // Stops the loop: waiting long polls are released so the join is prompt.
  void finish() {
    // A second call, such as the destructor after an explicit finish, returns here because the
    // thread is no longer joinable.
    if (!thread.joinable()) return;
    // The flag is raised before the pool shuts down, so the loop, released from its long poll,
    // finds it already set.
    raise_stop(*stop);
    served.pool().shutdown();
    thread.join();
  }

  // Raise the stop flag once the fake clock has reached `limit`.
  void stop_at(std::chrono::nanoseconds limit) {
    // The check runs only after each fake sleep, so the loop stops at the first sleep that carries
    // the clock to limit or beyond. With an 85 s limit, for example, the last request is the one
    // made at 75 s.
    on_sleep = [this, limit] {
      if (clock.elapsed() >= limit) raise_stop(*stop);
    };
  }

  // Waits up to 20 s of real time for the flag, which either a test hook or the loop's own path
  // raises.
  bool wait_stopped() {
    return eventually([this] { return stop_raised(*stop); }, 20'000ms);
  }

  // The slot's generation also rises when the slot is emptied, as the no-job test shows; tests
  // wait on it to know the loop has acted.
  [[nodiscard]] uint64_t generation() const { return slot->current().generation; }
  [[nodiscard]] JobRef job() const { return slot->current().job; }
  std::vector<std::chrono::nanoseconds> slept() {
    std::lock_guard lock(mutex);
    return sleeps;
  }

  ServedPool served;
  FakeClock clock;
  LogCapture logs;
  std::shared_ptr<JobSlot> slot = std::make_shared<JobSlot>();
  std::shared_ptr<Stats> stats = std::make_shared<Stats>();
  std::shared_ptr<StopFlag> stop = make_stop_flag();
  std::shared_ptr<ShareQueue> queue = std::make_shared<ShareQueue>(stats, 16);
  std::shared_ptr<GpuCounterArray> hashes = std::make_shared<GpuCounterArray>(1);
  std::shared_ptr<HashrateMeter> meter;
  std::shared_ptr<DevFeeSchedule> devfee;
  std::function<void()> on_sleep;
  std::function<void(std::string_view)> on_log;
  std::mutex mutex;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::thread thread;
};

// Makes a candidate bound to a fresh Job with only its id set. nonce_byte keeps candidates
// distinct for the queue's duplicate check, and the fixed hash makes all such candidates equal in
// rank.
ShareCandidate candidate_for(const std::string& job_id, uint8_t nonce_byte, bool is_block) {
  auto job = std::make_shared<Job>();
  job->job_id = job_id;
  ShareCandidate c;
  c.job = job;
  c.nonce.fill(nonce_byte);
  c.hash.fill(0x10);
  c.is_block = is_block;
  return c;
}

// Restores the process-wide signed-jobs switch after a test that changes it.
struct SignedJobsPolicy {
  // The argument is accept_unsigned, so SignedJobsPolicy(false) is what makes the loop require
  // signatures.
  explicit SignedJobsPolicy(bool accept_unsigned) : saved(accept_unsigned_jobs.load()) {
    accept_unsigned_jobs.store(accept_unsigned);
  }
  ~SignedJobsPolicy() { accept_unsigned_jobs.store(saved); }
  bool saved;
};

// The candidate for "gone#1" is queued before the loop starts. Publishing the first job purges
// candidates whose job is not valid, so this one is counted abandoned and logged between the two
// job lines.
TEST(GetworkLoop, PublishesJobsAndPurgesExpiredCandidates) {
  GetworkRig rig;
  rig.queue->push(candidate_for("gone#1", 1, false), [](std::string_view) { return true; });
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.generation() == 1; }));
  // Job ids from the test pool read template#share-difficulty; here that is template tpl1 at
  // difficulty 20000.
  EXPECT_EQ(rig.job()->job_id, "tpl1#20000");
  EXPECT_FALSE(rig.job()->is_dev);
  EXPECT_EQ(rig.queue->length(), 0u);
  EXPECT_EQ(read(rig.stats->abandoned), 1u);

  // The next request is a long poll naming the held job; a new template
  // ends it at once.
  ASSERT_TRUE(eventually([&] { return rig.served.pool().template_requests().size() == 2; }));
  rig.served.pool().roll_template();
  ASSERT_TRUE(eventually([&] { return rig.generation() == 2; }));
  rig.finish();

  EXPECT_EQ(rig.job()->job_id, "tpl2#20000");
  // roll_template replaces the template, but the old id stays valid in the slot, so candidates
  // found on it are still accepted for its grace period.
  EXPECT_TRUE(rig.slot->is_job_valid("tpl1#20000")) << "the replaced template stays valid for its grace";
  const auto requests = rig.served.pool().template_requests();
  // The first request names no current job, so it is not a long poll. The second names tpl1#20000
  // and carries the full wait_ms together with the user's address and worker.
  EXPECT_FALSE(requests[0].current_job_id.has_value());
  EXPECT_EQ(requests[1].current_job_id, "tpl1#20000");
  EXPECT_EQ(requests[1].wait_ms, 20'000u);
  EXPECT_EQ(requests[1].address, USER_ADDRESS);
  EXPECT_EQ(requests[1].worker, USER_WORKER);
  const auto lines = rig.logs.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("[pool] job tpl1#20000 [user] (new) height 1 share diff 20000 / net ")) << lines[0];
  EXPECT_EQ(lines[1], "[pool] 1 candidate(s) abandoned: job expired");
  EXPECT_TRUE(lines[2].starts_with("[pool] job tpl2#20000 [user] (new) height 2 ")) << lines[2];
  EXPECT_EQ(read(rig.stats->jobs), 2u);
  EXPECT_EQ(read(rig.stats->net_errors), 0u);
}

// With a 30 ms wait the pool answers the same template repeatedly. Each answer counts in
// templates, but only the first reaches the slot and the log.
TEST(GetworkLoop, IdenticalTemplatesCountButAreNotPublished) {
  GetworkRig rig;
  rig.start(30);  // the pool repeats the same job every 30 ms
  ASSERT_TRUE(eventually([&] { return read(rig.stats->templates) >= 3; }));
  rig.finish();
  EXPECT_EQ(read(rig.stats->jobs), 1u);
  EXPECT_EQ(rig.generation(), 1u);
  EXPECT_EQ(rig.logs.count_containing("[pool] job "), 1u);
}

// Changing only the share difficulty gives a new id with the same template part, tpl1#20000
// becoming tpl1#50. It is published, but nothing is moved to the slot's recent list.
TEST(GetworkLoop, NewShareDifficultyIsAVariantOfTheSameTemplate) {
  GetworkRig rig;
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.served.pool().template_requests().size() == 2; }));
  rig.served.pool().set_share_difficulty(testpool::WorkerKey{USER_ADDRESS, USER_WORKER}, 50);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 2; }));
  rig.finish();
  EXPECT_EQ(rig.job()->job_id, "tpl1#50");
  EXPECT_TRUE(rig.slot->recent().empty()) << "a variant retires nothing";
  EXPECT_EQ(rig.logs.count_containing("(same template, share difficulty updated — counter kept)"), 1u);
}

// left is the user time remaining before the switch, and expected is the wait_ms the first request
// must carry.
struct WaitCase {
  const char* name;
  std::chrono::milliseconds left;
  uint64_t wait_ms;
  uint64_t expected;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.left.count() << " ms left, --wait-ms " << c.wait_ms; }

class GetworkLongPoll : public ::testing::TestWithParam<WaitCase> {};

TEST_P(GetworkLongPoll, IsCutAtTheNextSessionSwitch) {
  GetworkRig rig;
  // A 100 s period: 99 s of user time, of which all but `left` are spent.
  rig.devfee = std::make_shared<DevFeeSchedule>(100, rig.clock.now() - (99s - GetParam().left));
  // Stopping at the first log line limits the run to exactly one request.
  rig.on_log = [&](std::string_view) { raise_stop(*rig.stop); };  // one pass is enough
  rig.start(GetParam().wait_ms);
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const auto requests = rig.served.pool().template_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].wait_ms, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetworkLongPoll,
                         ::testing::Values(WaitCase{"CutAtTheSwitch", 3s, 20'000, 3'000},
                                           WaitCase{"NoShorterThan50ms", 20ms, 20'000, 50},
                                           WaitCase{"OwnWaitShorter", 3s, 30, 30}),
                         test::ByName());

// A 100 s period gives 99 s of user time and a 1 s developer window. Advancing the fake clock past
// each budget makes the next pass switch client and publish a job with is_dev set, and later
// cleared again.
TEST(GetworkLoop, SwitchesSessionsOnScheduleWithTheOtherClient) {
  GetworkRig rig;
  rig.devfee = std::make_shared<DevFeeSchedule>(100, rig.clock.now());
  rig.start(30);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 1; }));
  rig.clock.advance(99s);  // the user budget is spent: the next pass asks as "dev"
  ASSERT_TRUE(eventually([&] { return rig.generation() == 2; }));
  EXPECT_TRUE(rig.job()->is_dev);
  // Two dev templates prove that the dev session sent a second, long-poll request before its
  // window ends.
  ASSERT_TRUE(eventually([&] { return rig.served.pool().account(DEV_ADDRESS, "dev").templates >= 2; }));
  rig.clock.advance(1s);  // the developer window is over
  ASSERT_TRUE(eventually([&] { return rig.generation() == 3; }));
  rig.finish();

  EXPECT_FALSE(rig.job()->is_dev);
  EXPECT_EQ(rig.logs.count_containing("[dev] (dev fee session)"), 1u);
  EXPECT_EQ(rig.logs.count_containing("[user] (dev fee session)"), 1u);
  // The first request of each session names no job; later ones name the
  // session's own job.
  std::vector<testpool::TemplateRequest> dev_requests;
  for (const auto& r : rig.served.pool().template_requests()) {
    if (r.worker == "dev") dev_requests.push_back(r);
  }
  ASSERT_GE(dev_requests.size(), 2u);
  EXPECT_EQ(dev_requests[0].address, DEV_ADDRESS);
  EXPECT_FALSE(dev_requests[0].current_job_id.has_value());
  EXPECT_EQ(dev_requests[1].current_job_id, "tpl1#20000");
}

TEST(GetworkLoop, NoJobPausesTheGpusAndResumes) {
  GetworkRig rig;
  rig.start(30);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 1; }));
  // Pausing the pool turns template requests into -32011 answers with a 20 ms retry hint. The loop
  // empties the slot, which is a new generation with no job, logs the pause once, and publishes
  // the same template again once the pool is unpaused.
  rig.served.pool().set_paused(true, 20);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 2; }));
  EXPECT_EQ(rig.job(), nullptr) << "no job: the slot is emptied";
  ASSERT_TRUE(eventually([&] { return rig.served.pool().account(USER_ADDRESS, USER_WORKER).no_job >= 3; }));
  rig.served.pool().set_paused(false);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 3; }));
  rig.finish();

  EXPECT_EQ(rig.job()->job_id, "tpl1#20000");
  EXPECT_EQ(rig.logs.count_containing("[pool] no job available (-32011) — GPUs paused, retry in 20 ms"), 1u)
      << "logged only when a job was current";
  EXPECT_EQ(read(rig.stats->net_errors), 0u);
  // A retry under one slice is one sleep, then the rest of the shortest pass;
  // a pass that got its answer at once waits the whole shortest pass.
  size_t retries = 0;
  // Every sleep has one of three lengths: the 20 ms hint, the rest of GETWORK_MIN_PASS after that
  // hint, or a whole minimum pass after an immediate answer.
  for (auto d : rig.slept()) {
    EXPECT_TRUE(d == 20ms || d == GETWORK_MIN_PASS - 20ms || d == GETWORK_MIN_PASS) << d.count();
    retries += d == 20ms ? 1 : 0;
  }
  EXPECT_GE(retries, 3u);
}

struct NoJobWaitCase {
  const char* name;
  nlohmann::json data;
  std::vector<std::chrono::milliseconds> sleeps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NoJobWaitCase& c, std::ostream* os) { *os << c.name; }

class GetworkNoJobWait : public ::testing::TestWithParam<NoJobWaitCase> {};

// One -32011 fault is injected, and normal answers follow. A retry_in_ms under the shortest pass
// is followed by the remainder (20 then 30). Zero waits one whole pass. Longer hints are slept in
// 50 ms slices, and a non-integer or missing hint falls back to ten slices.
TEST_P(GetworkNoJobWait, FollowsTheRetryHint) {
  GetworkRig rig;
  Fault no_job;
  no_job.kind = FaultKind::RpcError;
  no_job.method = "quantus_getBlockTemplate";
  no_job.remaining = 1;
  no_job.code = -32011;
  no_job.message = "no job";
  no_job.data = GetParam().data;
  rig.served.pool().add_fault(no_job);
  rig.on_log = [&](std::string_view) { raise_stop(*rig.stop); };  // stop at the job that follows
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  std::vector<std::chrono::milliseconds> slept;
  for (auto d : rig.slept()) slept.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
  EXPECT_EQ(slept, GetParam().sleeps);
  // The no-job line needs a current job, and none was ever published here.
  EXPECT_EQ(rig.logs.count_containing("no job available"), 0u) << "nothing was current";
}

INSTANTIATE_TEST_SUITE_P(
    Hints, GetworkNoJobWait,
    // A wait shorter than the shortest pass is followed by the rest of it.
    ::testing::Values(NoJobWaitCase{"Twenty", {{"retry_in_ms", 20}}, {20ms, 30ms}},
                      NoJobWaitCase{"Zero", {{"retry_in_ms", 0}}, {50ms}},
                      NoJobWaitCase{"OneHundredTwenty", {{"retry_in_ms", 120}}, {50ms, 50ms, 50ms}},
                      NoJobWaitCase{"FloatMeansDefault", {{"retry_in_ms", 800.0}}, std::vector(10, 50ms)},
                      NoJobWaitCase{"NoData", nullptr, std::vector(10, 50ms)}),
    test::ByName());

// Every template request fails with HTTP 503 for 85 fake seconds, and the back-off doubles from 1
// s up to 10 s. A failure line appears at most every 5 s and shows the wait that follows it. The
// failures at 1 s and 3 s therefore print nothing, and the one at 7 s reports 8 s.
TEST(GetworkLoop, FailuresBackOffWithRateLimitedMessagesAndOneHelp) {
  GetworkRig rig;
  Fault down;
  down.kind = FaultKind::HttpError;
  down.method = "quantus_getBlockTemplate";
  rig.served.pool().add_fault(down);
  rig.stop_at(85s);
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();

  // Requests at 0, 1, 3, 7, 15, 25, 35, ... s: lines at most every 5 s, each
  // with the wait that follows it.
  const std::string head = "[pool] getBlockTemplate: network: HTTP 503: service unavailable — retry in ";
  std::vector<std::string> failures;
  size_t help = 0;
  for (const auto& line : rig.logs.lines()) {
    // rfind(head, 0) can only match at position 0, so it acts as a starts-with test.
    if (line.rfind(head, 0) == 0) failures.push_back(line.substr(head.size()));
    if (line.find("NO JOB EVER RECEIVED") != std::string::npos) ++help;
  }
  EXPECT_EQ(failures, (std::vector<std::string>{"1 s", "8 s", "10 s", "10 s", "10 s", "10 s", "10 s", "10 s", "10 s"}));
  EXPECT_EQ(help, 1u) << "once, in the pass at 15 s";
  EXPECT_EQ(read(rig.stats->net_errors), 11u);  // at 0, 1, 3, 7, 15, 25, ..., 75 s
  EXPECT_EQ(rig.logs.count_containing("unreachable"), 0u) << "no job was ever current";
}

TEST(GetworkLoop, AnAcceptedTemplateStartsTheBackoffAgain) {
  GetworkRig rig;
  Fault down;
  down.kind = FaultKind::HttpError;
  down.method = "quantus_getBlockTemplate";
  // After four failures the pass at 15 s receives a job. on_log then adds the same fault again
  // with remaining set to 0, and the next failure waits 1 s instead of continuing at 10 s.
  down.remaining = 4;  // failures at 0, 1, 3 and 7 s, a job at 15 s
  rig.served.pool().add_fault(down);
  rig.on_log = [&](std::string_view line) {
    if (line.starts_with("[pool] job ")) {
      Fault again = down;
      again.remaining = 0;
      rig.served.pool().add_fault(again);
    }
  };
  rig.stop_at(20s);
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const std::string head = "[pool] getBlockTemplate: network: HTTP 503: service unavailable — retry in ";
  std::vector<std::string> waits;
  for (const auto& line : rig.logs.lines()) {
    if (line.starts_with(head)) waits.push_back(line.substr(head.size()));
  }
  EXPECT_EQ(waits, (std::vector<std::string>{"1 s", "8 s", "1 s"}));
  EXPECT_EQ(rig.logs.count_containing("NO JOB EVER RECEIVED"), 0u) << "the pass at 15 s brought a job";
}

// After a job is held, every request fails. Once 60 fake seconds pass with no successful contact,
// the loop empties the slot and drops the non-block candidate, while the block candidate stays
// queued.
TEST(GetworkLoop, SixtySecondsWithoutContactDropTheJob) {
  GetworkRig rig;
  rig.stop_at(100s);  // set before the loop runs: the hooks are read by its thread
  rig.start(30);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 1; }));
  const std::string held = rig.job()->job_id;
  rig.queue->push(candidate_for(held, 1, false), [](std::string_view) { return true; });
  rig.queue->push(candidate_for(held, 2, true), [](std::string_view) { return true; });
  Fault down;
  down.kind = FaultKind::HttpError;
  down.method = "quantus_getBlockTemplate";
  rig.served.pool().add_fault(down);
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();

  EXPECT_EQ(rig.job(), nullptr);
  EXPECT_EQ(rig.logs.count_containing("[pool] unreachable for 60 s: job dropped, GPUs paused"), 1u);
  EXPECT_EQ(rig.queue->length(), 1u) << "the block candidate stays";
  EXPECT_EQ(rig.logs.count_containing("NO JOB EVER RECEIVED"), 0u) << "a job was received";
}

// A template whose job_id is a number and that has no nonce_prefix fails parsing. It still counts
// in templates and as one net error, and it is reported as a network failure with the usual 1 s
// back-off.
TEST(GetworkLoop, ParseFailureIsAnOrdinaryFailure) {
  GetworkRig rig;
  Fault odd;
  odd.kind = FaultKind::Result;
  odd.method = "quantus_getBlockTemplate";
  odd.remaining = 1;
  odd.result = {{"job_id", 5}};
  rig.served.pool().add_fault(odd);
  rig.on_log = [&](std::string_view line) {
    if (line.rfind("[pool] job", 0) == 0) raise_stop(*rig.stop);
  };
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const auto lines = rig.logs.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "[pool] getBlockTemplate: network: invalid template: champ nonce_prefix absent ({\"job_id\":5}) — "
            "retry in 1 s");
  EXPECT_EQ(read(rig.stats->net_errors), 1u);
  EXPECT_EQ(read(rig.stats->templates), 1u);
}

TEST(GetworkLoop, PoolAnsweringAtOnceIsAskedAtMostTwentyTimesASecond) {
  GetworkRig rig;
  Fault no_job;
  no_job.kind = FaultKind::RpcError;
  no_job.method = "quantus_getBlockTemplate";
  no_job.code = -32011;
  no_job.message = "no job";
  no_job.data = {{"retry_in_ms", 0}};
  rig.served.pool().add_fault(no_job);
  rig.stop_at(2s);
  rig.start();
  ASSERT_TRUE(rig.wait_stopped()) << "without a floor the fake clock never moves";
  rig.finish();
  EXPECT_LE(rig.served.pool().account(USER_ADDRESS, USER_WORKER).no_job, 41u) << "2 s at 20 a second";
  for (auto d : rig.slept()) EXPECT_EQ(d, GETWORK_MIN_PASS);
}

// A mebibyte job_id is stopped by the size bound, and the refusal line with the byte count is the
// first log line. Unlike a parse failure, the refused template is not counted in templates; only
// the good template that follows is.
TEST(GetworkLoop, OversizedTemplateIsRefusedWithItsReason) {
  GetworkRig rig;
  Fault long_id;
  long_id.kind = FaultKind::Result;
  long_id.method = "quantus_getBlockTemplate";
  long_id.remaining = 1;
  long_id.result = {{"job_id", std::string(1 << 20, 'i')}};
  rig.served.pool().add_fault(long_id);
  rig.on_log = [&](std::string_view line) {
    if (line.rfind("[pool] job", 0) == 0) raise_stop(*rig.stop);
  };
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const auto lines = rig.logs.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[pool] JOB REFUSED from " + rig.served.url() + ": job_id of 1048576 bytes, longer than 128.")
      << "the refusal line alone";
  EXPECT_EQ(read(rig.stats->net_errors), 1u);
  EXPECT_EQ(read(rig.stats->templates), 1u) << "only the good template that followed";
  EXPECT_NE(rig.job()->job_id.size(), 1u << 20);
}

// Nine mebibytes in an unread member pass the size bounds, and the missing nonce_prefix then fails
// parsing. The quoted JSON is cut at QUOTED_TEXT_CHARS. The 12-character opening {"padding":"
// takes part of that limit, and p characters fill the rest.
TEST(GetworkLoop, ALargeTemplateThatFailsIsQuotedByTheQuoteRule) {
  GetworkRig rig;
  Fault odd;
  odd.kind = FaultKind::Result;
  odd.method = "quantus_getBlockTemplate";
  odd.remaining = 1;
  // Nine megabytes in a member the miner never reads, and no nonce_prefix.
  odd.result = {{"padding", std::string(9 << 20, 'p')}};
  rig.served.pool().add_fault(odd);
  rig.on_log = [&](std::string_view line) {
    if (line.rfind("[pool] job", 0) == 0) raise_stop(*rig.stop);
  };
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const auto lines = rig.logs.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[pool] getBlockTemplate: network: invalid template: champ nonce_prefix absent ({\"padding\":\"" +
                          std::string(QUOTED_TEXT_CHARS - 12, 'p') + ") — retry in 1 s");
}

// With signatures required and an unsigned test pool, every template is refused. Each refusal
// waits 10 s, so 65 fake seconds hold seven refusals, from 0 to 60 s, while the refusal line
// repeats only every 30 s. Refusals are neither logged as getBlockTemplate failures nor a trigger
// for the no-job help.
TEST(GetworkLoop, UnsignedJobsAreRefusedWhenSignaturesAreRequired) {
  SignedJobsPolicy require(false);
  GetworkRig rig;
  rig.stop_at(65s);
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();

  EXPECT_EQ(rig.generation(), 0u);
  EXPECT_EQ(read(rig.stats->net_errors), 7u) << "every 10 s from 0 to 60 s";
  EXPECT_EQ(rig.logs.count_containing("[pool] JOB REFUSED from " + rig.served.url() +
                                      ": job not signed (no 'sig' field) and --require-signed-jobs is set."),
            3u)
      << "at 0, 30 and 60 s";
  EXPECT_EQ(rig.logs.count_containing("NO JOB EVER RECEIVED"), 0u);
  EXPECT_EQ(rig.logs.count_containing("getBlockTemplate"), 0u);
}

// The pool signs with a seed, and the rig passes its public key to the loop through job_key_hex.
// The first signature is spoiled, so that template is refused once and the 10 s refusal wait is
// slept as 200 slices of 50 ms. The next, correctly signed template is then published.
TEST(GetworkLoop, SignedJobsVerifyAgainstThePoolKey) {
  SignedJobsPolicy require(false);
  TestPoolConfig config;
  config.signing_seed_hex = std::string(64, 'a');
  GetworkRig rig(config);
  Fault spoiled;
  spoiled.kind = FaultKind::BadSignature;
  spoiled.remaining = 1;
  rig.served.pool().add_fault(spoiled);
  // Sleeps up to the job line: later passes add their own.
  std::atomic<size_t> slept_before_job{0};
  // Records the sleep count at the job line, before later passes add sleeps of their own.
  rig.on_log = [&](std::string_view line) {
    if (line.rfind("[pool] job", 0) == 0) slept_before_job = rig.slept().size();
  };
  rig.start(30);
  ASSERT_TRUE(eventually([&] { return rig.generation() == 1; }));
  rig.finish();
  EXPECT_EQ(rig.logs.count_containing("signature does not verify with the DazoZive key"), 1u);
  EXPECT_EQ(read(rig.stats->net_errors), 1u);
  EXPECT_EQ(rig.job()->job_id, "tpl1#20000");
  EXPECT_EQ(slept_before_job.load(), 200u) << "a refused job waits 10 s in 50 ms slices";
}

// The pool's next template answered as `result`, as is.
Fault template_result(nlohmann::json result) {
  // With remaining set to 1 the fault applies to a single answer, and the pool serves normally
  // afterwards.
  Fault f;
  f.kind = FaultKind::Result;
  f.method = "quantus_getBlockTemplate";
  f.remaining = 1;
  f.result = std::move(result);
  return f;
}

// setup may alter the pool config and returns the fault to inject, if any. require_signed is
// passed to the policy switch inverted, because that switch is stated as accepting unsigned jobs.
struct RefusalCase {
  const char* name;
  std::function<std::optional<Fault>(TestPoolConfig&)> setup;
  bool require_signed;
  const char* reason;
  bool hints;  // the two lines on the signature rules follow the refusal line
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class GetworkRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Only the two signature causes append the rule lines, and they do so inside the same log entry,
// so exactly one captured line is expected in every case.
TEST_P(GetworkRefusal, ExplainsTheSignatureRulesOnlyForASignatureRefusal) {
  const RefusalCase& c = GetParam();
  SignedJobsPolicy policy(!c.require_signed);
  TestPoolConfig config;
  const std::optional<Fault> fault = c.setup(config);
  GetworkRig rig(config);
  if (fault) rig.served.pool().add_fault(*fault);
  rig.on_log = [&](std::string_view) { raise_stop(*rig.stop); };  // the first refusal is enough
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const auto lines = rig.logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  std::string expected = fmt::format("[pool] JOB REFUSED from {}: {}.", rig.served.url(), c.reason);
  if (c.hints) {
    expected +=
        "\n[pool] a job that carries an DazoZive signature must verify with the DazoZive key, and\n"
        "[pool] --require-signed-jobs refuses unsigned jobs. Nothing is being mined; retrying every 10 s.";
  }
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(read(rig.stats->net_errors), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GetworkRefusal,
    testing::Values(RefusalCase{"JobIdBeyondItsBound",
                                [](TestPoolConfig&) {
                                  return template_result({{"job_id", std::string(MAX_JOB_ID_BYTES + 1, 'i')}});
                                },
                                false, "job_id of 129 bytes, longer than 128", false},
                    // The signature member too, under --require-signed-jobs: its size is
                    // a bound, whatever the signature rules.
                    RefusalCase{"SignatureBeyondItsBound",
                                [](TestPoolConfig&) {
                                  return template_result({{"sig", std::string(MAX_TEMPLATE_TEXT_BYTES + 1, 's')}});
                                },
                                true, "sig of 257 bytes, longer than 256", false},
                    RefusalCase{"SignatureThatDoesNotVerify",
                                [](TestPoolConfig& config) {
                                  config.signing_seed_hex = std::string(64, 'a');
                                  Fault f;
                                  f.kind = FaultKind::BadSignature;
                                  f.remaining = 1;
                                  return std::optional<Fault>(f);
                                },
                                false, "signature does not verify with the DazoZive key", true},
                    RefusalCase{"UnsignedWhileSignaturesAreRequired",
                                [](TestPoolConfig&) { return std::optional<Fault>(); }, true,
                                "job not signed (no 'sig' field) and --require-signed-jobs is set", true}),
    [](const auto& info) { return std::string(info.param.name); });

// With no hooks set, the loop uses the steady clock and real sleeps. hashrate is null here, and a
// paused pool with a 20 ms hint must still see repeated requests without any net errors.
TEST(GetworkLoop, RunsOnTheRealClockWhenNoHooksAreGiven) {
  ServedPool served(manual_pool());
  served.pool().set_paused(true, 20);
  auto stats = std::make_shared<Stats>();
  GetworkArgs args{.clients = served.clients(),
                   .slot = std::make_shared<JobSlot>(),
                   .stats = stats,
                   .stop_flag = make_stop_flag(),
                   .queue = std::make_shared<ShareQueue>(stats, 4),
                   .hashrate = nullptr,
                   .devfee = std::make_shared<DevFeeSchedule>(1000, std::chrono::steady_clock::now()),
                   .wait_ms = 1'000};
  auto stop = args.stop_flag;
  std::thread loop(getwork_loop, args);
  // Real 20 ms pauses between "no job" answers.
  EXPECT_TRUE(eventually([&] { return served.pool().account(USER_ADDRESS, USER_WORKER).no_job >= 3; }));
  raise_stop(*stop);
  loop.join();
  EXPECT_EQ(read(stats->net_errors), 0u);
}

struct StopCase {
  const char* name;
  std::function<void(testpool::TestPool&)> setup;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class GetworkStop : public ::testing::TestWithParam<StopCase> {};

// For each kind of wait (failure back-off, signature refusal, a 5 s no-job hint), the stop flag is
// raised during the third sleep. The loop must make no fourth sleep, so a long wait ends at the
// slice in progress.
TEST_P(GetworkStop, EndsTheWaitWithinOneSlice) {
  SignedJobsPolicy require(false);  // makes the unsigned pool a refusing one
  GetworkRig rig;
  GetParam().setup(rig.served.pool());
  size_t sleeps_when_stopped = 0;
  rig.on_sleep = [&] {
    // on_sleep runs after the sleep has been recorded, so a size of 3 means the third slice has
    // just ended.
    if (rig.slept().size() == 3) {
      sleeps_when_stopped = 3;
      raise_stop(*rig.stop);
    }
  };
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  EXPECT_EQ(sleeps_when_stopped, 3u);
  EXPECT_EQ(rig.slept().size(), 3u) << "no sleep after the flag";
}

INSTANTIATE_TEST_SUITE_P(Waits, GetworkStop,
                         ::testing::Values(StopCase{"Backoff",
                                                    [](testpool::TestPool& p) {
                                                      Fault f;
                                                      f.kind = FaultKind::HttpError;
                                                      p.add_fault(f);
                                                    }},
                                           StopCase{"Refused", [](testpool::TestPool&) {}},
                                           StopCase{"NoJob", [](testpool::TestPool& p) { p.set_paused(true, 5'000); }}),
                         test::ByName());

struct RateCase {
  const char* name;
  uint64_t hashes;
  std::optional<double> hint;
  std::optional<double> reported;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class GetworkHashrate : public ::testing::TestWithParam<RateCase> {};

// The meter starts 10 fake seconds before the first request. That request carries the measured
// rate (20 000 hashes give 2 000 per second), or the hint when no hashes were counted. It carries
// nothing when neither exists or when the rate is below one, as with 7 hashes giving 0.7.
TEST_P(GetworkHashrate, IsSentOnlyWhenMeaningful) {
  GetworkRig rig;
  rig.meter = std::make_shared<HashrateMeter>(GetParam().hint, rig.hashes, rig.clock.now());
  rig.hashes->add(0, GetParam().hashes);
  rig.clock.advance(10s);
  rig.on_log = [&](std::string_view) { raise_stop(*rig.stop); };
  rig.start();
  ASSERT_TRUE(rig.wait_stopped());
  rig.finish();
  const auto requests = rig.served.pool().template_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The pool's per-account record must match what the request sent, including no value at all.
  EXPECT_EQ(requests[0].hashrate, GetParam().reported);
  EXPECT_EQ(rig.served.pool().account(USER_ADDRESS, USER_WORKER).last_hashrate, GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetworkHashrate,
                         ::testing::Values(RateCase{"Measured", 20'000, std::nullopt, 2'000.0},
                                           RateCase{"HintBeforeHashes", 0, 1'500.0, 1'500.0},
                                           RateCase{"Nothing", 0, std::nullopt, std::nullopt},
                                           RateCase{"BelowOne", 7, std::nullopt, std::nullopt}),
                         test::ByName());

}  // namespace
}  // namespace aza::loops_test
