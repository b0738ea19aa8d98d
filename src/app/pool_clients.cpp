/*
 * Builds the pool clients. The getwork clients wait for the long-poll time plus slack; the submit
 * clients use SUBMIT_CALL_TIMEOUT. The developer clients carry the dev address and the DEV_WORKER
 * name, and the user clients carry the operator's address and worker.
 */
#include "app/pool_clients.h"

#include <limits>
#include <memory>
#include <string>

namespace aza {

std::chrono::milliseconds getwork_timeout(uint64_t wait_ms) {
  using Rep = std::chrono::milliseconds::rep;
  constexpr auto MAX = static_cast<uint64_t>(std::numeric_limits<Rep>::max());
  const auto slack = static_cast<uint64_t>(LONG_POLL_SLACK.count());
  // Comparing against MAX - slack before adding keeps both the uint64 sum and the later conversion
  // to Rep from overflowing; an oversized wait_ms gives exactly MAX.
  const uint64_t total = wait_ms > MAX - slack ? MAX : wait_ms + slack;
  return std::chrono::milliseconds(static_cast<Rep>(total));
}

PoolClients make_pool_clients(std::string_view pool_url, const MinerIdentity& identity, uint64_t wait_ms) {
  const std::string url(pool_url);
  const auto long_poll = getwork_timeout(wait_ms);
  auto dev_getwork = std::make_shared<PoolClient>(url, identity.dev_address, std::string(DEV_WORKER), long_poll, true);
  auto dev_submit = std::make_shared<PoolClient>(url, identity.dev_address, std::string(DEV_WORKER),
                                                 SUBMIT_CALL_TIMEOUT, true);
  auto user_getwork = std::make_shared<PoolClient>(url, identity.address, identity.worker, long_poll, false);
  auto user_submit = std::make_shared<PoolClient>(url, identity.address, identity.worker, SUBMIT_CALL_TIMEOUT, false);
  // Each ClientPair lists the user client first and the developer client second.
  return PoolClients{ClientPair{std::move(user_getwork), std::move(dev_getwork)},
                     ClientPair{std::move(user_submit), std::move(dev_submit)}};
}

}  // namespace aza
