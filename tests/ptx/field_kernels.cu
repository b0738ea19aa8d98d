// The device field arithmetic on its own, for nvcc to turn into PTX and the
// PTX runner to execute on the host: one thread per operand pair, every
// operation of the runtime modules' arithmetic header (each reduction
// flavour) and of the prime image's, so that the test can drive each carry
// and borrow of the generated code with chosen edge values.
#include <stdint.h>

#include "gl_field.cuh"
#include "prime_field.cuh"

namespace field_test {
__constant__ uint32_t Wk = 0xFFFFFFFFu;
struct Key {
  __device__ static __forceinline__ uint32_t wk() { return Wk; }
};
}  // namespace field_test

// Results per pair, in the order field_ops writes them.
template <class F>
__device__ __forceinline__ void flavour(uint64_t a, uint64_t b, uint64_t* out) {
  using namespace aza::dev;
  out[0] = mul<F>(a, b);
  out[1] = sqr<F>(a);
  out[2] = F::reduce(Wide128{a, b});
  out[3] = F::fold(Acc96{a, lo32(b)});
  out[4] = pow7<F>(a);
}

constexpr int FIELD_RESULTS = 48;  // words reserved per pair

extern "C" __global__ void field_ops(const uint64_t* as, const uint64_t* bs, uint64_t* out, int n) {
  using namespace aza::dev;
  const int t = blockIdx.x * blockDim.x + threadIdx.x;
  if (t >= n) return;
  const uint64_t a = as[t], b = bs[t];
  uint64_t* o = out + FIELD_RESULTS * t;
  flavour<Gl32>(a, b, o);
  flavour<Gl32v7<field_test::Key>>(a, b, o + 5);
  flavour<Gl32v10<field_test::Key>>(a, b, o + 10);
  o[15] = canonical<Canon::MIN>(a);
  o[16] = canonical<Canon::TEST>(a);
  o[17] = add_canon(a, canonical<Canon::TEST>(b));
  const Acc96 s = acc(a) + b + acc(b);
  o[18] = s.lo;
  o[19] = s.hi;
  const Wide128 w = mul_wide(a, b), q = sqr_wide(a), x = add_into(w, b);
  o[20] = w.lo;
  o[21] = w.hi;
  o[22] = q.lo;
  o[23] = q.hi;
  o[24] = x.lo;
  o[25] = x.hi;
  o[26] = qtc_prime::mul(a, b);
  o[27] = qtc_prime::mul_add(a, b, a ^ b);
  o[28] = qtc_prime::add(a, b);
  o[29] = qtc_prime::sub_small(a, b >> 1);
  o[30] = qtc_prime::pow7(a);
  o[31] = qtc_prime::canonical(a);
  o[32] = qtc_prime::fold((static_cast<qtc_prime::Wide>(b) << 64) | a);
  o[33] = qtc_prime::fold_small(static_cast<qtc_prime::Wide>(a) + (static_cast<qtc_prime::Wide>(lo32(b)) << 64));
  o[34] = qtc_prime::plus_eps_if(a, b & 1);
  o[35] = qtc_prime::minus_eps_if(a, b & 1);
  // nvcc's lowering of 128-bit integers on their own (carry chains,
  // funnel shifts, the four-part product).
  using u128 = unsigned __int128;
  const u128 ab = static_cast<u128>(a) * b, y = static_cast<u128>(b) << 64 | (a ^ 0x5555555555555555ull);
  const u128 sum = ab + y, diff = ab - y, shifted = (sum >> 37) ^ (diff << 21), product = sum * diff;
  o[36] = static_cast<uint64_t>(sum);
  o[37] = static_cast<uint64_t>(sum >> 64);
  o[38] = static_cast<uint64_t>(diff);
  o[39] = static_cast<uint64_t>(diff >> 64);
  o[40] = static_cast<uint64_t>(shifted);
  o[41] = static_cast<uint64_t>(shifted >> 64);
  o[42] = static_cast<uint64_t>(product);
  o[43] = static_cast<uint64_t>(product >> 64);
  o[44] = ab < y;
}
