// The sm_120 prime image as the CUDA build carries it: byte for byte the
// cubin nvcc produced, an ELF object for the device, with both entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtc_prime.h"

namespace {

std::vector<unsigned char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const unsigned char* data, size_t size, const std::string& text) {
  return std::search(data, data + size, text.begin(), text.end()) != data + size;
}

TEST(PrimeImageEmbed, IsTheCompiledCubinByteForByte) {
  const std::vector<unsigned char> cubin = read_file(QTC_PRIME_CUBIN);
  ASSERT_FALSE(cubin.empty()) << QTC_PRIME_CUBIN;
  ASSERT_EQ(qtc_prime_image_size(), cubin.size());
  EXPECT_EQ(std::memcmp(qtc_prime_image(), cubin.data(), cubin.size()), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(qtc_prime_image()) % 64, 0u);
}

TEST(PrimeImageEmbed, IsADeviceElfWithBothEntries) {
  const auto* image = static_cast<const unsigned char*>(qtc_prime_image());
  const size_t size = qtc_prime_image_size();
  ASSERT_GT(size, 4u);
  EXPECT_EQ(std::memcmp(image,
                        "\x7f"
                        "ELF",
                        4),
            0);
  EXPECT_TRUE(contains(image, size, "qtc_search"));
  EXPECT_TRUE(contains(image, size, "qtc_hash"));
}

}  // namespace
