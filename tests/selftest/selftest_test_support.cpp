/*
 * Helpers for the self-test suites. Vectors are either parsed once from the embedded set or built
 * from a header and nonce with the host poseidon2_hash, so they are correct by construction.
 * smallest picks vectors by hash while keeping their order, and vector_text writes them in the
 * three-field hex form the parser reads. TempDir gives each test a directory that is removed with
 * it, configure_sim hands device and fault lists to the simulator, and crashed_hash_full_errors
 * lists the messages a crashed full-hash kernel can produce.
 */
#include "selftest_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/hex.h"
#include "pow/poseidon2.h"
#include "selftest/embedded_vectors.h"
#include "sim_devices.h"

namespace aza::test {

SelftestVector make_vector(const std::array<uint8_t, 32>& header, const std::array<uint8_t, 64>& nonce) {
  SelftestVector vector;
  vector.header = header;
  vector.nonce = nonce;
  PowInput input;
  // The PoW input is the 32-byte header followed by the 64-byte nonce.
  std::copy(header.begin(), header.end(), input.begin());
  std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
  vector.hash = poseidon2_hash(input);
  return vector;
}

std::vector<SelftestVector> builtin_vectors(size_t count) {
  // The set is parsed once, on the first call; if parsing fails it stays empty and every call
  // returns no vectors. count is clamped to the set's size.
  static const std::vector<SelftestVector> all = [] {
    auto parsed = parse_vectors(EMBEDDED_VECTORS, EMBEDDED_SOURCE_NAME);
    return parsed.ok() ? *parsed : std::vector<SelftestVector>{};
  }();
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size()))};
}

std::vector<SelftestVector> midrange_vectors(size_t count, uint32_t seed) {
  // A 64-bit xorshift generator, so the same seed always gives the same vectors.
  uint64_t state = 0x9e3779b97f4a7c15ull ^ seed;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::array<uint8_t, 32> header;
  std::array<uint8_t, 64> nonce;
  for (auto& b : header) b = static_cast<uint8_t>(next());
  // The header and the first half of the nonce are drawn once and shared by every vector. Each
  // vector redraws only the eight 32-bit limbs of the second half, stored little-endian.
  for (size_t i = 0; i < 32; ++i) nonce[i] = static_cast<uint8_t>(next());
  std::vector<SelftestVector> vectors;
  for (size_t v = 0; v < count; ++v) {
    for (size_t k = 0; k < 8; ++k) {
      // 0x40000000..0xbfffffff: 2^26 steps of at most 34 either way stay in 32 bits.
      const uint32_t limb = 0x40000000u + static_cast<uint32_t>(next() % 0x80000000u);
      for (size_t i = 0; i < 4; ++i) nonce[32 + 4 * k + i] = static_cast<uint8_t>(limb >> (8 * i));
    }
    vectors.push_back(make_vector(header, nonce));
  }
  return vectors;
}

std::vector<SelftestVector> smallest(const std::vector<SelftestVector>& from, size_t count) {
  std::vector<size_t> order(from.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Indices are sorted by hash, with ties kept in index order. The kept indices are then sorted
  // back, so the picked vectors keep their original order. If vectors 3 and 1 hold the two
  // smallest hashes, count 2 gives from[1] then from[3].
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return from[a].hash < from[b].hash; });
  order.resize(std::min(count, order.size()));
  std::sort(order.begin(), order.end());
  std::vector<SelftestVector> picked;
  for (size_t k : order) picked.push_back(from[k]);
  return picked;
}

std::vector<std::string> crashed_hash_full_errors(const std::string& engine) {
  std::vector<std::string> errors;
  for (const char* call :
       {"cudaGetLastError()", "cudaMemcpyAsync(out64, c->d_scratch2, 64ull * n, cudaMemcpyDeviceToHost, c->stream)",
        "cudaStreamSynchronize(c->stream)"}) {
    errors.push_back(engine + ": qtc_hash_full: " + call + ": unspecified launch failure");
  }
  return errors;
}

std::string vector_text(const std::vector<SelftestVector>& vectors) {
  std::string text;
  for (const auto& v : vectors) {
    text += hex_encode(v.header) + " " + hex_encode(v.nonce) + " " + hex_encode(v.hash) + "\n";
  }
  return text;
}

void configure_sim(std::vector<qtc_sim::DeviceSpec> devices, std::vector<qtc_sim::FaultSpec> faults) {
  qtc_sim::SimConfig config;
  config.devices = std::move(devices);
  config.faults = std::move(faults);
  qtc_sim::configure(config);
}

TempDir::TempDir() {
  char pattern[] = "/tmp/aza_selftest_XXXXXX";
  if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  auto file = (path_ / name).string();
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when its path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

}  // namespace aza::test
