// The device field arithmetic on its own, for nvcc to turn into PTX and the
// PTX runner to execute on the host: one thread per operand pair, every
// operation of the runtime modules' arithmetic header and of the prime
// image's, so that the test can drive each carry and borrow of the generated
// code with chosen edge values.
#include <stdint.h>

#include "gl_field.cuh"
#include "prime_field.cuh"

constexpr int FIELD_RESULTS = 32;  // words reserved per pair

extern "C" __global__ void field_ops(const uint64_t* as, const uint64_t* bs, uint64_t* out, int n) {
  using namespace aza::dev;
  const int t = blockIdx.x * blockDim.x + threadIdx.x;
  if (t >= n) return;
  const uint64_t a = as[t], b = bs[t];
  uint64_t* o = out + FIELD_RESULTS * t;
  const u128 limb_high = static_cast<u128>(lo32(b)) << 64 | a;
  o[0] = mul(a, b);
  o[1] = sqr(a);
  o[2] = reduce(static_cast<u128>(b) << 64 | a);
  o[3] = fold(limb_high);
  o[4] = fold_limb(limb_high);
  o[5] = pow7(a);
  o[6] = canonical<Canon::MIN>(a);
  o[7] = canonical<Canon::TEST>(a);
  o[8] = add_canon(a, canonical<Canon::TEST>(b));
  const u128 w = mul_wide(a, b);
  o[9] = lo64(w);
  o[10] = hi64(w);
  o[11] = qtc_prime::mul(a, b);
  o[12] = qtc_prime::mul_add(a, b, a ^ b);
  o[13] = qtc_prime::add(a, b);
  o[14] = qtc_prime::sub_small(a, b >> 1);
  o[15] = qtc_prime::pow7(a);
  o[16] = qtc_prime::canonical(a);
  o[17] = qtc_prime::fold(static_cast<u128>(b) << 64 | a);
  o[18] = qtc_prime::fold_small(limb_high);
  // Sums of lanes as the linear layers form them: 12 lanes (the state) and
  // 28 (the widest sum of the search kernels), at whatever the pair holds.
  Acc twelve = acc(a), twenty_eight = acc(b);
  for (int k = 1; k < 12; ++k) twelve += (k & 1) ? b : a;
  for (int k = 1; k < 28; ++k) twenty_eight += (k & 1) ? a : b;
  o[19] = fold(twelve);
  o[20] = fold_limb(twenty_eight);
  // nvcc's lowering of 128-bit integers on their own (carry chains,
  // funnel shifts, the four-part product).
  const u128 ab = static_cast<u128>(a) * b, y = static_cast<u128>(b) << 64 | (a ^ 0x5555555555555555ull);
  const u128 sum = ab + y, diff = ab - y, shifted = (sum >> 37) ^ (diff << 21), product = sum * diff;
  o[21] = lo64(sum);
  o[22] = hi64(sum);
  o[23] = lo64(diff);
  o[24] = hi64(diff);
  o[25] = lo64(shifted);
  o[26] = hi64(shifted);
  o[27] = lo64(product);
  o[28] = hi64(product);
  o[29] = ab < y;
}
