// Shared scaffolding of the engine tests: a clean simulated platform per
// test, proof that nothing stays allocated afterwards, and owning handles
// for engine contexts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qtc_engine.h"
#include "qtc_sim_config.h"
#include "sim_platform_test.h"

namespace aza::test {

// Owns one engine context and destroys it with its own table.
class EngineCtx {
 public:
  EngineCtx() = default;
  EngineCtx(const QtcEngineOps* ops, qtc_ctx* ctx) : ops_(ops), ctx_(ctx) {}
  EngineCtx(EngineCtx&& other) noexcept : ops_(other.ops_), ctx_(std::exchange(other.ctx_, nullptr)) {}
  EngineCtx& operator=(EngineCtx&& other) noexcept {
    std::swap(ops_, other.ops_);
    std::swap(ctx_, other.ctx_);
    return *this;
  }
  EngineCtx(const EngineCtx&) = delete;
  EngineCtx& operator=(const EngineCtx&) = delete;
  ~EngineCtx() { reset(); }

  void reset() {
    if (ctx_) ops_->mine_destroy(std::exchange(ctx_, nullptr));
  }
  qtc_ctx* get() const { return ctx_; }
  explicit operator bool() const { return ctx_ != nullptr; }
  std::string last_error() const { return ops_->last_error(ctx_); }

 private:
  const QtcEngineOps* ops_ = nullptr;
  qtc_ctx* ctx_ = nullptr;
};

struct Created {
  EngineCtx ctx;
  std::string message;
};

// Creates a context, keeping the creation message (empty on success).
Created create_engine(const QtcEngineOps& ops, uint32_t cap = 256, int device = 0);

// The runtime's text for a status code.
std::string runtime_text(int code);

// Sets (or with nullopt removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Base fixture: the default simulated platform (one 8.6 device, no fault) and
// no RIZEZIREV_CPU_SPIN on entry; nothing may be left alive after the test.
class SimTest : public SimPlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the platform's faults (call counters restart); the devices stay.
  static void inject(std::vector<qtc_sim::FaultSpec> faults);

 private:
  std::optional<ScopedEnv> no_spin_;
};

// Expects no live simulated object.
void expect_nothing_live(const char* when);

// The runtime GPU modules (real_modules.cpp, linked only by the tests of the
// real modules).
struct ModuleKind {
  const char* name;
  const QtcEngineOps* ops;
  bool limb;
  bool single_stream;
};
std::vector<ModuleKind> real_modules();

// A failing case names its module rather than dumping the record.
inline void PrintTo(const ModuleKind& kind, std::ostream* out) { *out << kind.name; }

}  // namespace aza::test
