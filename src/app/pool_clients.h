// The four pool clients of a mining run: user and developer fee, each once
// for the long-polled getwork and once for submission, so that a long poll
// in progress never holds up a share.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/identity.h"
#include "pool/rpc_client.h"

namespace aza {

// The worker name every developer-fee request carries.
inline constexpr std::string_view DEV_WORKER = "dev";

struct PoolClients {
  ClientPair getwork;
  ClientPair submit;
};

// --wait-ms + LONG_POLL_SLACK, saturating rather than wrapping for absurd
// --wait-ms values.
std::chrono::milliseconds getwork_timeout(uint64_t wait_ms);

// Built in the order developer getwork, developer submit, user getwork, user
// submit, all on the --pool URL.
PoolClients make_pool_clients(std::string_view pool_url, const MinerIdentity& identity, uint64_t wait_ms);

}  // namespace aza
