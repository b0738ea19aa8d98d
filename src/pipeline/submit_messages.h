// What the submit threads print about each share, built apart from the
// worker so that the wording and painting can be checked without a pool.
//
// `gpu` is the CUDA device number of the GPU that found the share and `tag`
// the session tag (" [dev fee]" painted, or empty). Lines painted as a whole
// wrap the finished text, tag included.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pool/job.h"

namespace aza {

// An estimate of 2^512 / hash for the "diff≈" display: 2^(64 + 8k) / m, k
// the index of the first non-zero byte and m the eight bytes from there read
// big-endian (bytes past the end as 0); +infinity for an all-zero hash.
double hash_difficulty(std::span<const uint8_t, 64> hash);

// " [dev fee]" painted orange for the developer-fee session, else "".
std::string session_tag(bool is_dev);

std::string retry_line(int32_t gpu, std::string_view tag, std::string_view failure, int attempt);
std::string lost_line(int32_t gpu, std::string_view tag, std::string_view job_id, std::string_view failure);
std::string stale_line(int32_t gpu, std::string_view tag, std::string_view job_id, std::string_view message);
std::string duplicate_line(int32_t gpu, std::string_view tag, std::string_view job_id,
                           std::span<const uint8_t, 64> nonce);
std::string rejected_line(int32_t gpu, std::string_view tag, std::string_view job_id, int64_t code,
                          std::string_view message, const nlohmann::json& data, std::span<const uint8_t, 64> hash,
                          double diff);
std::string accepted_line(int32_t gpu, std::string_view tag, std::string_view job_id, double diff, uint64_t wait_ms,
                          std::string_view next_diff);
std::string late_line(int32_t gpu, std::string_view tag, std::string_view job_id, double diff);
std::string other_status_line(int32_t gpu, std::string_view tag, std::string_view status, std::string_view job_id,
                              bool is_block);

// The block banner as written to standard output: a line end, the painted
// "  ★  BLOCK FOUND  ★  job … hauteur … diff≈… nonce … hash ……", two line ends.
std::string block_banner(const Job& job, double diff, std::span<const uint8_t, 64> nonce,
                         std::span<const uint8_t, 64> hash);

}  // namespace aza
