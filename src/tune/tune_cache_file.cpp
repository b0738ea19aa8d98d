#include "tune/tune_cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tune/tune_cache_json.h"
#include "tune/tune_cache_path.h"
#include "tune/tune_messages.h"
#include "common/utf8.h"
#include "ui/log_line.h"

namespace aza {
namespace {

// Closes the descriptor whatever way the read ends.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The file's bytes when it is a regular file of at most MAX_TUNE_CACHE_BYTES.
// Opened without blocking: a FIFO put in the cache's place would otherwise
// hold start-up forever, out of reach of SIGINT.
std::optional<std::string> read_cache_file(const std::filesystem::path& path) {
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > MAX_TUNE_CACHE_BYTES) return std::nullopt;
  // Read one byte past the size: a file that grew since fstat is being
  // written by someone else and is refused rather than read on and on.
  const auto size = static_cast<size_t>(info.st_size);
  std::string bytes(size + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > size) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

Error system_error(int code) { return Error(std::generic_category().message(code)); }

// Every byte, retrying interrupted and short writes.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_error(errno);
  Status written = write_all(fd, bytes);
  // A failed close can be the first report of a failed write (NFS, quota).
  if (::close(fd) != 0 && written) written = system_error(errno);
  return written;
}

}  // namespace

TuneCache load_tune_cache_from(const std::filesystem::path& path) {
  const auto text = read_cache_file(path);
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
    if (ec) return Error(ec.message()).context(fmt::format("mkdir {}", folder.string()));
  }

  std::filesystem::path temporary = path;
  temporary.replace_filename("tune.json.tmp");
  if (auto written = write_file(temporary, serialise_tune_cache(cache)); !written) {
    // Nothing should outlive a failed save: the next save starts afresh.
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return system_error(code);
  }
  return {};
}

Status save_tune_cache(const TuneCache& cache) { return save_tune_cache_to(tune_cache_path(), cache); }

bool save_tune_cache_logged_to(const std::filesystem::path& path, const TuneCache& cache) {
  const Status saved = save_tune_cache_to(path, cache);
  if (!saved) log_line(tune_not_saved_line(saved.error().message()));
  return saved.ok();
}

bool save_tune_cache_logged(const TuneCache& cache) { return save_tune_cache_logged_to(tune_cache_path(), cache); }

}  // namespace aza
