// The test pool's protocol, driven in-process: templates and long polls,
// "no job", every submission answer, faults and accounting.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "case_name.h"
#include "pool_test_support.h"
#include "pow/poseidon2.h"
#include "pow/target.h"
#include "testpool/difficulty_target.h"

namespace aza::testpool {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The job id is the template id, "#", then the session's share difficulty, so share_difficulty 300
// on the first template gives "tpl1#300"; first_height is the height that template reports.
TEST(TestPoolTemplates, CarryTheSessionsWork) {
  TestPoolConfig config;
  config.share_difficulty = 300;
  config.block_difficulty = 90'000;
  config.first_height = 42;
  auto pool = make_pool(config);
  const json a = get_template(*pool)["result"];
  // A second worker name under the same address opens a second session on the same template, which
  // lets the hash and prefix checks below tell sessions apart.
  const json b = get_template(*pool, ADDRESS, "rig2")["result"];

  EXPECT_EQ(a["job_id"], "tpl1#300");
  EXPECT_EQ(a["height"], 42);
  EXPECT_EQ(a["share_difficulty"], 300);
  EXPECT_EQ(a["net_difficulty"], 90'000);
  EXPECT_EQ(a["share_target"], hex_encode(target_for_difficulty(300)));
  EXPECT_EQ(a["block_target"], hex_encode(target_for_difficulty(90'000)));
  // 64 hex characters are 32 bytes; the submit test below copies exactly these bytes in front of
  // the nonce.
  EXPECT_EQ(a["mining_hash"].get<std::string>().size(), 64u);
  // Sessions on one template share its mining hash and differ only in nonce prefix.
  EXPECT_EQ(a["mining_hash"], b["mining_hash"]);
  EXPECT_NE(a["nonce_prefix"], b["nonce_prefix"]) << "each session has its own prefix";
  EXPECT_FALSE(a.contains("sig")) << "no signing seed, no signature";
}

// Each roll raises the template counter and the height by one and changes the mining hash.
TEST(TestPoolTemplates, RollGivesANewTemplateAndHeight) {
  auto pool = make_pool();
  const json first = get_template(*pool)["result"];
  pool->roll_template();
  const json second = get_template(*pool)["result"];
  // Only the "tpl2#" head is compared, leaving the difficulty suffix out of the check.
  EXPECT_EQ(second["job_id"].get<std::string>().substr(0, 5), "tpl2#");
  EXPECT_EQ(second["height"], first["height"].get<uint64_t>() + 1);
  EXPECT_NE(second["mining_hash"], first["mining_hash"]);
  // The count includes the template made when the pool was created, so one roll reports 2.
  EXPECT_EQ(pool->templates_rolled(), 2u);
}

// A current_job_id that differs from the session's job is answered without waiting, even with
// wait_ms 10,000; the 5,000 ms bound only has to tell that apart from a full wait. The "20000"
// after "#" is the default share difficulty.
TEST(TestPoolLongPoll, AnswersAtOnceWhenTheMinerHoldsAnotherJob) {
  auto pool = make_pool();
  const auto start = Clock::now();
  const json reply = get_template(*pool, ADDRESS, WORKER, std::string("something-old#1"), 10'000);
  EXPECT_LT(Clock::now() - start, milliseconds(5'000));
  EXPECT_EQ(reply["result"]["job_id"], "tpl1#20000");
}

// Holding the current job makes the pool wait the whole wait_ms and then answer with the same job
// id rather than an error.
TEST(TestPoolLongPoll, WaitsUntilWaitMsThenRepeatsTheJob) {
  auto pool = make_pool();
  const std::string held = get_template(*pool)["result"]["job_id"];
  const auto start = Clock::now();
  const json reply = get_template(*pool, ADDRESS, WORKER, held, 120);
  EXPECT_GE(Clock::now() - start, milliseconds(120));
  EXPECT_EQ(reply["result"]["job_id"], held);
}

// One long-poll wake-up: the change applied to the pool while a request waits, and the job id the
// waiter must then receive.
struct WakeCase {
  const char* name;
  std::function<void(TestPool&)> change;
  std::string expected_job_id;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

// test::ByName() in the instantiation names each case by its name field.
class TestPoolLongPollWakes : public ::testing::TestWithParam<WakeCase> {};

TEST_P(TestPoolLongPollWakes, OnAChangeOfTheSessionsJob) {
  auto pool = make_pool();
  const std::string held = get_template(*pool)["result"]["job_id"];
  // std::launch::async runs the long poll on its own thread so this thread can change the pool
  // while it waits; the lambda captures pool by reference, and waiting.get() finishes with it
  // before the test ends.
  auto waiting = std::async(std::launch::async, [&] { return get_template(*pool, ADDRESS, WORKER, held, 20'000); });
  // long_poll_waits returns true once the request is parked, so the change below lands during the
  // wait; a change made before the request arrived would make it answer at once and prove nothing.
  ASSERT_TRUE(long_poll_waits(*pool)) << "the long poll never waited";
  GetParam().change(*pool);
  // The request asked for 20,000 ms, so readiness within 10 s shows the change ended the wait
  // rather than its timeout.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get()["result"]["job_id"], GetParam().expected_job_id);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TestPoolLongPollWakes,
    ::testing::Values(WakeCase{"NewTemplate", [](TestPool& p) { p.roll_template(); }, "tpl2#20000"},
                      WakeCase{"SessionDifficulty",
                               [](TestPool& p) {
                                 // A per-session difficulty keyed by address and worker changes
                                 // only the job id's suffix while the template stays tpl1; the
                                 // nullopt case below sets the default, which this session also
                                 // follows.
                                 p.set_share_difficulty(WorkerKey{ADDRESS, WORKER}, 50);
                               },
                               "tpl1#50"},
                      WakeCase{"DefaultDifficulty", [](TestPool& p) { p.set_share_difficulty(std::nullopt, 70); },
                               "tpl1#70"}),
    test::ByName());

// No one calls roll_template here: a template_interval of 100 ms makes the pool roll on its own,
// and that roll must end a 10,000 ms wait with a new job id.
TEST(TestPoolLongPoll, ScheduledTemplatesEndAWait) {
  TestPoolConfig config;
  config.template_interval = milliseconds(100);
  // create returns a result that is checked before use, and two dereferences reach the TestPool
  // through it.
  auto pool = TestPool::create(config);
  ASSERT_TRUE(pool.ok());
  const std::string held = get_template(**pool)["result"]["job_id"];
  const json reply = get_template(**pool, ADDRESS, WORKER, held, 10'000);
  EXPECT_NE(reply["result"]["job_id"], held);
}

// Pausing with a retry hint answers ERR_NO_JOB with data {"retry_in_ms": 800}; pausing without one
// omits the data member entirely.
TEST(TestPoolNoJob, AnswersMinus32011WithTheRetryHint) {
  auto pool = make_pool();
  pool->set_paused(true, 800);
  json reply = get_template(*pool);
  EXPECT_EQ(reply["error"]["code"], ERR_NO_JOB);
  EXPECT_EQ(reply["error"]["data"], json({{"retry_in_ms", 800}}));

  pool->set_paused(true);
  reply = get_template(*pool);
  EXPECT_EQ(reply["error"]["code"], ERR_NO_JOB);
  EXPECT_FALSE(reply["error"].contains("data"));

  pool->set_paused(false);
  EXPECT_TRUE(get_template(*pool).contains("result"));
  // Only the two paused requests count as no_job; the third, answered with a result, adds nothing.
  EXPECT_EQ(pool->account(ADDRESS, WORKER).no_job, 2u);
}

// Pausing must release a long poll already parked on the current job, answering it with ERR_NO_JOB
// instead of leaving it until wait_ms.
TEST(TestPoolNoJob, PauseEndsAWaitingLongPoll) {
  auto pool = make_pool();
  const std::string held = get_template(*pool)["result"]["job_id"];
  auto waiting = std::async(std::launch::async, [&] { return get_template(*pool, ADDRESS, WORKER, held, 20'000); });
  ASSERT_TRUE(long_poll_waits(*pool)) << "the long poll never waited";
  pool->set_paused(true, 100);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get()["error"]["code"], ERR_NO_JOB);
}

// Every hash the pool judges is checked here against the host hash and the
// share target, so a pool that answered from anything else would show.
TEST(TestPoolSubmit, JudgesSharesByTheHostHash) {
  TestPoolConfig config;
  config.share_difficulty = 2;  // about one nonce in two is a share
  auto pool = make_pool(config);
  const json job = get_template(*pool)["result"];
  auto mining_hash = hex_decode(job["mining_hash"].get<std::string>());
  ASSERT_TRUE(mining_hash.ok());
  int shares = 0;
  int refused = 0;
  for (uint64_t n = 0; n < 24; ++n) {
    const std::string nonce_hex = nonce_for(job["nonce_prefix"], n);
    // The hash input is the 32-byte mining hash followed by the nonce decoded from hex at offset
    // 32.
    PowInput input{};
    std::copy(mining_hash->begin(), mining_hash->end(), input.begin());
    ASSERT_TRUE(hex_decode_into(nonce_hex, std::span(input).subspan(32)).ok());
    const bool is_share = meets_target(poseidon2_hash(input), target_for_difficulty(2));
    const json reply = submit(*pool, job["job_id"], nonce_hex);
    if (is_share) {
      EXPECT_EQ(reply["result"]["status"], "share") << n;
      ++shares;
    } else {
      EXPECT_EQ(reply["error"]["code"], ERR_LOW_DIFFICULTY) << n;
      // A low-difficulty refusal reports the share difficulty in force, 2 here.
      EXPECT_EQ(reply["error"]["data"]["share_difficulty"], 2);
      ++refused;
    }
  }
  // Both counts must be non-zero so each branch of the loop ran; the account must then split the
  // 24 submissions exactly as the host did.
  EXPECT_GT(shares, 0);
  EXPECT_GT(refused, 0);
  const WorkerAccount account = pool->account(ADDRESS, WORKER);
  EXPECT_EQ(account.shares, static_cast<uint64_t>(shares));
  EXPECT_EQ(account.rejected, static_cast<uint64_t>(refused));
  EXPECT_EQ(account.submissions, 24u);
}

struct Submitted {
  json reply;
  WorkerAccount account;
};

// Fixture for submission answers: a pool where every hash passes the share target, plus the first
// job issued to the default session, which the cases submit against.
class TestPoolSubmitAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPoolConfig config;
    config.share_difficulty = 1;             // every hash is a share...
    config.block_difficulty = ~uint64_t{0};  // ...and none a block, unless a test says so
    // With a 60 s late window, work on a template replaced by a roll is still answered "late"
    // within a test, not stale.
    config.late_window = milliseconds(60'000);
    pool_ = make_pool(config);
    job_ = get_template(*pool_)["result"];
  }
  // The same n always gives the same nonce under this session's prefix, which the duplicate case
  // relies on.
  std::string nonce(uint64_t n) const { return nonce_for(job_["nonce_prefix"], n); }

  std::unique_ptr<TestPool> pool_;
  json job_;
};

TEST_F(TestPoolSubmitAnswers, ShareThenDuplicate) {
  json reply = submit(*pool_, job_["job_id"], nonce(1));
  // The whole result object is compared, so any extra member in a share answer fails here.
  EXPECT_EQ(reply["result"], json({{"share_difficulty", 1}, {"status", "share"}}));
  reply = submit(*pool_, job_["job_id"], nonce(1));
  // Only the first of two identical submissions counts as a share; the second is counted in
  // duplicates.
  EXPECT_EQ(reply["error"]["code"], ERR_DUPLICATE);
  const WorkerAccount account = pool_->account(ADDRESS, WORKER);
  EXPECT_EQ(account.shares, 1u);
  EXPECT_EQ(account.duplicates, 1u);
}

// A replaced template's job is "late" inside late_window; with a window of zero it is refused as
// ERR_STALE and counted in stale.
TEST_F(TestPoolSubmitAnswers, LateAfterARollThenStaleAfterTheWindow) {
  pool_->roll_template();
  EXPECT_EQ(submit(*pool_, job_["job_id"], nonce(2))["result"]["status"], "late");

  TestPoolConfig config;
  config.share_difficulty = 1;
  config.late_window = milliseconds(0);
  auto strict = make_pool(config);
  const json job = get_template(*strict)["result"];
  strict->roll_template();
  // With no window, stale as soon as the steady clock has moved past the roll.
  const auto rolled = std::chrono::steady_clock::now();
  // Spin, without sleeping, until steady_clock reads later than just after the roll, so the
  // submission is timed strictly after it even on a coarse clock.
  while (std::chrono::steady_clock::now() == rolled) {
  }
  const json reply = submit(*strict, job["job_id"], nonce_for(job["nonce_prefix"], 2));
  EXPECT_EQ(reply["error"]["code"], ERR_STALE);
  EXPECT_EQ(strict->account(ADDRESS, WORKER).stale, 1u);
}

// With block difficulty 1 any share also meets the block target; a found block makes the pool roll
// to tpl2 itself and count the block for the worker.
TEST_F(TestPoolSubmitAnswers, BlockRollsTheTemplate) {
  TestPoolConfig config;
  config.share_difficulty = 1;
  config.block_difficulty = 1;
  auto pool = make_pool(config);
  const json job = get_template(*pool)["result"];
  EXPECT_EQ(submit(*pool, job["job_id"], nonce_for(job["nonce_prefix"], 3))["result"]["status"], "block");
  EXPECT_EQ(pool->current_template_id(), "tpl2");
  EXPECT_EQ(pool->account(ADDRESS, WORKER).blocks, 1u);
}

// One refused request: a name for the listing, a sender given the pool and the fixture's job, and
// the error code that must come back.
struct RefusalCase {
  const char* name;
  std::function<json(TestPool&, const json& job)> send;
  int64_t code;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Reuses TestPoolSubmitAnswers' pool and job, so every sender starts from an issued, current job
// and changes only the part its case breaks.
class TestPoolRefusals : public TestPoolSubmitAnswers, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TestPoolRefusals, AnswerWithTheirCode) {
  const json reply = GetParam().send(*pool_, job_);
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  EXPECT_EQ(reply["error"]["code"], GetParam().code);
  // Every refusal must also carry a non-empty message, not only a code.
  EXPECT_FALSE(reply["error"]["message"].get<std::string>().empty());
}

// An unknown template id answers ERR_STALE, while the current template with a difficulty never
// handed out, 999, answers ERR_UNKNOWN_VARIANT; the other cases break the nonce's prefix, length
// or presence, or the method name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestPoolRefusals,
    ::testing::Values(
        RefusalCase{"UnknownTemplate",
                    [](TestPool& p, const json& j) { return submit(p, "tpl99#1", nonce_for(j["nonce_prefix"], 1)); },
                    ERR_STALE},
        RefusalCase{"VariantNeverIssued",
                    [](TestPool& p, const json& j) { return submit(p, "tpl1#999", nonce_for(j["nonce_prefix"], 1)); },
                    ERR_UNKNOWN_VARIANT},
        RefusalCase{"ForeignPrefix",
                    [](TestPool& p, const json& j) { return submit(p, j["job_id"], nonce_for("00000000", 1)); },
                    ERR_FOREIGN_PREFIX},
        RefusalCase{"ShortNonce",
                    [](TestPool& p, const json& j) {
                      // Dropping the first hex digit leaves the nonce one character short, refused
                      // as invalid params.
                      return submit(p, j["job_id"], nonce_for(j["nonce_prefix"], 1).substr(1));
                    },
                    ERR_INVALID_PARAMS},
        RefusalCase{
            "MissingNonce",
            [](TestPool& p, const json& j) {
              // Built by hand with call() so the params can leave out the nonce altogether.
              return call(p, "quantus_submitWork", {{"address", ADDRESS}, {"job_id", j["job_id"]}, {"worker", WORKER}});
            },
            ERR_INVALID_PARAMS},
        RefusalCase{"UnknownMethod",
                    [](TestPool& p, const json&) { return call(p, "quantus_nothing", json::object()); },
                    ERR_NO_METHOD}),
    test::ByName());

// Three envelope failures: text that is not JSON, JSON that is an array rather than an object, and
// an object whose method is not a string; the last still echoes its id "x9".
TEST(TestPoolEnvelope, BadRequestsGetJsonRpcErrors) {
  auto pool = make_pool();
  EXPECT_EQ(json::parse(pool->handle("{oops").body)["error"]["code"], ERR_PARSE);
  EXPECT_EQ(json::parse(pool->handle("[1,2]").body)["error"]["code"], ERR_INVALID_REQUEST);
  const json reply = json::parse(pool->handle(R"({"id":"x9","method":5})").body);
  EXPECT_EQ(reply["error"]["code"], ERR_INVALID_REQUEST);
  EXPECT_EQ(reply["id"], "x9");
}

// The first request sets every optional field, the second comes from get_template; requests are
// recorded in arrival order, with optional fields present only when sent.
TEST(TestPoolRequests, RemembersWhatTheMinerAskedFor) {
  auto pool = make_pool();
  call(*pool, "quantus_getBlockTemplate",
       {{"address", ADDRESS}, {"current_job_id", "x#1"}, {"hashrate", 1234.5}, {"wait_ms", 5}, {"worker", WORKER}});
  get_template(*pool);
  const auto requests = pool->template_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].current_job_id, "x#1");
  EXPECT_EQ(requests[0].wait_ms, 5u);
  EXPECT_EQ(requests[0].hashrate, 1234.5);
  EXPECT_FALSE(requests[1].current_job_id.has_value());
  EXPECT_FALSE(requests[1].hashrate.has_value());
  // The second request sent no hashrate, yet last_hashrate keeps 1234.5: an absent value does not
  // clear the last one reported.
  EXPECT_EQ(pool->account(ADDRESS, WORKER).last_hashrate, 1234.5);
  // stats_json keys accounts by "address/worker", and both requests count as templates.
  EXPECT_EQ(pool->stats_json()["accounts"][ADDRESS + "/" + WORKER]["templates"], 2);
}

// An HttpError fault replaces the whole HTTP reply, status and body, for as many requests as
// remaining allows; then the pool's own answer returns.
TEST(TestPoolFaults, ReplaceTheAnswerAndWearOut) {
  auto pool = make_pool();
  Fault http;
  http.kind = FaultKind::HttpError;
  http.http_status = 502;
  http.body = "bad gateway";
  http.remaining = 1;
  pool->add_fault(http);
  const json request = {
      {"id", 1}, {"method", "quantus_getBlockTemplate"}, {"params", {{"address", ADDRESS}, {"worker", WORKER}}}};
  RpcReply reply = pool->handle(request.dump());
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, "bad gateway");
  reply = pool->handle(request.dump());
  EXPECT_EQ(reply.status, 200) << "a fault with a count wears out";
}

// A fault with a method applies only to that method, so get_template is answered normally while
// every submission gets the forced code, message and data.
TEST(TestPoolFaults, FollowTheirMethod) {
  auto pool = make_pool();
  Fault forced;
  forced.kind = FaultKind::RpcError;
  forced.method = "quantus_submitWork";
  forced.code = -32010;
  forced.message = "forced stale";
  forced.data = {{"why", "test"}};
  pool->add_fault(forced);
  EXPECT_TRUE(get_template(*pool).contains("result"));
  for (int i = 0; i < 2; ++i) {  // no count: applies until cleared
    const json reply = submit(*pool, "any", "00");
    EXPECT_EQ(reply["error"], json({{"code", -32010}, {"data", {{"why", "test"}}}, {"message", "forced stale"}}));
  }
  pool->clear_faults();
  // After clear_faults the pool's own checks answer again and refuse these params as invalid.
  EXPECT_EQ(submit(*pool, "any", "00")["error"]["code"], ERR_INVALID_PARAMS);
}

// A Result fault forces any result object; a MalformedJson fault keeps status 200 but sends a body
// that does not parse.
TEST(TestPoolFaults, ForcedResultAndMalformedJson) {
  auto pool = make_pool();
  Fault odd;
  odd.kind = FaultKind::Result;
  odd.remaining = 1;
  odd.result = {{"status", "BLOCK"}};
  pool->add_fault(odd);
  // "x" and "y" are no real job or nonce, so the BLOCK status can only come from the fault.
  EXPECT_EQ(submit(*pool, "x", "y")["result"], json({{"status", "BLOCK"}}));

  Fault broken;
  broken.kind = FaultKind::MalformedJson;
  broken.remaining = 1;
  pool->add_fault(broken);
  const RpcReply reply = pool->handle(R"({"id":1,"method":"quantus_getBlockTemplate","params":{}})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(json::accept(reply.body));
}

// A Delay fault holds the reply for at least its delay and then sends the normal answer.
TEST(TestPoolFaults, DelayHoldsTheAnswer) {
  auto pool = make_pool();
  Fault slow;
  slow.kind = FaultKind::Delay;
  slow.delay = milliseconds(80);
  slow.remaining = 1;
  pool->add_fault(slow);
  const auto start = Clock::now();
  EXPECT_TRUE(get_template(*pool).contains("result"));
  EXPECT_GE(Clock::now() - start, milliseconds(80));
}

// A 64-character hex signing seed makes templates carry sig and sig_alg; each fault below then
// spoils or drops the signature of one template.
TEST(TestPoolFaults, SignatureFaults) {
  TestPoolConfig config;
  config.signing_seed_hex = std::string(64, '7');
  auto pool = make_pool(config);
  const json good = get_template(*pool)["result"];
  ASSERT_TRUE(good.contains("sig"));
  EXPECT_EQ(good["sig_alg"], SIGNATURE_SCHEME);

  Fault bad;
  bad.kind = FaultKind::BadSignature;
  bad.remaining = 1;
  pool->add_fault(bad);
  const json spoiled = get_template(*pool)["result"];
  // The spoiled signature keeps a real one's length, 128 hex characters, so only its value tells
  // it apart.
  EXPECT_EQ(spoiled["sig"].get<std::string>().size(), 128u);
  EXPECT_NE(spoiled["sig"], good["sig"]);

  Fault none;
  none.kind = FaultKind::Unsigned;
  none.remaining = 1;
  pool->add_fault(none);
  EXPECT_FALSE(get_template(*pool)["result"].contains("sig"));
  // Once the Unsigned fault is used up the template is signed again, and with no roll in between
  // the signature equals the first one.
  EXPECT_EQ(get_template(*pool)["result"]["sig"], good["sig"]);
}

// fault_from_json reads the control form: "count" fills remaining, and kind is given as a
// lowercase name such as "rpc_error".
TEST(TestPoolFaults, ReadFromControlJson) {
  auto fault = fault_from_json(
      {{"kind", "rpc_error"}, {"method", "m"}, {"count", 2}, {"code", -5}, {"message", "no"}, {"data", {1, 2}}});
  ASSERT_TRUE(fault.ok()) << fault.error().chain();
  EXPECT_EQ(fault->kind, FaultKind::RpcError);
  EXPECT_EQ(fault->method, "m");
  EXPECT_EQ(fault->remaining, 2u);
  EXPECT_EQ(fault->code, -5);
  EXPECT_EQ(fault->data, json({1, 2}));
  // An unknown kind and a delay_ms that is not a number are both rejected rather than defaulted.
  EXPECT_FALSE(fault_from_json({{"kind", "meteor"}}).ok());
  EXPECT_FALSE(fault_from_json({{"kind", "delay"}, {"delay_ms", "soon"}}).ok());
}

}  // namespace
}  // namespace aza::testpool
