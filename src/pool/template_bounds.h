// How much text a job template may carry.
//
// A job id travels with every share, sits in the duplicate filter and is
// printed in every job, share and statistics line: a pool that sends ids of
// megabytes would fill memory and disk through them. Real pools write ids of
// a few dozen bytes and hex fields of fixed size, so a template with a longer
// member is refused before anything is copied out of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace aza {

inline constexpr size_t MAX_JOB_ID_BYTES = 128;
// Every other member the miner keeps or shows: the hex fields (128 digits at
// most, with "0x" and white space), the signature and its scheme name, the
// difficulty texts.
inline constexpr size_t MAX_TEMPLATE_TEXT_BYTES = 256;

// The reason to refuse `result`, or none when every member it keeps is within
// bounds. Members the miner does not read are not measured.
std::optional<std::string> oversized_template_member(const nlohmann::json& result);

}  // namespace aza
