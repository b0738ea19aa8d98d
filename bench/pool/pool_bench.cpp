// Costs on the share path (queue, slot) and of one pool call on loopback,
// with the kept-alive connection against a fresh client per call.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <thread>

#include "common/stats.h"
#include "pool/job_parse.h"
#include "pool/job_signature.h"
#include "pool/rpc_client.h"
#include "pipeline/share_queue.h"

namespace aza {
namespace {

JobRef make_job(std::string id) {
  auto job = std::make_shared<Job>();
  job->job_id = std::move(id);
  return job;
}

// Puts the serial in the first 8 nonce bytes in host byte order and sets hash[0] from bits 24 to
// 31 of the product; serial 1 gives 0x9E3779B1, so hash[0] is 0x9E.
ShareCandidate candidate(const JobRef& job, uint64_t serial) {
  ShareCandidate c;
  c.job = job;
  std::memcpy(c.nonce.data(), &serial, sizeof serial);
  c.hash[0] = static_cast<uint8_t>(serial * 2654435761u >> 24);
  return c;
}

// Each iteration pushes one share and pops one; the capacity of 1024 exceeds the largest backlog
// of 1000 plus the one pushed per iteration.
void BM_QueuePushPop(benchmark::State& state) {
  auto stats = std::make_shared<Stats>();
  JobSlot slot;
  JobRef job = make_job("tmpl#1");
  slot.publish(job);
  ShareQueue queue(stats, 1024);
  // Captures the slot by reference, so the slot must outlive every push that uses the predicate.
  const JobIdPredicate valid = [&slot](std::string_view id) { return job_valid_predicate(slot, id); };
  // A standing backlog so insertion and the pop's purge see a real queue.
  uint64_t serial = 0;
  for (int i = 0; i < state.range(0); ++i) queue.push(candidate(job, serial++), valid);
  for (auto _ : state) {
    queue.push(candidate(job, serial++), valid);
    benchmark::DoNotOptimize(queue.pop(slot));
  }
  state.SetLabel(fmt::format("backlog {}", state.range(0)));
}
BENCHMARK(BM_QueuePushPop)->Arg(0)->Arg(64)->Arg(1000);

void BM_QueuePushShed(benchmark::State& state) {
  auto stats = std::make_shared<Stats>();
  JobSlot slot;
  JobRef job = make_job("tmpl#1");
  slot.publish(job);
  ShareQueue queue(stats, 256);
  const JobIdPredicate valid = [&slot](std::string_view id) { return job_valid_predicate(slot, id); };
  uint64_t serial = 0;
  for (auto _ : state) queue.push(candidate(job, serial++), valid);  // full after 256: sheds every time
}
BENCHMARK(BM_QueuePushShed);

void BM_SlotCurrent(benchmark::State& state) {
  JobSlot slot;
  slot.publish(make_job("tmpl#1"));
  for (auto _ : state) benchmark::DoNotOptimize(slot.current());
}
BENCHMARK(BM_SlotCurrent);

void BM_SlotRetiredValidity(benchmark::State& state) {
  JobSlot slot;
  // Publishes t0 through t8 in that order before the loop.
  for (int i = 0; i < 9; ++i) slot.publish(make_job(fmt::format("t{}", i)));
  for (auto _ : state) benchmark::DoNotOptimize(slot.is_job_valid("t1#3"));  // last of 8 entries scanned
}
BENCHMARK(BM_SlotRetiredValidity);

const nlohmann::json& sample_template() {
  // Built once on first use, so the parse and verify loops time no JSON construction.
  static const nlohmann::json t{{"nonce_prefix", "01020304"},
                                {"share_target", std::string(2, '0') + std::string(126, 'f')},
                                {"block_target", std::string(8, '0') + std::string(120, 'f')},
                                {"job_id", "tmpl#2"},
                                {"mining_hash", "ad763674ec79cfea8b8e1503fd9e1fffb8754f196def1adebde4133f2d7d37f5"},
                                {"height", 12345},
                                {"share_difficulty", 1000},
                                {"net_difficulty", "9.5e12"},
                                {"sig", std::string(128, '1')}};
  return t;
}

void BM_ParseJob(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_job(sample_template(), false));
}
BENCHMARK(BM_ParseJob);

void BM_VerifySignature(benchmark::State& state) {
  // Parsed once outside the loop, so only verification is timed.
  const Job job = parse_job(sample_template(), false).value();
  for (auto _ : state) benchmark::DoNotOptimize(verify_job_signature(sample_template(), job, "qzAddr", false));
}
BENCHMARK(BM_VerifySignature);

// A loopback pool answering every call at once.
struct LoopbackPool {
  bool state_nodelay;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  explicit LoopbackPool(bool nodelay = true) : state_nodelay(nodelay) {
    // A limit of 1073741824 requests keeps the server from closing a kept-alive connection during
    // a run.
    server.set_keep_alive_max_count(1 << 30);
    server.set_tcp_nodelay(state_nodelay);
    // Every POST path gets the same fixed body, whatever the request holds.
    server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id":1,"jsonrpc":"2.0","result":{"status":"share"}})", "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread, and the constructor waits for
    // is_running so the first call cannot meet a closed port.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackPool() {
    // stop must come before join, or the listening thread never returns and join hangs.
    server.stop();
    thread.join();
  }
  [[nodiscard]] std::string url() const { return fmt::format("http://127.0.0.1:{}/", port); }
};

const nlohmann::json SUBMIT_PARAMS{
    {"address", "qzAddr"}, {"job_id", "tmpl#2"}, {"nonce", std::string(128, 'a')}, {"worker", "rig1"}};

// Arg 1: the pool sets TCP_NODELAY; 0: it does not, and its split writes of
// head and body meet the client's delayed ACK on a kept-alive connection.
void BM_RpcCallKeptAlive(benchmark::State& state) {
  LoopbackPool pool(state.range(0) != 0);
  // One client serves every iteration, so calls after the first can reuse its connection.
  PoolClient client(pool.url(), "qzAddr", "rig1", std::chrono::seconds(10), false);
  for (auto _ : state) benchmark::DoNotOptimize(client.rpc_call("quantus_submitWork", SUBMIT_PARAMS));
}
BENCHMARK(BM_RpcCallKeptAlive)->Arg(1)->Arg(0)->UseRealTime();

void BM_RpcCallFreshClient(benchmark::State& state) {
  LoopbackPool pool;
  for (auto _ : state) {
    // The client is built inside the timed loop, so its construction and a new connection count in
    // each call.
    PoolClient client(pool.url(), "qzAddr", "rig1", std::chrono::seconds(10), false);
    benchmark::DoNotOptimize(client.rpc_call("quantus_submitWork", SUBMIT_PARAMS));
  }
}
// Real time is reported because most of each call is spent waiting on the socket rather than on
// the CPU.
BENCHMARK(BM_RpcCallFreshClient)->UseRealTime();

}  // namespace
}  // namespace aza
