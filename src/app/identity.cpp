#include "app/identity.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/cli_values.h"
#include "app/dev_address.h"

namespace aza {
namespace {

// The host name file may hold any amount of data in principle; a host name
// is at most a few hundred bytes, so anything beyond this is not one.
constexpr std::streamsize HOSTNAME_READ_LIMIT = 64 * 1024;

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(SPACE);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(static_cast<size_t>(HOSTNAME_READ_LIMIT) + 1, '\0');
  file.read(text.data(), HOSTNAME_READ_LIMIT + 1);
  if (file.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > static_cast<size_t>(HOSTNAME_READ_LIMIT)) return std::nullopt;
  return text;
}

}  // namespace

std::filesystem::path hostname_file() {
  const char* chosen = std::getenv(std::string(HOSTNAME_FILE_VARIABLE).c_str());
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return std::string(DEFAULT_HOSTNAME_FILE);
}

std::string default_worker_name(const std::filesystem::path& hostname_path) {
  const auto text = read_small_file(hostname_path);
  if (!text || !is_valid_utf8(*text)) return std::string(FALLBACK_WORKER);
  const std::string_view name = trim(*text);
  return name.empty() ? std::string(FALLBACK_WORKER) : std::string(name);
}

Result<std::string> settle_dev_address(const std::optional<std::string>& option,
                                       std::string_view compiled_address) {
  std::string_view address = option ? trim(*option) : std::string_view{};
  if (address.empty()) address = trim(compiled_address);
  if (address.empty() || address == DEV_ADDRESS_PLACEHOLDER) {
    return fail(
        "dev address not configured (DEV_ADDRESS = « {} »): rebuild with the final Quantus address in "
        "src/devfee, or pass it with --dev-address <SS58>",
        DEV_ADDRESS_PLACEHOLDER);
  }
  return std::string(address);
}

Result<MinerIdentity> settle_identity(const Cli& cli, const std::filesystem::path& hostname_path,
                                      std::string_view compiled_dev_address) {
  if (!cli.address) return Error("--address required (Quantus SS58 address)");
  MinerIdentity identity;
  identity.address = *cli.address;
  identity.worker = cli.worker ? *cli.worker : default_worker_name(hostname_path);
  auto dev = settle_dev_address(cli.dev_address, compiled_dev_address);
  if (!dev) return std::move(dev).error();
  identity.dev_address = std::move(dev).value();
  return identity;
}

}  // namespace aza
