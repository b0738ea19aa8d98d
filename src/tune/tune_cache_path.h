// Where tune.json lives: the user's configuration folder, then
// davedavoz-aza/tune.json.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace aza {

// Reads one environment variable: its bytes, or none when unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> read_process_env(const char* name);

// Base folder: $XDG_CONFIG_HOME when set, valid UTF-8 and not empty; else
// $HOME/.config when HOME is set and valid UTF-8 (an empty HOME gives the
// relative .config); else .config under the working directory.
std::filesystem::path tune_cache_path(const EnvReader& env);
std::filesystem::path tune_cache_path();

}  // namespace aza
