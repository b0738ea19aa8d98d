// Strict parsing of the QTC_SIM_* variables.
#include <charconv>
#include <cstdlib>

#include "qtc_sim_config.h"

namespace qtc_sim {
namespace {

// Splits at every separator and keeps empty pieces: "a,,b" gives "a", "" and "b", a trailing
// separator gives a final empty piece, and empty text gives one empty piece, which the parsers
// below reject as malformed.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(sep, start);
    // When no separator follows, npos as the length takes the rest of the text.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// A whole decimal number, nothing before or after it.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  // from_chars refuses leading whitespace and a plus sign and reports out-of-range values as an
  // error, and the end check refuses trailing characters, so "12x" and " 12" both fail; a minus
  // sign is accepted only when T is signed.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Every function whose calls the platform counts for fault injection. A name
// outside this list would never fire, so it is refused rather than ignored.
constexpr std::string_view FAULTABLE_FUNCTIONS[] = {
    "cudaDeviceGetAttribute",
    "cudaDeviceGetPCIBusId",
    "cudaDeviceReset",
    "cudaDeviceSynchronize",
    "cudaEventCreate",
    "cudaEventCreateWithFlags",
    "cudaEventDestroy",
    "cudaEventElapsedTime",
    "cudaEventQuery",
    "cudaEventRecord",
    "cudaEventSynchronize",
    "cudaFree",
    "cudaFreeHost",
    "cudaFuncGetAttributes",
    "cudaGetDevice",
    "cudaGetDeviceCount",
    "cudaGetDeviceFlags",
    "cudaGetDeviceProperties",
    "cudaHostAlloc",
    "cudaLaunchKernel",
    "cudaMalloc",
    "cudaMallocHost",
    "cudaMemcpy",
    "cudaMemcpyAsync",
    "cudaMemcpyFromSymbol",
    "cudaMemcpyFromSymbolAsync",
    "cudaMemcpyToSymbol",
    "cudaMemcpyToSymbolAsync",
    "cudaMemset",
    "cudaMemsetAsync",
    "cudaSetDevice",
    "cudaSetDeviceFlags",
    "cudaStreamCreate",
    "cudaStreamCreateWithFlags",
    "cudaStreamDestroy",
    "cudaStreamQuery",
    "cudaStreamSynchronize",
    "cudaStreamWaitEvent",
    "cuLaunchKernel",
    "cuModuleGetFunction",
    "cuModuleLoadData",
    "cuModuleUnload",
    "nvmlDeviceGetClockInfo",
    "nvmlDeviceGetEnforcedPowerLimit",
    "nvmlDeviceGetHandleByPciBusId_v2",
    "nvmlDeviceGetPowerUsage",
    "nvmlInit_v2",
};

bool faultable(std::string_view name) {
  for (const auto known : FAULTABLE_FUNCTIONS) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace

// Parses a comma-separated list such as "8.9:128,12.0:84" into one DeviceSpec per item; empty text
// means an empty list, and the first bad item fails the whole list.
Parsed<std::vector<DeviceSpec>> parse_devices(std::string_view text) {
  std::vector<DeviceSpec> devices;
  if (text.empty()) return devices;
  for (const auto item : split(text, ',')) {
    const size_t dot = item.find('.');
    const size_t colon = item.find(':');
    // The first dot and the first colon split the item, and the dot must come first, so "8:9.1" is
    // refused; "8.9.1:4" gets past this check but then fails because "9.1" is not a whole number.
    if (dot == std::string_view::npos || colon == std::string_view::npos || colon < dot) {
      return invalid("invalid device \"{}\" (expected MAJOR.MINOR:SMS)", item);
    }
    const auto major = number<int>(item.substr(0, dot));
    const auto minor = number<int>(item.substr(dot + 1, colon - dot - 1));
    const auto sms = number<int>(item.substr(colon + 1));
    if (!major || !minor || !sms) {
      return invalid("invalid device \"{}\" (expected MAJOR.MINOR:SMS)", item);
    }
    if (*major < 1 || *major > 99 || *minor < 0 || *minor > 9) {
      return invalid("invalid compute capability in \"{}\"", item);
    }
    if (*sms < 1 || *sms > 1024) {
      return invalid("invalid multiprocessor count in \"{}\" (1 to 1024)", item);
    }
    devices.push_back(DeviceSpec{*major, *minor, *sms});
  }
  return devices;
}

// Each item reads FUNCTION@N=CODE, so "cudaMalloc@3=2" becomes name cudaMalloc, call 3, code 2.
// The name is everything before the first '@', and at == 0 refuses an empty name.
Parsed<std::vector<FaultSpec>> parse_faults(std::string_view text) {
  std::vector<FaultSpec> faults;
  if (text.empty()) return faults;
  for (const auto item : split(text, ',')) {
    const size_t at = item.find('@');
    const size_t eq = item.find('=');
    if (at == std::string_view::npos || eq == std::string_view::npos || eq < at || at == 0) {
      return invalid("invalid fault \"{}\" (expected FUNCTION@N=CODE)", item);
    }
    const auto call = number<uint64_t>(item.substr(at + 1, eq - at - 1));
    const auto code = number<int>(item.substr(eq + 1));
    if (!call || !code) return invalid("invalid fault \"{}\" (expected FUNCTION@N=CODE)", item);
    if (*call == 0) return invalid("invalid fault \"{}\": calls are counted from 1", item);
    // Zero is cudaSuccess, which cannot serve as an injected error, so zero is refused along with
    // negative codes.
    if (*code <= 0) return invalid("invalid fault \"{}\": the code must be a CUDA error code", item);
    if (!faultable(item.substr(0, at))) {
      return invalid("invalid fault \"{}\": no simulated function \"{}\"", item, item.substr(0, at));
    }
    faults.push_back(FaultSpec{std::string(item.substr(0, at)), *call, *code});
  }
  return faults;
}

// Exactly three unsigned fields are required, for example "250000,300000,1800" for power, limit
// and clock. Empty text splits into a single field and so is invalid, as is any field with a minus
// sign.
Parsed<NvmlReading> parse_nvml_reading(std::string_view text) {
  const auto parts = split(text, ',');
  if (parts.size() == 3) {
    const auto power = number<unsigned>(parts[0]);
    const auto limit = number<unsigned>(parts[1]);
    const auto clock = number<unsigned>(parts[2]);
    if (power && limit && clock) return NvmlReading{*power, *limit, *clock};
  }
  return invalid("invalid reading \"{}\" (expected POWER_MW,LIMIT_MW,CLOCK_MHZ)", text);
}

// Only the exact strings "0" and "1" are accepted; "", "true" and " 1" are all invalid.
Parsed<bool> parse_switch(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return invalid("invalid value \"{}\" (expected 0 or 1)", text);
}

// Variables are read in a fixed order, and the first invalid one ends parsing with its error
// tagged by the variable's name. An unset variable leaves that field at its SimConfig default. A
// variable that is set but empty still goes through its parser, so an empty device list replaces
// the default and an empty switch is an error.
Parsed<SimConfig> config_from(EnvLookup lookup) {
  SimConfig config;
  if (auto text = lookup(ENV_DEVICES)) {
    auto devices = parse_devices(*text);
    if (!devices) return std::move(devices).error().context(ENV_DEVICES);
    config.devices = std::move(*devices);
  }
  if (auto text = lookup(ENV_DRIVER)) {
    auto on = parse_switch(*text);
    if (!on) return std::move(on).error().context(ENV_DRIVER);
    config.driver = *on;
  }
  if (auto text = lookup(ENV_NVML)) {
    auto on = parse_switch(*text);
    if (!on) return std::move(on).error().context(ENV_NVML);
    config.nvml = *on;
  }
  if (auto text = lookup(ENV_NVML_READING)) {
    auto reading = parse_nvml_reading(*text);
    if (!reading) return std::move(reading).error().context(ENV_NVML_READING);
    config.nvml_reading = *reading;
  }
  if (auto text = lookup(ENV_FAULTS)) {
    auto faults = parse_faults(*text);
    if (!faults) return std::move(faults).error().context(ENV_FAULTS);
    config.faults = std::move(*faults);
  }
  return config;
}

Parsed<SimConfig> config_from_environment() {
  // The pointer from getenv is copied into a std::string at once, so the result does not depend on
  // later changes to the environment.
  return config_from([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace qtc_sim
