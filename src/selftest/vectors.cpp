#include "selftest/vectors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/hex.h"
#include "common/utf8.h"
#include "common/unicode_space.h"

namespace aza {
namespace {

// Up to `max` fields of one line; returns how many there are, counting past
// `max` only as far as needed to tell "too many".
size_t split_fields(std::string_view line, std::string_view* fields, size_t max) {
  size_t count = 0;
  size_t at = 0;
  while (at < line.size()) {
    while (size_t n = space_length_at(line, at)) at += n;
    if (at >= line.size()) break;
    const size_t begin = at;
    while (at < line.size() && space_length_at(line, at) == 0) ++at;
    if (count < max) fields[count] = line.substr(begin, at - begin);
    if (++count > max) break;
  }
  return count;
}

template <size_t N>
Status decode_field(std::string_view digits, std::array<uint8_t, N>& out, bool& size_ok) {
  auto bytes = hex_decode(digits);
  if (!bytes) return std::move(bytes).error();
  if (bytes->size() != N) {
    size_ok = false;
    return {};
  }
  std::memcpy(out.data(), bytes->data(), N);
  return {};
}

std::string system_reason(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

}  // namespace

Result<std::vector<SelftestVector>> parse_vectors(std::string_view text, std::string_view source) {
  std::vector<SelftestVector> vectors;
  size_t line_number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // A CR goes with the LF after it; a lone CR at the very end is white space.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    at = next;
    ++line_number;

    std::string_view fields[3];
    const size_t count = split_fields(line, fields, 3);
    if (count == 0) continue;
    if (count != 3) return fail("{}:{} : expected 3 fields", source, line_number);

    SelftestVector vector;
    bool sizes_ok = true;
    if (auto s = decode_field(fields[0], vector.header, sizes_ok); !s) return std::move(s).error();
    if (auto s = decode_field(fields[1], vector.nonce, sizes_ok); !s) return std::move(s).error();
    if (auto s = decode_field(fields[2], vector.hash, sizes_ok); !s) return std::move(s).error();
    if (!sizes_ok) return fail("{}:{} : expected sizes 32/64/64", source, line_number);
    vectors.push_back(vector);
  }
  return vectors;
}

Result<std::string> read_vector_file(const std::string& path) {
  // Non-blocking open: a FIFO without a writer must not hang start-up before
  // it is found not to be a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("{}: {}", path, system_reason(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("{}: {}", path, system_reason(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return fail("{}: {}", path, system_reason(EISDIR));
    return fail("{}: not a regular file", path);
  }
  const auto too_large = [&] {
    return fail("{}: larger than {} bytes, more than any vector file holds", path, VECTOR_FILE_MAX_BYTES);
  };
  if (static_cast<uint64_t>(info.st_size) > VECTOR_FILE_MAX_BYTES) {
    ::close(fd);
    return too_large();
  }
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  char chunk[1 << 16];
  // Bounded again while reading: the file may grow after the fstat.
  while (text.size() <= VECTOR_FILE_MAX_BYTES) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail("{}: {}", path, system_reason(error));
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  if (text.size() > VECTOR_FILE_MAX_BYTES) return too_large();
  if (!is_valid_utf8(text)) return fail("{}: stream did not contain valid UTF-8", path);
  return text;
}

}  // namespace aza
