// Fake module of the limb family: its search kernel takes qtc_sp by value.
// The kernel namespace is qualified, as fast89's and its siblings' are.
#include <cstdint>

#include "engine/runtime_engine.h"
#include "qtc_cuda.h"
#include "qtc_records.h"

namespace fake {
namespace limb_k {

struct Policy {
  static constexpr aza::dev::NonceFamily FAMILY = aza::dev::NonceFamily::LIMB;
  static constexpr aza::dev::StreamMode STREAMS = aza::dev::StreamMode::TWO_STREAMS;
  static constexpr int MAX_THREADS = 256;
  static constexpr int MIN_BLOCKS = 1;
};

#include "fake_module.inc"

}  // namespace limb_k
}  // namespace fake

extern "C" const QtcEngineOps qtc_engine_ops_fake_limb =
    aza::engines::RuntimeEngine<fake::limb_k::Module>::ops("fake_limb");
