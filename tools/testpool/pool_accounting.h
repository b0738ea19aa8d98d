// What the test pool counted, per payout address and worker, so that tests
// can check the miner's own counters against the other end of the wire.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace aza::testpool {

struct WorkerAccount {
  uint64_t templates = 0;               // templates answered (a long poll counts once)
  uint64_t no_job = 0;                  // "no job" answers
  uint64_t submissions = 0;             // quantus_submitWork calls that reached the checks
  uint64_t shares = 0;                  // accepted as "share"
  uint64_t late = 0;                    // accepted as "late"
  uint64_t blocks = 0;                  // accepted as "block"
  uint64_t stale = 0;                   // -32010
  uint64_t duplicates = 0;              // -32012
  uint64_t rejected = 0;                // any other refusal
  std::optional<double> last_hashrate;  // last "hashrate" reported
  [[nodiscard]] uint64_t accepted() const { return shares + late + blocks; }
};

// Address and worker name.
using WorkerKey = std::pair<std::string, std::string>;

nlohmann::json account_to_json(const WorkerAccount& account);

// {"<address>/<worker>": {...}, ...}.
nlohmann::json accounts_to_json(const std::map<WorkerKey, WorkerAccount>& accounts);

}  // namespace aza::testpool
