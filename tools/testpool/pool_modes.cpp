#include "testpool/pool_modes.h"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace aza::testpool {
namespace {

using namespace std::chrono_literals;

Fault slow_submissions(std::chrono::milliseconds delay) {
  Fault fault;
  fault.kind = FaultKind::Delay;
  fault.method = "quantus_submitWork";
  fault.delay = delay;
  return fault;
}

}  // namespace

const std::vector<std::string_view>& pool_mode_names() {
  static const std::vector<std::string_view> names = {"long-id",        "all-blocks",       "control-chars",
                                                      "instant-no-job", "instant-template", "redirect-301",
                                                      "redirect-302",   "redirect-307",     "slow-submits"};
  return names;
}

Result<PoolMode> pool_mode(std::string_view name, TestPoolConfig base) {
  PoolMode mode{std::move(base), {}, std::nullopt, 0};
  TestPoolConfig& c = mode.config;
  if (name == "long-id") {
    // A megabyte of id on an easy target, as a fresh template every second.
    c.job_id_tail = std::string(1 << 20, 'x');
    c.share_difficulty = 1;
    c.template_interval = 1000ms;
  } else if (name == "all-blocks") {
    // Block target as easy as the share target: every share is a block, and
    // the pool takes 5 s to answer each.
    c.share_difficulty = 1;
    c.block_difficulty = 1;
    c.new_template_on_block = false;
    mode.faults.push_back(slow_submissions(5000ms));
  } else if (name == "control-chars") {
    c.job_id_tail = std::string(HOSTILE_TEXT);
    c.text_tail = std::string(HOSTILE_TEXT);
    Fault rpc;
    rpc.kind = FaultKind::RpcError;
    rpc.method = "quantus_getBlockTemplate";
    rpc.remaining = 1;
    rpc.code = -32000;
    rpc.message = std::string(HOSTILE_TEXT);
    mode.faults.push_back(rpc);
    Fault http;
    http.kind = FaultKind::HttpError;
    http.method = "quantus_getBlockTemplate";
    http.remaining = 1;
    http.http_status = 500;
    http.body = std::string(HOSTILE_TEXT);
    mode.faults.push_back(http);
  } else if (name == "instant-no-job") {
    mode.no_job = std::optional<uint64_t>(0);
  } else if (name == "instant-template") {
    // The same template at once, whatever wait the miner asks for.
    c.max_long_poll = 0ms;
    c.template_interval = 0ms;
  } else if (name == "redirect-301" || name == "redirect-302" || name == "redirect-307") {
    mode.redirect_status = std::stoi(std::string(name.substr(9)));
  } else if (name == "slow-submits") {
    // Submissions far slower than the GPUs: the queue stays full.
    c.share_difficulty = 1;
    mode.faults.push_back(slow_submissions(2000ms));
  } else {
    return fail("unknown mode \"{}\" (known: {})", name, fmt::join(pool_mode_names(), ", "));
  }
  return mode;
}

}  // namespace aza::testpool
