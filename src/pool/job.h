// One job as the pool handed it out.
//
// A `Job` is built once by the getwork thread, never changed afterwards and
// shared by reference counting between the job slot, the GPU workers, queued
// share candidates and the submit threads, so every holder may keep it for as
// long as it needs without copying it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace aza {

struct Job {
  std::optional<uint64_t> height;          // shown in the job line only
  std::string job_id;                      // verbatim, sent back with every share
  std::string share_difficulty;            // display text
  std::string net_difficulty;              // display text
  std::array<uint8_t, 32> mining_hash{};   // first 32 bytes of every hash input
  std::array<uint8_t, 64> share_target{};  // a hash strictly below it is a share
  std::array<uint8_t, 64> block_target{};  // a hash strictly below it is a block
  std::array<uint8_t, 4> nonce_prefix{};   // first 4 bytes of every nonce
  bool is_dev = false;                     // fetched by the developer-fee session
};

using JobRef = std::shared_ptr<const Job>;

// The template a job id belongs to: the text before its first '#', or the
// whole id. Variants of one template (other share difficulty) share it, and
// every comparison of jobs for validity, staleness and de-duplication goes
// through it. The result views the argument's characters.
std::string_view base_job_id(std::string_view job_id);

}  // namespace aza
