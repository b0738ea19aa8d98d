// The "[tune]" lines of the auto-tune and of the per-GPU preparation.
// Built here, written through log_line by their callers.
#pragma once

#include <string>
#include <string_view>

#include "gpu/device_info.h"
#include "tune/tune_record.h"

namespace aza {

std::string tune_cached_line(int device, std::string_view gpu_name, const Tuning& tuning);
std::string tune_measuring_line(int device, std::string_view gpu_name);
std::string tune_measurement_line(int device, std::string_view variant, const Geometry& geometry, double mhs);
std::string tune_not_confirmed_line(int device, std::string_view variant, std::string_view kept);
std::string tune_prime_slower_line(int device, std::string_view variant, std::string_view kept);
// Painted green when colour is on.
std::string tune_result_line(int device, const Tuning& tuning);
// The error's own message, without its causes.
std::string tune_not_saved_line(std::string_view message);

}  // namespace aza
