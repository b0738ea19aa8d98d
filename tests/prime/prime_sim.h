// Simulated-platform set-up shared by the prime engine tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "qtc_prime.h"
#include "qtc_sim_config.h"
#include "sim_platform_test.h"

namespace aza::test {

inline qtc_sim::SimConfig sim_with_devices(std::initializer_list<qtc_sim::DeviceSpec> devices) {
  qtc_sim::SimConfig config;
  config.devices = devices;
  return config;
}

inline constexpr qtc_sim::DeviceSpec CC_86{8, 6, 2};
inline constexpr qtc_sim::DeviceSpec CC_89{8, 9, 2};
inline constexpr qtc_sim::DeviceSpec CC_120{12, 0, 2};

// Every test configures its own devices.
class PrimeSimTest : public SimPlatformTest {
 protected:
  // A context on `device`, or a test failure with the creation message.
  qtc_prime_ctx* create(int device = 0) {
    char message[256] = "untouched";
    qtc_prime_ctx* ctx = qtc_prime_create(device, qtc_prime_image(), qtc_prime_image_size(), message,
                                          static_cast<int>(sizeof message));
    EXPECT_NE(ctx, nullptr) << message;
    if (ctx != nullptr) {
      EXPECT_STREQ(message, "");
    }
    return ctx;
  }

  // The message of a creation expected to fail.
  std::string failed_creation(int device = 0) {
    char message[256] = "untouched";
    qtc_prime_ctx* ctx = qtc_prime_create(device, qtc_prime_image(), qtc_prime_image_size(), message,
                                          static_cast<int>(sizeof message));
    EXPECT_EQ(ctx, nullptr);
    qtc_prime_destroy(ctx);
    return message;
  }
};

}  // namespace aza::test
