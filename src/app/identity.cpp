#include "app/identity.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/cli_values.h"
#include "app/dev_address.h"
#include "common/unicode_space.h"

namespace aza {
namespace {

// The host name file may hold any amount of data in principle; a host name
// is at most a few hundred bytes, so anything beyond this is not one.
constexpr std::streamsize HOSTNAME_READ_LIMIT = 64 * 1024;

// The same white space as every other text an operator types or pastes
// (a no-break or ideographic space included): an address of spaces only must
// not reach the pool as an address.
std::string_view trim(std::string_view text) { return trim_unicode_space(text); }

// An option given as white space only counts as not given.
std::optional<std::string> trimmed_option(const std::optional<std::string>& option) {
  if (!option) return std::nullopt;
  const std::string_view text = trim(*option);
  if (text.empty()) return std::nullopt;
  return std::string(text);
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

Result<std::string> settle_dev_address(const std::optional<std::string>& option, std::string_view compiled_address) {
  const std::optional<std::string> given = trimmed_option(option);
  std::string_view address = given ? std::string_view(*given) : trim(compiled_address);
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
  const std::optional<std::string> address = trimmed_option(cli.address);
  if (!address) return Error("--address required (Quantus SS58 address)");
  MinerIdentity identity;
  identity.address = *address;
  const std::optional<std::string> worker = trimmed_option(cli.worker);
  identity.worker = worker ? *worker : default_worker_name(hostname_path);
  auto dev = settle_dev_address(cli.dev_address, compiled_dev_address);
  if (!dev) return std::move(dev).error();
  identity.dev_address = std::move(dev).value();
  return identity;
}

}  // namespace aza
