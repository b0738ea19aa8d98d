// Fake module with hb89's single-stream layout and global kernel names (an
// inline namespace keeps them distinct from other modules' symbols while
// `::k_mine` still finds them).
#include <cstdint>

#include "engine/runtime_engine.h"
#include "qtc_cuda.h"
#include "qtc_records.h"

inline namespace fake_single_k {

struct Policy {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::COUNTER;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::SINGLE_STREAM;
  static constexpr int MAX_THREADS = 1024;
  static constexpr int MIN_BLOCKS = 1;
};

#include "fake_module.inc"

}  // namespace fake_single_k

extern "C" const QtcEngineOps qtc_engine_ops_fake_single = aza::engines::RuntimeEngine<::Module>::ops("fake_single");
