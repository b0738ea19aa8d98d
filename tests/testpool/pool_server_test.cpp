// The test pool over real loopback HTTP: RPC, /stats, /control, dropped
// answers and a prompt stop while a long poll waits.
#include "testpool/pool_server.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <httplib.h>

#include "pool_test_support.h"

namespace aza::testpool {
namespace {

using nlohmann::json;

// Each test gets a new pool and server. Port 0 lets the system pick a free port, and the 10 s read
// timeout keeps a hung answer from stalling the test run.
class PoolServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = make_pool();
    server_ = std::make_unique<PoolServer>(*pool_);
    auto port = server_->start("127.0.0.1", 0);
    ASSERT_TRUE(port.ok()) << port.error().chain();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", *port);
    client_->set_read_timeout(10, 0);
  }
  // Runs even when an assertion in the test fails, so the server always stops.
  void TearDown() override { server_->stop(); }

  // Posts to "/", with template requests as the default method.
  httplib::Result rpc(const json& params, const char* method = "quantus_getBlockTemplate") {
    const json request = {{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    return client_->Post("/", request.dump(), "application/json");
  }

  std::unique_ptr<TestPool> pool_;
  std::unique_ptr<PoolServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PoolServerTest, ServesRpcOnAnyPathAndStats) {
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/");
  auto res = rpc({{"address", ADDRESS}, {"worker", WORKER}});
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["result"]["job_id"], "tpl1#20000");

  const json request = {
      {"id", 2}, {"method", "quantus_getBlockTemplate"}, {"params", {{"address", ADDRESS}, {"worker", "w2"}}}};
  // A different path gets the same RPC answer.
  res = client_->Post("/rpc/v1", request.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_TRUE(json::parse(res->body).contains("result"));

  res = client_->Get("/stats");
  ASSERT_TRUE(res);
  const json stats = json::parse(res->body);
  // Stats count templates under "address/worker".
  EXPECT_EQ(stats["accounts"][ADDRESS + "/" + WORKER]["templates"], 1);
  EXPECT_EQ(stats["template"], "tpl1");
}

TEST_F(PoolServerTest, ControlSteersThePool) {
  // While paused, a template request returns an error that carries the requested retry time.
  auto res = client_->Post("/control", R"({"action":"pause","retry_in_ms":300})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  res = rpc({{"address", ADDRESS}, {"worker", WORKER}});
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["error"]["data"]["retry_in_ms"], 300);

  client_->Post("/control", R"({"action":"resume"})", "application/json");
  client_->Post("/control", R"({"action":"new_template"})", "application/json");
  client_->Post("/control", R"({"action":"difficulty","difficulty":9,"address":"qzUserAddress","worker":"rig1"})",
                "application/json");
  res = rpc({{"address", ADDRESS}, {"worker", WORKER}});
  ASSERT_TRUE(res);
  // After one new template and difficulty 9 for this session, the job id changes from tpl1#20000
  // to tpl2#9.
  EXPECT_EQ(json::parse(res->body)["result"]["job_id"], "tpl2#9");

  // A body that is not an object, an unknown action, an unknown fault kind and malformed JSON must
  // each get 400.
  for (const char* bad : {"[]", R"({"action":"explode"})", R"({"action":"fault","kind":"meteor"})", "{nope"}) {
    res = client_->Post("/control", bad, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad;
  }
}

TEST_F(PoolServerTest, DroppedAnswerIsATransportFailure) {
  // The count of 1 drops exactly one answer, so the next request is served.
  auto res = client_->Post("/control", R"({"action":"fault","kind":"drop","count":1})", "application/json");
  ASSERT_TRUE(res);
  res = rpc({{"address", ADDRESS}, {"worker", WORKER}});
  EXPECT_FALSE(res) << "the client must not see a complete answer";
  res = rpc({{"address", ADDRESS}, {"worker", WORKER}});
  ASSERT_TRUE(res) << "the next request is served again";
  EXPECT_EQ(res->status, 200);
}

TEST_F(PoolServerTest, StopEndsAWaitingLongPoll) {
  const std::string held = get_template(*pool_)["result"]["job_id"];
  auto waiting = std::async(std::launch::async, [&] {
    // The request already holds the current job and asks to wait up to a minute, so only stop can
    // end it in time.
    return rpc({{"address", ADDRESS}, {"current_job_id", held}, {"wait_ms", 60'000}, {"worker", WORKER}});
  });
  // Waits until the pool is holding the request, so that stop ends a real wait instead of racing
  // the request as it arrives.
  ASSERT_TRUE(long_poll_waits(*pool_)) << "the long poll never waited";
  const auto start = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(PoolServer, RefusesABusyPort) {
  auto pool = make_pool();
  PoolServer first(*pool);
  auto port = first.start("127.0.0.1", 0);
  ASSERT_TRUE(port.ok());
  PoolServer second(*pool);
  // The first server still holds the port, so the second start must fail.
  EXPECT_FALSE(second.start("127.0.0.1", *port).ok());
}

}  // namespace
}  // namespace aza::testpool
