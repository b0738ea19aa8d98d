// Loading and saving tune.json.
//
// Loading never fails: a missing, unreadable or malformed file just means
// every GPU is measured again, which costs seconds, not the run. Saving goes
// through a temporary file and a rename so that a crash or a full disk never
// leaves a truncated cache behind for the next start.
#pragma once

#include <filesystem>

#include "common/error.h"
#include "tune/tune_record.h"

namespace aza {

// Far more than any cache holds (a few hundred bytes per GPU): a larger file
// is not one we wrote, and reading it whole would cost memory for nothing.
inline constexpr size_t MAX_TUNE_CACHE_BYTES = 1024 * 1024;

// The cache at `tune_cache_path()`; empty when the file is missing,
// unreadable, not a regular file, larger than MAX_TUNE_CACHE_BYTES, not UTF-8
// or not a valid cache. Never blocks on what the path names (a FIFO, a
// device). Prints nothing.
TuneCache load_tune_cache();
TuneCache load_tune_cache_from(const std::filesystem::path& path);

// Creates the folder (and its parents), writes tune.json.tmp beside the
// target and renames it over tune.json. Errors: "mkdir {folder}" with the
// system error as its cause; the system's own text for the write and the
// rename.
Status save_tune_cache(const TuneCache& cache);
Status save_tune_cache_to(const std::filesystem::path& path, const TuneCache& cache);

// Start-up's save after the last GPU: a failure only costs the next start a
// measurement, so it is logged as "[tune] cache not saved: {message}" and
// the run goes on. True when the file was written.
bool save_tune_cache_logged(const TuneCache& cache);
bool save_tune_cache_logged_to(const std::filesystem::path& path, const TuneCache& cache);

}  // namespace aza
