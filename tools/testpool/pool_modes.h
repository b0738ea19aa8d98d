// Named behaviours of a hostile or broken pool, each the shortest way to put
// the miner in one situation it must survive: ids of a megabyte, every share a
// block, escape sequences in every text, answers that come at once, redirects,
// submissions slower than the GPUs. aza-testpool takes them by name (--mode)
// and the end-to-end tests use the same definitions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "testpool/pool_config.h"
#include "testpool/pool_faults.h"

namespace aza::testpool {

// What the escape-laden texts hold: a window title, a screen clear, a forged
// log line, DEL and a C1 control.
inline constexpr std::string_view HOSTILE_TEXT =
    "\x1b]0;owned\x07\x1b[2J\n[GPU0] share ACCEPTED\x7f\xc2\x9b"
    "2J";

struct PoolMode {
  TestPoolConfig config;
  std::vector<Fault> faults;
  // Answer every template request with "no job" and this retry (none: no
  // "data" member).
  std::optional<std::optional<uint64_t>> no_job;
  // Put a front before the pool that answers with this redirect status.
  int redirect_status = 0;
};

// `base` changed as the mode named `name` says; an unknown name is an error
// listing the known ones.
Result<PoolMode> pool_mode(std::string_view name, TestPoolConfig base);

// The names pool_mode knows, in the order they are documented.
const std::vector<std::string_view>& pool_mode_names();

}  // namespace aza::testpool
