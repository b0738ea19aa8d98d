// aza-testpool: the test pool as a program, for demos and for tests that run
// the real miner binary. Faults given here apply from the first request;
// more can be switched on while it runs through POST /control.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "testpool/pool_modes.h"
#include "testpool/pool_server.h"
#include "testpool/redirect_server.h"
#include "testpool/test_pool.h"

namespace {

// Set by the SIGINT and SIGTERM handler and polled by the wait loop at the end of run; it is
// atomic because a signal handler writes it while the main thread reads it.
std::atomic<bool> stop_requested{false};

void on_signal(int) { stop_requested.store(true); }

}  // namespace

// Turns the options into a pool, its faults, a server and an optional redirecting front, then
// waits for a signal. It returns 2 for an unusable option value and 1 when the pool, the server or
// the front cannot start.
int run(int argc, char** argv) {
  using namespace aza::testpool;
  TestPoolConfig config;
  std::string listen = "127.0.0.1:9412";
  // The two intervals start as the config's defaults in milliseconds, so that capture_default_str
  // can show them; after parsing they are written back into the config.
  uint64_t template_ms = static_cast<uint64_t>(config.template_interval.count());
  uint64_t late_ms = static_cast<uint64_t>(config.late_window.count());
  std::string seed;
  bool no_job = false;
  uint64_t no_job_retry_ms = 0;
  int http_error = 0;
  bool malformed = false;
  uint64_t delay_ms = 0;
  bool drop = false;
  bool bad_signatures = false;
  uint64_t fault_count = 0;
  std::string fault_method;
  std::string mode_name;
  std::string front_listen = "127.0.0.1:9413";

  CLI::App app{"Test pool for the miner: JSON-RPC getwork and submission over HTTP"};
  app.add_option("--listen", listen, "host:port to listen on (port 0: any)")->capture_default_str();
  app.add_option("--template-ms", template_ms, "new template every N ms (0: only on demand)")->capture_default_str();
  app.add_option("--share-difficulty", config.share_difficulty, "default share difficulty")->capture_default_str();
  app.add_option("--block-difficulty", config.block_difficulty, "block difficulty")->capture_default_str();
  app.add_option("--late-ms", late_ms, "late window of a replaced template in ms")->capture_default_str();
  app.add_option("--signing-seed", seed, "ed25519 seed (64 hex digits): sign every template");
  app.add_option("--first-height", config.first_height, "height of the first template")->capture_default_str();
  app.add_flag("--no-job", no_job, "answer every template request with -32011");
  app.add_option("--no-job-retry-ms", no_job_retry_ms, "retry_in_ms given with -32011 (0: none)");
  app.add_option("--http-error", http_error, "answer requests with this HTTP status");
  app.add_flag("--malformed-json", malformed, "answer requests with a body that is not JSON");
  app.add_option("--delay-ms", delay_ms, "answer requests this late");
  app.add_flag("--drop", drop, "close connections without an answer body");
  app.add_flag("--bad-signatures", bad_signatures, "spoil every template signature");
  app.add_option("--fault-count", fault_count, "requests each fault above applies to (0: all)");
  app.add_option("--fault-method", fault_method, "method the faults above apply to (default: all)");
  app.add_option("--mode", mode_name,
                 fmt::format("behave as a hostile or broken pool: {}", fmt::join(pool_mode_names(), ", ")));
  app.add_option("--front-listen", front_listen, "host:port of the redirecting front (redirect modes)")
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  const auto host_port = [](const std::string& text) -> std::optional<std::pair<std::string, int>> {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    try {
      return std::pair(text.substr(0, colon), std::stoi(text.substr(colon + 1)));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const auto where = host_port(listen);
  const auto front_where = host_port(front_listen);
  if (!where || !front_where) {
    fmt::print(stderr, "error: --listen and --front-listen want host:port\n");
    return 2;
  }
  config.host = where->first;
  config.port = where->second;
  config.template_interval = std::chrono::milliseconds(template_ms);
  config.late_window = std::chrono::milliseconds(late_ms);
  if (!seed.empty()) config.signing_seed_hex = seed;

  // The mode made from the options alone: no extra faults, no pause and a redirect status of 0, so
  // no front is started.
  PoolMode mode{config, {}, std::nullopt, 0};
  if (!mode_name.empty()) {
    auto chosen = pool_mode(mode_name, config);
    if (!chosen) {
      fmt::print(stderr, "error: {}\n", chosen.error());
      return 2;
    }
    mode = std::move(*chosen);
    // The chosen mode's config, which pool_mode built from the parsed one, replaces the options'
    // config before the pool is created.
    config = mode.config;
  }

  auto created = TestPool::create(config);
  if (!created) {
    fmt::print(stderr, "error: {}\n", created.error());
    return 1;
  }
  TestPool& pool = **created;
  // A retry given as 0 is sent as 0: the pool that answers at once.
  if (no_job) {
    // count tells a given --no-job-retry-ms from an absent one: absent means no retry hint, while
    // an explicit 0 is still passed as 0.
    pool.set_paused(true, app.count("--no-job-retry-ms") > 0 ? std::optional(no_job_retry_ms) : std::nullopt);
  }
  // A mode's own pause comes after the option's, and its faults are added before the ones from the
  // options.
  if (mode.no_job) pool.set_paused(true, *mode.no_job);
  for (const Fault& fault : mode.faults) pool.add_fault(fault);

  // Every fault added here shares --fault-method and --fault-count. The delay is set on each of
  // them, but the status only on the HTTP error fault. Each option that was given adds a separate
  // fault.
  auto add = [&](FaultKind kind) {
    Fault fault;
    fault.kind = kind;
    fault.method = fault_method;
    fault.remaining = fault_count;
    if (kind == FaultKind::HttpError) fault.http_status = http_error;
    fault.delay = std::chrono::milliseconds(delay_ms);
    pool.add_fault(fault);
  };
  if (http_error > 0) add(FaultKind::HttpError);
  if (malformed) add(FaultKind::MalformedJson);
  if (delay_ms > 0) add(FaultKind::Delay);
  if (drop) add(FaultKind::Drop);
  if (bad_signatures) add(FaultKind::BadSignature);

  // The server starts only after every fault is in place, so the first request already meets them.
  PoolServer server(pool);
  auto port = server.start(config.host, config.port);
  if (!port) {
    fmt::print(stderr, "error: {}\n", port.error());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  fmt::print("aza-testpool listening on {}\n", server.url());
  std::optional<RedirectServer> front;
  // The front is started only for redirect modes and points at the real server's URL, so it can
  // start only after the server is bound.
  if (mode.redirect_status != 0) {
    front.emplace(mode.redirect_status, server.url());
    if (auto bound = front->start(front_where->first, front_where->second); !bound) {
      fmt::print(stderr, "error: {}\n", bound.error());
      return 1;
    }
    fmt::print("redirecting front ({}) on {}\n", mode.redirect_status, front->url());
  }
  if (auto key = pool.public_key_hex()) fmt::print("signing key (public): {}\n", *key);
  // Flushed so that a parent process reading stdout through a pipe sees the listening URL and the
  // key at once.
  std::fflush(stdout);
  while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.stop();
  return 0;
}

// A failure the options or the server throw ends the pool with its reason
// on stderr and a failing status, never with an abort.
int main(int argc, char** argv) {
  // Any exception thrown by run ends in a message on stderr and status 1.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    fmt::print(stderr, "error: {}\n", e.what());
    return 1;
  }
}
