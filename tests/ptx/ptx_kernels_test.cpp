// nvcc's PTX of every GPU module and architecture, and of the prime image,
// run on the host by the PTX runner and held against the host hash.
//
// The simulated platform checks the kernel sources compiled by g++; this
// checks what nvcc makes of the same sources (its __CUDA_ARCH__ paths,
// intrinsics, 128-bit lowering and carry chains). Each module runs its five
// kernels the way its host engine drives them: constants written, midstate
// and per-job state computed by its own kernels, then the verification
// kernels on built-in vectors and one search window around a known nonce,
// with the target at hash + 1 (a candidate, through the fifth permutation)
// and at the hash (none). Non-canonical midstates built from the field's
// edge values push the rare carries; the field operations run on their own
// over every pair of edge values. Each image's never-taken comparison
// outcomes are written to <image>.outcomes.txt beside the test.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "gl_edge_values.h"
#include "pow/first_round.h"
#include "pow/goldilocks.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "pow/target.h"
#include "ptx_machine.h"
#include "qtc_prime.h"
#include "qtc_records.h"
#include "selftest/embedded_vectors.h"

namespace {

using aza::Hash512;
using aza::Poseidon2State;
using aza::ptx::Args;
using aza::ptx::Dim3;
using aza::ptx::Machine;
constexpr uint64_t FIELD_P = gl_edges::P;

constexpr size_t VECTOR_COUNT = 4;

struct Vector {
  aza::PowInput input;
  Hash512 hash;
};

// Built-in vector i: mining_hash, nonce and hash as the program carries them.
Vector builtin_vector(size_t i) {
  const std::string_view line = aza::EMBEDDED_VECTORS.substr(i * aza::EMBEDDED_LINE_SIZE, aza::EMBEDDED_LINE_SIZE);
  Vector v{};
  EXPECT_TRUE(aza::hex_decode_into(line.substr(0, 64), std::span(v.input).first(32)).ok());
  EXPECT_TRUE(aza::hex_decode_into(line.substr(65, 128), std::span(v.input).subspan(32)).ok());
  EXPECT_TRUE(aza::hex_decode_into(line.substr(194, 128), v.hash).ok());
  return v;
}

std::array<uint8_t, 24> fixed_lo(const aza::PowInput& input) {
  std::array<uint8_t, 24> out{};
  std::memcpy(out.data(), input.data() + 64, 24);
  return out;
}

uint64_t counter_of(const aza::PowInput& input) {
  uint64_t n = 0;
  for (size_t k = 88; k < 96; ++k) n = n << 8 | input[k];
  return n;
}

std::array<uint8_t, 32> base32_of(const std::array<uint8_t, 24>& fixed) {
  std::array<uint8_t, 32> base{};
  std::memcpy(base.data(), fixed.data(), 24);
  return base;
}

// The hash from a sponge state after mining_hash and nonce_hi (any words
// congruent to its lanes) and a 32-byte nonce_lo: the reference for kernels
// fed a midstate.
Hash512 hash_from_mid(const Poseidon2State& mid, std::span<const uint8_t, 32> nonce_lo) {
  Poseidon2State s;
  for (size_t i = 0; i < 12; ++i) s[i] = aza::gl::canonical(mid[i]);
  for (size_t i = 0; i < 8; ++i) {
    uint32_t w;
    std::memcpy(&w, nonce_lo.data() + 4 * i, 4);
    s[i] = aza::gl::add(s[i], w);
  }
  aza::poseidon2_permute(s);
  s[0] = aza::gl::add(s[0], 1);
  s[1] = aza::gl::add(s[1], 1);
  Hash512 h{};
  for (int half = 0; half < 2; ++half) {
    aza::poseidon2_permute(s);
    for (size_t k = 0; k < 4; ++k) {
      const uint64_t lane = aza::gl::canonical(s[k]);
      std::memcpy(h.data() + 32 * half + 8 * k, &lane, 8);
    }
  }
  return h;
}

// Adds delta (+1 or -1) to the big-endian number of bytes 0-15.
void add_to_first16(aza::Target512& target, int delta) {
  for (int k = 15; k >= 0 && delta != 0; --k) {
    const int v = target[static_cast<size_t>(k)] + delta;
    target[static_cast<size_t>(k)] = static_cast<uint8_t>(v);
    delta = v < 0 ? -1 : v > 0xFF ? 1 : 0;
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The images of the build ("energy.86", "prime.120", "field.89", ...):
// those of the field operations, of the prime image, or the module ones.
enum class Kind { Module, Prime, Field };
std::vector<std::string> images(Kind kind) {
  std::vector<std::string> out;
  std::stringstream list(PTX_IMAGES);
  std::string image;
  while (std::getline(list, image, ',')) {
    const Kind k = image.rfind("field.", 0) == 0   ? Kind::Field
                   : image.rfind("prime.", 0) == 0 ? Kind::Prime
                                                   : Kind::Module;
    if (k == kind) out.push_back(image);
  }
  return out;
}

// "energy.86" -> "energy_sm86": each case is named after its image.
std::string image_case_name(const ::testing::TestParamInfo<std::string>& info) {
  const size_t dot = info.param.rfind('.');
  return info.param.substr(0, dot) + "_sm" + info.param.substr(dot + 1);
}

// Grid-wide totals, printed once at the end.
struct Totals {
  uint64_t images = 0, kernels = 0, instructions = 0, sites = 0, never_taken = 0;
  ~Totals() {
    if (images == 0) return;
    std::printf(
        "[ptx] %llu images, %llu kernel runs, %llu PTX instructions executed, %llu outcome sites, "
        "%llu with an outcome never taken\n",
        static_cast<unsigned long long>(images), static_cast<unsigned long long>(kernels),
        static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(sites),
        static_cast<unsigned long long>(never_taken));
  }
};
Totals totals;

class PtxImage : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string path = std::string(PTX_DIR) + "/" + GetParam() + ".ptx";
    auto program = aza::ptx::load_program(read_file(path));
    ASSERT_TRUE(program.ok()) << path << ": " << program.error().chain();
    machine_.emplace(std::move(*program));
    start_ = std::chrono::steady_clock::now();
  }

  void TearDown() override {
    if (!machine_) return;
    const auto missing = aza::ptx::never_taken(*machine_);
    std::ofstream out(GetParam() + ".outcomes.txt");
    for (const auto& line : missing) out << line << "\n";
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    std::printf(
        "[ptx] %s: %llu kernel runs, %llu instructions in %.0f ms; %zu of %zu outcome sites with a side "
        "never taken (%s.outcomes.txt)\n",
        GetParam().c_str(), static_cast<unsigned long long>(runs_), static_cast<unsigned long long>(steps_), ms,
        missing.size(), machine_->program().sites.size(), GetParam().c_str());
    ++totals.images;
    totals.kernels += runs_;
    totals.instructions += steps_;
    totals.sites += machine_->program().sites.size();
    totals.never_taken += missing.size();
  }

  std::string kernel(std::string_view part) {
    auto name = machine_->find_function(part);
    EXPECT_TRUE(name.ok()) << name.error().chain();
    return name.ok() ? *name : std::string();
  }

  void run(std::string_view part, Dim3 grid, Dim3 block, const Args& args) {
    auto steps = machine_->run_grid(kernel(part), grid, block, args);
    ASSERT_TRUE(steps.ok()) << steps.error().chain();
    steps_ += *steps;
    ++runs_;
  }

  uint64_t upload(const void* data, size_t size) {
    const uint64_t address = machine_->alloc(size);
    EXPECT_TRUE(machine_->write(address, data, size).ok());
    return address;
  }

  template <class T>
  T download(uint64_t address) {
    T value{};
    EXPECT_TRUE(machine_->read(address, &value, sizeof value).ok());
    return value;
  }

  std::optional<Machine> machine_;
  uint64_t steps_ = 0, runs_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// ---- the runtime modules ------------------------------------------------------

class RuntimeModule : public PtxImage {
 protected:
  // The nonce family, from nvcc's own name of the search kernel: the limb
  // family's k_mine takes a qtc_sp by value.
  void SetUp() override {
    PtxImage::SetUp();
    if (machine_) limb_ = kernel("k_mineILb0E").find("qtc_sp") != std::string::npos;
  }

  bool limb() const { return limb_; }

  // k_mine takes a by-value qtc_sp last in the limb family.
  Args mine_args(uint64_t mid, uint64_t base, uint64_t start, uint32_t iters, uint64_t count, uint64_t cands,
                 uint32_t cap, uint64_t out, const qtc_sp& sp = {}) {
    Args args;
    args.u64(mid).u64(base).u64(start).u32(iters).u64(count).u64(cands).u32(cap).u64(out);
    if (limb()) args.bytes(&sp, sizeof sp);
    return args;
  }

  // What qtc_set_job does: the target into c_tgt, the midstate and the
  // counter family's start state by the module's own kernels, c_mm from it.
  // Returns the device midstate.
  Poseidon2State set_job(const aza::PowInput& input, const std::array<uint8_t, 32>& base32,
                         const aza::Target512& target) {
    EXPECT_TRUE(machine_->write_const("c_tgtE", target.data(), 64).ok());
    const uint64_t hdr = upload(input.data(), 64);
    const uint64_t base = upload(base32.data(), 32);
    const uint64_t mid = machine_->alloc(96), mm = machine_->alloc(96);
    // Two threads: only the first may write.
    run("k_midstateEPKh", {1}, {2}, Args().u64(hdr).u64(mid));
    run("k_midstate_mm", {1}, {2}, Args().u64(mid).u64(base).u64(mm));
    const auto mm_lanes = download<std::array<uint64_t, 12>>(mm);
    EXPECT_TRUE(machine_->write_const("c_mmE", mm_lanes.data(), 96).ok());
    return download<Poseidon2State>(mid);
  }

  // The same with a midstate of the caller's (non-canonical lanes allowed).
  void set_job_from_mid(const Poseidon2State& mid_lanes, const std::array<uint8_t, 32>& base32,
                        const aza::Target512& target) {
    EXPECT_TRUE(machine_->write_const("c_tgtE", target.data(), 64).ok());
    const uint64_t mid = upload(mid_lanes.data(), 96), base = upload(base32.data(), 32), mm = machine_->alloc(96);
    run("k_midstate_mm", {1}, {1}, Args().u64(mid).u64(base).u64(mm));
    const auto mm_lanes = download<std::array<uint64_t, 12>>(mm);
    EXPECT_TRUE(machine_->write_const("c_mmE", mm_lanes.data(), 96).ok());
  }

  // One search launch of `threads` x `iters` indices from `start`; the
  // indices it reports, checked against the raw counter.
  std::multiset<uint64_t> search(uint64_t start, uint32_t threads, uint32_t iters, const qtc_sp& sp = {}) {
    constexpr uint32_t CAP = 8;
    const uint64_t count = machine_->alloc(4), cands = machine_->alloc(8 * CAP);
    run("k_mineILb0E", {1}, {threads}, mine_args(0, 0, start, iters, count, cands, CAP, 0, sp));
    const auto n = download<uint32_t>(count);
    const auto slots = download<std::array<uint64_t, CAP>>(cands);
    EXPECT_LE(n, CAP);
    return std::multiset<uint64_t>(slots.begin(), slots.begin() + std::min(n, CAP));
  }

  void hash_full_gives_the_host_hash_and_stops_at_n();
  void list_gives_the_first_half_of_the_host_hash();
  void search_window_finds_exactly_the_indices_below_the_target();
  void non_canonical_midstates_give_the_host_hash();

  bool limb_ = false;
};

void RuntimeModule::hash_full_gives_the_host_hash_and_stops_at_n() {
  std::vector<uint8_t> in(96 * VECTOR_COUNT);
  for (size_t i = 0; i < VECTOR_COUNT; ++i) {
    const auto v = builtin_vector(i);
    ASSERT_EQ(aza::poseidon2_hash(v.input), v.hash);
    std::memcpy(&in[96 * i], v.input.data(), 96);
  }
  const uint64_t d_in = upload(in.data(), in.size());
  std::vector<uint8_t> sentinel(64 * (VECTOR_COUNT + 2), 0xA5);
  const uint64_t d_out = upload(sentinel.data(), sentinel.size());
  // 2 blocks of 3 threads for 4 inputs: the block index counts, and the
  // last two threads must return without writing.
  run("k_hash_full", {2}, {3}, Args().u64(d_in).u64(d_out).u32(VECTOR_COUNT));
  std::vector<uint8_t> out(sentinel.size());
  ASSERT_TRUE(machine_->read(d_out, out.data(), out.size()).ok());
  for (size_t i = 0; i < VECTOR_COUNT; ++i) {
    Hash512 h;
    std::memcpy(h.data(), &out[64 * i], 64);
    EXPECT_EQ(aza::hex_encode(h), aza::hex_encode(aza::poseidon2_hash(builtin_vector(i).input))) << "vector " << i;
  }
  for (size_t k = 64 * VECTOR_COUNT; k < out.size(); ++k) ASSERT_EQ(out[k], 0xA5) << "byte " << k << " written";
}

void RuntimeModule::list_gives_the_first_half_of_the_host_hash() {
  const auto first = builtin_vector(0);
  const Poseidon2State mid = set_job(first.input, {}, aza::Target512{});
  const auto host_mid = aza::poseidon2_midstate(std::span(first.input).first<32>(),
                                                std::span(first.input).subspan<32, 32>());
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(mid[i], aza::gl::canonical(host_mid[i])) << "lane " << i;
  std::vector<uint8_t> list(32 * VECTOR_COUNT);
  for (size_t i = 0; i < VECTOR_COUNT; ++i) std::memcpy(&list[32 * i], builtin_vector(i).input.data() + 64, 32);
  const uint64_t d_mid = upload(mid.data(), 96), d_list = upload(list.data(), list.size());
  const uint64_t d_out = machine_->alloc(32 * VECTOR_COUNT);
  run("k_mineILb1E", {1}, {VECTOR_COUNT + 1}, mine_args(d_mid, d_list, 0, VECTOR_COUNT, 0, 0, 0, d_out));
  for (size_t i = 0; i < VECTOR_COUNT; ++i) {
    std::array<uint8_t, 32> got{};
    ASSERT_TRUE(machine_->read(d_out + 32 * i, got.data(), 32).ok());
    const auto want = builtin_vector(i).hash;
    EXPECT_EQ(aza::hex_encode(got), aza::hex_encode(std::span(want).first(32))) << "vector " << i;
  }
}

// The window holds a vector's nonce; the target is its hash + 1, its hash,
// and its hash moved in the second word. Every index of the window is
// judged by the host hash.
void RuntimeModule::search_window_finds_exactly_the_indices_below_the_target() {
  const auto v = builtin_vector(1);
  const auto fixed = fixed_lo(v.input);
  const auto base32 = base32_of(fixed);
  const std::span<const uint8_t, 32> nonce_hi(v.input.data() + 32, 32);
  constexpr uint32_t THREADS = 2, ITERS = 2;
  uint64_t start, chosen;
  std::optional<aza::LimbBase> limb_base;
  qtc_sp sp{};
  if (limb()) {
    limb_base = aza::limb_base_energy(3, base32);
    sp = aza::make_qtc_sp(aza::poseidon2_midstate(std::span(v.input).first<32>(), nonce_hi), *limb_base);
    start = 0, chosen = 2;
  } else {
    chosen = counter_of(v.input);
    start = chosen - 1;
  }
  const auto hash_of = [&](uint64_t n) {
    auto nonce = aza::rebuild_nonce(nonce_hi, fixed, limb_base, aza::limb_strides(), static_cast<int64_t>(n));
    EXPECT_TRUE(nonce.has_value());
    aza::PowInput input{};
    std::memcpy(input.data(), v.input.data(), 32);
    std::memcpy(input.data() + 32, nonce->data(), 64);
    return aza::poseidon2_hash(input);
  };
  const Hash512 chosen_hash = hash_of(chosen);
  if (!limb()) {
    ASSERT_EQ(chosen_hash, v.hash);
  }
  // hash + 1 ties on the first 32 bytes (the fifth permutation decides),
  // the hash itself ties on all 64; the hash with its first 16 bytes moved
  // by one either way is decided in the second word, after the first tied.
  struct Variant {
    const char* name;
    int first16_delta;
    bool whole_plus_one;
    bool chosen_meets;
  };
  const Variant variants[] = {
      {.name = "hash + 1", .first16_delta = 0, .whole_plus_one = true, .chosen_meets = true},
      {.name = "hash", .first16_delta = 0, .whole_plus_one = false, .chosen_meets = false},
      {.name = "hash + 2^384", .first16_delta = 1, .whole_plus_one = false, .chosen_meets = true},
      {.name = "hash - 2^384", .first16_delta = -1, .whole_plus_one = false, .chosen_meets = false}};
  for (const Variant& variant : variants) {
    aza::Target512 target = chosen_hash;
    if (variant.whole_plus_one) {
      ASSERT_TRUE(aza::increment_be(target));
    }
    add_to_first16(target, variant.first16_delta);
    set_job(v.input, base32, target);
    std::multiset<uint64_t> want;
    for (uint64_t n = start; n < start + THREADS * ITERS; ++n)
      if (aza::meets_target(hash_of(n), target)) want.insert(n);
    EXPECT_EQ(want.count(chosen), variant.chosen_meets ? 1u : 0u) << variant.name;
    EXPECT_EQ(search(start, THREADS, ITERS, sp), want) << "target = " << variant.name;
  }
}

// Midstates whose lanes are edge words, most of them non-canonical: the
// list kernel for every module and, for the counter family, the search
// through k_midstate_mm and c_mm with the target at hash + 1.
void RuntimeModule::non_canonical_midstates_give_the_host_hash() {
  const auto v = builtin_vector(2);
  const auto fixed = fixed_lo(v.input);
  const auto base32 = base32_of(fixed);
  const uint64_t d_list = upload(v.input.data() + 64, 32), d_out = machine_->alloc(32);
  constexpr size_t E = gl_edges::WORD_COUNT;
  for (size_t r = 0; r < E; ++r) {
    Poseidon2State mid;
    for (size_t i = 0; i < 12; ++i) mid[i] = gl_edges::WORDS[(r + 7 * i) % E];
    const Hash512 want = hash_from_mid(mid, std::span<const uint8_t, 32>(v.input.data() + 64, 32));
    const uint64_t d_mid = upload(mid.data(), 96);
    run("k_mineILb1E", {1}, {1}, mine_args(d_mid, d_list, 0, 1, 0, 0, 0, d_out));
    std::array<uint8_t, 32> got{};
    ASSERT_TRUE(machine_->read(d_out, got.data(), 32).ok());
    EXPECT_EQ(aza::hex_encode(got), aza::hex_encode(std::span(want).first(32))) << "rotation " << r;
    if (limb()) continue;
    aza::Target512 target = want;
    ASSERT_TRUE(aza::increment_be(target));
    set_job_from_mid(mid, base32, target);
    const uint64_t n = counter_of(v.input);
    EXPECT_EQ(search(n, 1, 1), std::multiset<uint64_t>{n}) << "rotation " << r;
  }
}

// One test per image, so that its outcome counts are those of every run.
TEST_P(RuntimeModule, KernelsGiveTheHostHash) {
  {
    SCOPED_TRACE("k_hash_full");
    hash_full_gives_the_host_hash_and_stops_at_n();
  }
  {
    SCOPED_TRACE("k_mine<true>");
    list_gives_the_first_half_of_the_host_hash();
  }
  {
    SCOPED_TRACE("k_mine<false>");
    search_window_finds_exactly_the_indices_below_the_target();
  }
  {
    SCOPED_TRACE("non-canonical midstates");
    non_canonical_midstates_give_the_host_hash();
  }
}

INSTANTIATE_TEST_SUITE_P(Ptx, RuntimeModule, ::testing::ValuesIn(images(Kind::Module)), image_case_name);

// ---- the prime image ----------------------------------------------------------

using PrimeImage = PtxImage;

// A window of four indices whose third sets the target word: the search
// reports exactly the indices whose first hash word is at most the target,
// and qtc_hash writes each index's word.
TEST_P(PrimeImage, SearchReportsTheKnownHitAndHashWordsMatchTheHost) {
  const auto v = builtin_vector(3);
  const auto fixed = fixed_lo(v.input);
  const std::span<const uint8_t, 32> nonce_hi(v.input.data() + 32, 32);
  const aza::LimbBase base = aza::limb_base_prime(5, base32_of(fixed));
  const Poseidon2State mid = aza::poseidon2_midstate(std::span(v.input).first<32>(), nonce_hi);
  constexpr uint32_t THREADS = 2, ITERS = 2, N = THREADS * ITERS;
  std::array<uint32_t, N> words{};
  for (uint32_t n = 0; n < N; ++n) {
    auto nonce = aza::rebuild_nonce(nonce_hi, fixed, base, aza::prime_strides(), n);
    ASSERT_TRUE(nonce.has_value());
    aza::PowInput input{};
    std::memcpy(input.data(), v.input.data(), 32);
    std::memcpy(input.data() + 32, nonce->data(), 64);
    const Hash512 h = aza::poseidon2_hash(input);
    words[n] = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
  }
  const uint32_t target = words[2];
  std::multiset<uint64_t> want;
  for (uint32_t n = 0; n < N; ++n)
    if (words[n] <= target) want.insert(n);

  const PrimeParams search = aza::make_prime_params(mid, base, 0, target, ITERS);
  const uint64_t hits = machine_->alloc(PRIME_HIT_BUFFER_BYTES);
  run("qtc_search", {1}, {THREADS}, Args().u64(hits).bytes(&search, sizeof search));
  const auto got = download<std::array<uint32_t, 1 + PRIME_MAX_HITS>>(hits);
  ASSERT_EQ(got[0], want.size());
  EXPECT_EQ(std::multiset<uint64_t>(got.begin() + 1, got.begin() + 1 + got[0]), want);

  const PrimeParams each = aza::make_prime_params(mid, base, 0, 0, N);
  const uint64_t out = machine_->alloc(4 * (N + 1));
  run("qtc_hash", {1}, {N + 1}, Args().u64(out).bytes(&each, sizeof each));
  const auto written = download<std::array<uint32_t, N + 1>>(out);
  for (uint32_t n = 0; n < N; ++n) EXPECT_EQ(written[n], words[n]) << "index " << n;
  EXPECT_EQ(written[N], 0u) << "a thread past iters wrote";
}

INSTANTIATE_TEST_SUITE_P(Ptx, PrimeImage, ::testing::ValuesIn(images(Kind::Prime)), image_case_name);

// ---- the field operations -------------------------------------------------------

using u128 = unsigned __int128;

uint64_t mod_p(u128 x) { return static_cast<uint64_t>(x % FIELD_P); }
uint64_t pow7_mod_p(uint64_t x) {
  const uint64_t x2 = mod_p(static_cast<u128>(x) * x), x3 = mod_p(static_cast<u128>(x2) * x);
  return mod_p(static_cast<u128>(x3) * mod_p(static_cast<u128>(x2) * x2));
}

using FieldOps = PtxImage;

// field_kernels.cu writes 30 results per pair (32 words reserved); each is
// checked modulo p, or exactly where the operation promises a canonical or
// unreduced value.
constexpr size_t FIELD_RESULTS = 32;

// Every pair of edge words, the products built to reach each outcome of the
// reduction, and a few random pairs.
void field_pairs(std::vector<uint64_t>& as, std::vector<uint64_t>& bs) {
  for (uint64_t a : gl_edges::WORDS)
    for (uint64_t b : gl_edges::WORDS) as.push_back(a), bs.push_back(b);
  for (const gl_edges::Product& p : gl_edges::PRODUCTS) as.push_back(p.a), bs.push_back(p.b);
  std::mt19937_64 rng(0x9e3779b97f4a7c15ull);
  for (int k = 0; k < 64; ++k) as.push_back(rng()), bs.push_back(rng());
}

TEST_P(FieldOps, EveryOperationIsExactOnEveryPairOfEdgeValues) {
  std::vector<uint64_t> as, bs;
  field_pairs(as, bs);
  const uint32_t n = static_cast<uint32_t>(as.size());
  const uint64_t d_a = upload(as.data(), 8 * n), d_b = upload(bs.data(), 8 * n),
                 d_out = machine_->alloc(8 * FIELD_RESULTS * n);
  run("field_ops", {(n + 63) / 64}, {64}, Args().u64(d_a).u64(d_b).u64(d_out).u32(n));
  std::vector<uint64_t> out(FIELD_RESULTS * n);
  ASSERT_TRUE(machine_->read(d_out, out.data(), 8 * out.size()).ok());
  for (uint32_t t = 0; t < n; ++t) {
    const uint64_t a = as[t], b = bs[t];
    const uint64_t* o = &out[FIELD_RESULTS * t];
    const u128 ab = static_cast<u128>(a) * b, aa = static_cast<u128>(a) * a;
    const u128 limb_high = static_cast<u128>(b & 0xFFFFFFFFull) << 64 | a;
    SCOPED_TRACE(::testing::Message() << std::hex << "a = " << a << ", b = " << b);
    EXPECT_EQ(o[0] % FIELD_P, mod_p(ab)) << "mul";
    EXPECT_EQ(o[1] % FIELD_P, mod_p(aa)) << "sqr";
    EXPECT_EQ(o[2] % FIELD_P, mod_p(static_cast<u128>(b) << 64 | a)) << "reduce";
    EXPECT_EQ(o[3] % FIELD_P, mod_p(limb_high)) << "fold";
    EXPECT_EQ(o[4] % FIELD_P, mod_p(limb_high)) << "fold_limb";
    EXPECT_EQ(o[5] % FIELD_P, pow7_mod_p(a)) << "pow7";
    EXPECT_EQ(o[6], a % FIELD_P) << "canonical MIN";
    EXPECT_EQ(o[7], a % FIELD_P) << "canonical TEST";
    EXPECT_EQ(o[8] % FIELD_P, mod_p(static_cast<u128>(a) + b % FIELD_P)) << "add_canon";
    EXPECT_EQ(o[9], static_cast<uint64_t>(ab));
    EXPECT_EQ(o[10], static_cast<uint64_t>(ab >> 64)) << "mul_wide";
    EXPECT_EQ(o[11] % FIELD_P, mod_p(ab)) << "prime mul";
    EXPECT_EQ(o[12] % FIELD_P, mod_p(ab + (a ^ b))) << "prime mul_add";
    EXPECT_EQ(o[13] % FIELD_P, mod_p(static_cast<u128>(a) + b)) << "prime add";
    EXPECT_EQ(o[14] % FIELD_P, mod_p(static_cast<u128>(a) + FIELD_P - (b >> 1) % FIELD_P)) << "prime sub_small";
    EXPECT_EQ(o[15] % FIELD_P, pow7_mod_p(a)) << "prime pow7";
    EXPECT_EQ(o[16], a % FIELD_P) << "prime canonical";
    EXPECT_EQ(o[17] % FIELD_P, mod_p(static_cast<u128>(b) << 64 | a)) << "prime fold";
    EXPECT_EQ(o[18] % FIELD_P, mod_p(limb_high)) << "prime fold_small";
    EXPECT_EQ(o[19] % FIELD_P, mod_p(6 * static_cast<u128>(a) + 6 * static_cast<u128>(b))) << "sum of 12 lanes";
    EXPECT_EQ(o[20] % FIELD_P, mod_p(14 * static_cast<u128>(a) + 14 * static_cast<u128>(b))) << "sum of 28 lanes";
    const u128 y = static_cast<u128>(b) << 64 | (a ^ 0x5555555555555555ull);
    const u128 sum = ab + y, diff = ab - y, shifted = (sum >> 37) ^ (diff << 21), product = sum * diff;
    const u128 wide[] = {sum, diff, shifted, product};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(o[21 + 2 * k], static_cast<uint64_t>(wide[k])) << "128-bit result " << k;
      EXPECT_EQ(o[22 + 2 * k], static_cast<uint64_t>(wide[k] >> 64)) << "128-bit result " << k;
    }
    EXPECT_EQ(o[29], ab < y ? 1u : 0u) << "128-bit comparison";
  }
}

INSTANTIATE_TEST_SUITE_P(Ptx, FieldOps, ::testing::ValuesIn(images(Kind::Field)), image_case_name);

}  // namespace
