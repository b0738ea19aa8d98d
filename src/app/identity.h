// Who the miner says it is to the pool: the payout address, the worker name
// and the developer-fee address.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli.h"
#include "common/error.h"

namespace aza {

inline constexpr std::string_view DEFAULT_HOSTNAME_FILE = "/etc/hostname";
// Names another file to read the host name from; lets the integration tests
// give the program an unreadable or blank host name without touching the
// machine's own.
inline constexpr std::string_view HOSTNAME_FILE_VARIABLE = "DAVEDAVOZ_AZA_HOSTNAME_FILE";
inline constexpr std::string_view FALLBACK_WORKER = "gpu";

// Every option is trimmed of Unicode white space, and one left empty counts as
// not given.
struct MinerIdentity {
  std::string address;      // trimmed --address (required)
  std::string worker;       // trimmed --worker, else the host name, else "gpu"
  std::string dev_address;  // trimmed --dev-address, else DEV_ADDRESS
};

// The host-name file to read: the variable's value when set and not empty.
std::filesystem::path hostname_file();

// The trimmed contents of the host-name file; "gpu" when the file cannot be
// read, is not UTF-8 or holds only white space.
std::string default_worker_name(const std::filesystem::path& hostname_path);

// The trimmed option unless empty, else the trimmed compiled-in address; an
// empty result
// or the placeholder means no developer address was configured.
Result<std::string> settle_dev_address(const std::optional<std::string>& option, std::string_view compiled_address);

// Address first (required), then worker, then developer address, failing at
// the first missing piece.
Result<MinerIdentity> settle_identity(const Cli& cli, const std::filesystem::path& hostname_path,
                                      std::string_view compiled_dev_address);

}  // namespace aza
