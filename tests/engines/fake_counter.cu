// Fake module of the counter family with the two-stream engine layout.
#include <cstdint>

#include "engine/runtime_engine.h"
#include "qtc_cuda.h"
#include "qtc_records.h"

namespace fake_counter_k {

struct Policy {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::COUNTER;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 256;
  static constexpr int MIN_BLOCKS = 1;
};

#include "fake_module.inc"

}  // namespace fake_counter_k

extern "C" const QtcEngineOps qtc_engine_ops_fake_counter =
    aza::engines::RuntimeEngine<fake_counter_k::Module>::ops("fake_counter");
