/*
 * Drives one program run from start to finish. It parses the options, sets the shutdown handler
 * and prepares devices, and may end early after a self-test. It then settles identity and the fee
 * period, builds the clients, prints the banner, prepares the GPUs and mines. Each step returns
 * its error at once. report_outcome turns the final Status into an exit code, and end_process
 * leaves through _Exit while run threads are still live.
 */
#include "app/run.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "app/banner.h"
#include "app/cli.h"
#include "app/dev_address.h"
#include "app/dev_fee_period.h"
#include "app/identity.h"
#include "app/mining_gpus.h"
#include "app/mining_run.h"
#include "app/named_thread.h"
#include "app/pool_clients.h"
#include "app/signed_jobs_policy.h"
#include "app/startup_devices.h"
#include "common/run_flags.h"
#include "gpu/cpu_spin.h"
#include "pipeline/devfee_schedule.h"
#include "ui/color.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

// Copies only the options the run still needs after start-up.
MiningSettings mining_settings(const Cli& cli) {
  return MiningSettings{
      .wait_ms = cli.wait_ms,
      .stats_every_s = cli.stats_every,
      .throttle_ms = cli.throttle_ms,
      .submit_threads = cli.submit_threads,
      .submit_queue = cli.submit_queue,
      .hashrate_hint = cli.hashrate_hint,
  };
}

}  // namespace

Status run(int argc, char** argv) {
  // A closed log reader must not kill the miner mid-batch; failed writes are
  // simply dropped by the writers.
  std::signal(SIGPIPE, SIG_IGN);

  const Cli cli = parse_settings(argc, argv);
  store_color(decide_color(cli.color));
  if (cli.cpu_spin) request_cpu_spin();
  install_shutdown_handler();

  auto devices = prepare_devices(cli);
  if (!devices) return std::move(devices).error();
  // A finished self-test ends the run with success, before any identity or pool setup.
  if (devices->selftest_done) return {};

  auto identity = settle_identity(cli, hostname_file(), DEV_ADDRESS);
  if (!identity) return std::move(identity).error();

  apply_signed_jobs_policy(cli.require_signed_jobs);

  // The schedule's start time is taken here, before the clients are built and the GPUs tuned.
  const auto fee_start = std::chrono::steady_clock::now();
  // An invalid period ends the run before any client is built or the banner is printed.
  if (auto period = check_dev_fee_period(cli.dev_fee_period_s); !period) return std::move(period).error();
  auto devfee = std::make_shared<DevFeeSchedule>(cli.dev_fee_period_s, fee_start);

  const PoolClients clients = make_pool_clients(cli.pool, *identity, cli.wait_ms);

  print_banner(BannerInfo{.pool = cli.pool,
                          .address = identity->address,
                          .worker = identity->worker,
                          .cards = describe_cards(devices->gpus),
                          .kernel = kernel_row_text(cli.no_autotune, cli.kernel)});

  auto gpus = prepare_mining_gpus(cli, *devices);
  if (!gpus) return std::move(gpus).error();

  return run_mining(std::move(gpus).value(), clients, devfee, mining_settings(cli));
}

int report_outcome(const Status& outcome) {
  if (outcome) return 0;
  const std::string line = paint_bold(fmt::format("error: {}", outcome.error()), COLOR_RED) + "\n";
  // stdout is flushed first so that the error line comes after any output still buffered there.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // std::_Exit skips static destructors and atexit handlers, which a still-live thread could
  // otherwise run into; with no live threads the normal exit runs.
  if (live_run_threads() > 0) std::_Exit(status);
  std::exit(status);
}

}  // namespace aza
