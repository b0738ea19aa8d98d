/*
 * Renders the pool's worker accounts as JSON for reports. account_to_json writes each counter, the
 * derived accepted sum and last_hashrate, and accounts_to_json gathers them into one object keyed
 * by "address/worker".
 */
#include "testpool/pool_accounting.h"

namespace aza::testpool {

nlohmann::json account_to_json(const WorkerAccount& account) {
  nlohmann::json out = {
      {"templates", account.templates}, {"no_job", account.no_job}, {"submissions", account.submissions},
      {"accepted", account.accepted()}, {"shares", account.shares}, {"late", account.late},
      {"blocks", account.blocks},       {"stale", account.stale},   {"duplicates", account.duplicates},
      {"rejected", account.rejected},
  };
  // Null when no hashrate was ever reported, so the key is present in every account.
  out["last_hashrate"] = account.last_hashrate ? nlohmann::json(*account.last_hashrate) : nlohmann::json(nullptr);
  return out;
}

nlohmann::json accounts_to_json(const std::map<WorkerKey, WorkerAccount>& accounts) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, account] : accounts) {
    // The map iterates in order of address, then worker; "bc1q/rig1" is the key for address "bc1q"
    // and worker "rig1".
    out[key.first + "/" + key.second] = account_to_json(account);
  }
  return out;
}

}  // namespace aza::testpool
