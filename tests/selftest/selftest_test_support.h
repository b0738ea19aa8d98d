// Vectors, files and output capture shared by the self-test tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "selftest/vectors.h"

namespace aza::test {

// The vector of header ‖ nonce with its host hash.
SelftestVector make_vector(const std::array<uint8_t, 32>& header, const std::array<uint8_t, 64>& nonce);

// The first `count` built-in vectors (counter layout; limbs 0-3 are zero).
std::vector<SelftestVector> builtin_vectors(size_t count);

// Vectors of one job whose eight limbs sit mid-range, so that every index of
// a small limb-family grid can be rebuilt. `seed` varies the job and nonces.
std::vector<SelftestVector> midrange_vectors(size_t count, uint32_t seed);

// The `count` vectors of `from` with the smallest hashes, in list order: a
// target just above such a hash is met by almost nothing else, so the
// grid checks see exactly the vector.
std::vector<SelftestVector> smallest(const std::vector<SelftestVector>& from, size_t count);

// The errors with which qtc_hash_full of `engine` (e.g. "GPU 0 [hb89]") may
// report a kernel that crashed on the device: the first of its calls after
// the launch that sees the fault, which depends on when the device gets to
// it, on the simulation as on a GPU.
std::vector<std::string> crashed_hash_full_errors(const std::string& engine);

// One line per vector in the file format.
std::string vector_text(const std::vector<SelftestVector>& vectors);

// A directory removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string write(const std::string& name, const std::string& bytes) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Standard output and error of a block, for the report lines.
struct Captured {
  std::string out;
  std::string err;
};
template <class F>
Captured capture(F&& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

}  // namespace aza::test
