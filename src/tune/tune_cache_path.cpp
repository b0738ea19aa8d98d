/*
 * Finds tune.json by asking an EnvReader for XDG_CONFIG_HOME, then HOME. Tests can pass a fake
 * environment, while the program reads the real one through read_process_env.
 */
#include "tune/tune_cache_path.h"

#include <cstdlib>

#include "common/utf8.h"

namespace aza {
namespace {

std::filesystem::path config_base(const EnvReader& env) {
  if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && is_valid_utf8(*xdg)) {
    return std::filesystem::path(*xdg);
  }
  if (const auto home = env("HOME"); home && is_valid_utf8(*home)) {
    return std::filesystem::path(*home) / ".config";
  }
  return std::filesystem::path(".config");
}

}  // namespace

// The value is copied into a std::string, so the result does not point into the environment.
std::optional<std::string> read_process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path tune_cache_path(const EnvReader& env) { return config_base(env) / "davedavoz-aza" / "tune.json"; }

std::filesystem::path tune_cache_path() { return tune_cache_path(read_process_env); }

}  // namespace aza
