// Settings of the test pool: where it listens, what work it hands out and how
// it signs it. Everything a test or the demo may want to vary is here; faults
// are switched on and off at run time instead (pool_faults.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace aza::testpool {

struct TestPoolConfig {
  std::string host = "127.0.0.1";
  int port = 9412;  // 0: any free port (tests)

  // A fresh template is rolled this often; zero rolls only on demand (control
  // or a found block). Long polls wake up when it happens.
  std::chrono::milliseconds template_interval{30'000};
  // A block found by a share rolls a new template, as a real chain would.
  bool new_template_on_block = true;

  // Targets are (2^512 - 1) / difficulty, the share one per session (it may
  // be changed per session, which gives a new "#" variant of the template).
  uint64_t share_difficulty = 20'000;
  uint64_t block_difficulty = 1'000'000'000'000ULL;

  // Shares for the template just replaced are still taken, as "late", for
  // this long; older or unknown templates are stale.
  std::chrono::milliseconds late_window{5'000};

  // Upper bound of a long poll whatever the miner asks for.
  std::chrono::milliseconds max_long_poll{60'000};

  // ed25519 seed (64 hex digits) to sign templates with; none: unsigned.
  std::optional<std::string> signing_seed_hex;

  // First height handed out; each new template adds one.
  uint64_t first_height = 1;

  // Seed of the pseudo-random mining hashes, so that runs can be repeated.
  uint64_t seed = 0x51a7'0c0f'fee5'0000ULL;

  // Appended to every template's base id (a hostile pool's long or escape-
  // laden ids); it must hold no "#". The miner sends ids back byte for byte,
  // so shares still match their template.
  std::string job_id_tail;
  // Appended to the texts the pool writes for display: the network
  // difficulty (then sent as a string), the submission status and the
  // stale message.
  std::string text_tail;

  // Worker threads of the HTTP server: every long poll in progress holds one.
  int http_threads = 32;
};

}  // namespace aza::testpool
