// The facts of a GPU module that its host engine and its search kernel's
// declaration read: the policy types of the runtime modules (kernels/*.cu)
// and of the engine tests' stand-in modules satisfy ModulePolicy.
#pragma once

#include <concepts>
#include <type_traits>

namespace aza::dev {

// Which nonces a module's search kernel enumerates (qtc_records.h): the limb
// family's kernel takes the launch's qtc_sp by value as a ninth parameter.
enum class NonceFamily { LIMB, COUNTER };

// How a module's host engine uses the GPU: two launch streams with timing
// events, or hb89's single stream that orders everything and times nothing.
enum class StreamMode { TWO_STREAMS, SINGLE_STREAM };

// What a module policy states for its engine and for its search kernel's
// declaration (the code shape is the kernels' business: qp_kernels.cuh):
//   FAMILY, STREAMS        as above
//   MAX_THREADS,           the search kernel's launch bounds: the largest
//   MIN_BLOCKS             block it is compiled for and the blocks per
//                          multiprocessor ptxas must leave room for
//   THREADS_PER_BLOCK      (optional) the largest block the engine offers its
//                          callers, when it is below MAX_THREADS
template <class P>
concept ModulePolicy = requires {
  { P::FAMILY } -> std::convertible_to<NonceFamily>;
  { P::STREAMS } -> std::convertible_to<StreamMode>;
  { P::MAX_THREADS } -> std::convertible_to<int>;
  { P::MIN_BLOCKS } -> std::convertible_to<int>;
};

// The block size a module's engine reports (qtc_threads_per_block): its
// search kernel's bound unless the policy holds the engine below it.
template <ModulePolicy P>
constexpr int engine_threads_per_block() {
  if constexpr (requires { P::THREADS_PER_BLOCK; }) {
    static_assert(P::THREADS_PER_BLOCK <= P::MAX_THREADS, "an engine cannot offer blocks its kernel refuses");
    return P::THREADS_PER_BLOCK;
  } else {
    return P::MAX_THREADS;
  }
}

}  // namespace aza::dev
