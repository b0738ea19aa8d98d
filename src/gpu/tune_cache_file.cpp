/*
 * Reads and writes the tune cache file. Loading reads the whole file and falls back to a default
 * TuneCache whenever the file is missing, unreadable, not valid UTF-8 or fails to parse. Saving
 * writes a temporary file beside the target and renames it over the target, so a reader sees
 * either the old file or the new one. The logged variants also print why a save failed and report
 * the outcome as a bool.
 */
#include "gpu/tune_cache_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "gpu/tune_cache_json.h"
#include "gpu/tune_cache_path.h"
#include "gpu/tune_messages.h"
#include "common/utf8.h"
#include "ui/log_line.h"

namespace aza {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A read error mid-stream is treated like a missing file rather than returning partial text.
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// Turns an errno value into an Error carrying only its system message.
Error system_error(int code) { return Error(std::generic_category().message(code)); }

// Every byte, retrying interrupted and short writes.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    // write may accept fewer bytes than asked; the rest goes out on the next turn of the loop.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_TRUNC drops anything left in a previous temporary file. The 0666 mode is further narrowed by
  // the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_error(errno);
  Status written = write_all(fd, bytes);
  // A failed close can be the first report of a failed write (NFS, quota).
  if (::close(fd) != 0 && written) written = system_error(errno);
  return written;
}

}  // namespace

TuneCache load_tune_cache_from(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return {};
  auto cache = parse_tune_cache(*text);
  if (!cache) return {};
  return std::move(*cache);
}

TuneCache load_tune_cache() { return load_tune_cache_from(tune_cache_path()); }

Status save_tune_cache_to(const std::filesystem::path& path, const TuneCache& cache) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories reports no error when the folder already exists.
    if (ec) return Error(ec.message()).context(fmt::format("mkdir {}", folder.string()));
  }

  std::filesystem::path temporary = path;
  temporary.replace_filename("tune.json.tmp");
  // The temporary file sits in the same folder as `path`, so the rename below stays on one file
  // system and replaces the target in one step.
  if (auto written = write_file(temporary, serialise_tune_cache(cache)); !written) {
    // Nothing should outlive a failed save: the next save starts afresh.
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // errno is saved first because the unlink below may overwrite it.
    const int code = errno;
    ::unlink(temporary.c_str());
    return system_error(code);
  }
  return {};
}

Status save_tune_cache(const TuneCache& cache) { return save_tune_cache_to(tune_cache_path(), cache); }

bool save_tune_cache_logged_to(const std::filesystem::path& path, const TuneCache& cache) {
  const Status saved = save_tune_cache_to(path, cache);
  // A failure is logged here and becomes false for the caller.
  if (!saved) log_line(tune_not_saved_line(saved.error().message()));
  return saved.ok();
}

bool save_tune_cache_logged(const TuneCache& cache) { return save_tune_cache_logged_to(tune_cache_path(), cache); }

}  // namespace aza
