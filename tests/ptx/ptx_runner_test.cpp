// The PTX runner on small hand-written PTX: each opcode form the kernels use,
// each carry and borrow case, calls, memory spaces and outcome counting, and
// the refusals (anything the runner does not implement must stop it, never
// run on a guess).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "ptx_machine.h"

namespace {

using aza::ptx::Args;
using aza::ptx::Machine;

// A kernel t(out, a, b, c): a, b, c arrive in %rd1-%rd3 and, truncated, in
// %r1-%r3; the body leaves its result in %rd4, which is stored to out.
std::string kernel_with(const std::string& body, const std::string& module_scope = "") {
  // The body is spliced in after %rd4 is set to 0, so a body that never writes %rd4 stores 0. Each
  // register set is declared with <16>, so %rd0 to %rd15 exist and %rd16 is one past the end,
  // which a refusal row relies on. module_scope lands between the header and the entry, where
  // .const and .global declarations belong.
  return R"(
.version 8.8
.target sm_89
.address_size 64
)" + module_scope +
         R"(
.visible .entry t(.param .u64 .ptr .align 1 t_out, .param .u64 t_a, .param .u64 t_b, .param .u64 t_c)
.maxntid 128, 1, 1
{
  .reg .pred %p<4>;
  .reg .b16 %rs<8>;
  .reg .b32 %r<16>;
  .reg .b64 %rd<16>;
  .reg .b128 %rq<4>;
  ld.param.u64 %rd9, [t_out];
  ld.param.u64 %rd1, [t_a];
  ld.param.u64 %rd2, [t_b];
  ld.param.u64 %rd3, [t_c];
  cvt.u32.u64 %r1, %rd1;
  cvt.u32.u64 %r2, %rd2;
  cvt.u32.u64 %r3, %rd3;
  mov.u64 %rd4, 0;
)" + body +
         R"(
  cvta.to.global.u64 %rd10, %rd9;
  st.global.u64 [%rd10], %rd4;
  ret;
}
)";
}

// A case's description as its GoogleTest name: "add.cc.u64 no carry" ->
// "add_cc_u64_no_carry".
template <class Param>
std::string named_by_description(const ::testing::TestParamInfo<Param>& info) {
  // Letters and digits are kept, and every run of other characters becomes one underscore, never a
  // leading one. A trailing one is trimmed after the loop. For example, "mad.lo.cc.u64 +
  // madc.hi.u64: 128-bit a*b + c (carry)" becomes "mad_lo_cc_u64_madc_hi_u64_128_bit_a_b_c_carry".
  std::string name;
  for (const char c : std::string_view(info.param.name)) {
    // The cast keeps bytes above 0x7F from reaching isalnum as negative values, which the C
    // library does not accept.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Each call loads the text again and builds a fresh Machine, so no memory or flag state carries
// over from one row to the next. A failure in load, run or read comes back as the error instead of
// a value.
aza::Result<uint64_t> run_kernel(const std::string& ptx, uint64_t a, uint64_t b, uint64_t c) {
  auto program = aza::ptx::load_program(ptx);
  if (!program) return std::move(program).error();
  Machine m(std::move(*program));
  // These 8 bytes are the target of the kernel's final st.global.u64, passed as the first
  // argument.
  const uint64_t out = m.alloc(8);
  // The argument order must match t(out, a, b, c). Each argument is 8 bytes, matching the four
  // .u64 parameters.
  auto steps = m.run("t", {}, Args().u64(out).u64(a).u64(b).u64(c));
  if (!steps) return std::move(steps).error();
  uint64_t value = 0;
  if (auto st = m.read(out, &value, 8); !st) return std::move(st).error();
  return value;
}

// One opcode row. body goes through kernel_with, a, b and c become the kernel's three inputs, and
// want is the 64-bit value expected in %rd4 at the store.
struct Case {
  const char* name;
  const char* body;
  uint64_t a, b, c;
  uint64_t want;
};

// All 64 bits set, which is -1 when read as a signed value.
constexpr uint64_t MAX = ~uint64_t{0};

// Carry and borrow cases read the flag back with addc/subc into %rd4 (or
// its 32-bit form), so each row shows the flag as well as the sum.
const Case CASES[] = {
    // add / addc, 64 bits: no carry, carry, carry only through the carry-in
    {"add.u64 wraps", "add.u64 %rd4, %rd1, %rd2;", MAX, 2, 0, 1},
    {"add.cc.u64 no carry", "add.cc.u64 %rd5, %rd1, %rd2;\n addc.u64 %rd4, %rd3, 0;", 1, 2, 7, 7},
    {"add.cc.u64 carry", "add.cc.u64 %rd5, %rd1, %rd2;\n addc.u64 %rd4, %rd3, 0;", MAX, 1, 7, 8},
    {"add.cc.s64 carry", "add.cc.s64 %rd5, %rd1, %rd2;\n addc.s64 %rd4, %rd3, 0;", MAX, MAX, 7, 8},
    {"addc.cc.u64 carry from carry-in only",
     "add.cc.u64 %rd5, %rd3, %rd3;\n addc.cc.u64 %rd6, %rd1, %rd2;\n addc.u64 %rd4, 0, 0;", MAX, 0, 1ull << 63, 1},
    {"addc.cc.u64 no carry with carry-in", "add.cc.u64 %rd5, %rd3, %rd3;\n addc.cc.u64 %rd4, %rd1, %rd2;", 5, 6,
     1ull << 63, 12},
    // add / addc, 32 bits
    {"add.cc.u32 carry", "add.cc.u32 %r4, %r1, %r2;\n addc.u32 %r5, 0, 0;\n cvt.u64.u32 %rd4, %r5;", 0xFFFFFFFF, 1, 0,
     1},
    {"add.cc.s32 no carry", "add.cc.s32 %r4, %r1, %r2;\n addc.s32 %r5, %r3, 0;\n cvt.u64.u32 %rd4, %r5;", 5, 1, 9, 9},
    {"addc.cc.u32 chain of two words",
     "add.cc.u32 %r4, %r1, %r2;\n addc.cc.u32 %r5, %r3, 0;\n addc.u32 %r6, 0, 0;\n"
     " mov.b64 %rd4, {%r5, %r6};",
     0xFFFFFFFF, 1, 0xFFFFFFFF, 1ull << 32},
    // sub / subc: the flag is a borrow
    {"sub.u64 wraps", "sub.u64 %rd4, %rd1, %rd2;", 1, 2, 0, MAX},
    {"sub.cc.u64 borrow", "sub.cc.u64 %rd5, %rd1, %rd2;\n subc.u64 %rd4, %rd3, 0;", 1, 2, 7, 6},
    {"sub.cc.u64 no borrow", "sub.cc.u64 %rd5, %rd1, %rd2;\n subc.u64 %rd4, %rd3, 0;", 2, 2, 7, 7},
    {"subc.cc.s64 borrow from borrow-in only",
     "sub.cc.s64 %rd5, 0, %rd3;\n subc.cc.s64 %rd6, %rd1, %rd2;\n subc.s64 %rd4, 0, 0;", 4, 4, 1, MAX},
    {"sub.cc.u32 borrow", "sub.cc.u32 %r4, %r1, %r2;\n subc.u32 %r5, %r3, 0;\n cvt.u64.u32 %rd4, %r5;", 0, 1, 9, 8},
    {"subc.cc.s32 borrow-in and out",
     "sub.cc.s32 %r4, 0, 1;\n subc.cc.s32 %r5, %r1, %r2;\n subc.u32 %r6, 0, 0;\n"
     " mov.b64 %rd4, {%r5, %r6};",
     3, 3, 0, 0xFFFFFFFFFFFFFFFFull},
    // mul and mad, every form
    {"mul.lo.u64", "mul.lo.u64 %rd4, %rd1, %rd2;", MAX, 3, 0, MAX - 2},
    {"mul.lo.s64", "mul.lo.s64 %rd4, %rd1, %rd2;", MAX, 3, 0, MAX - 2},
    {"mul.hi.u64", "mul.hi.u64 %rd4, %rd1, %rd2;", MAX, MAX, 0, MAX - 1},
    {"mul.hi.s64", "mul.hi.s64 %rd4, %rd1, %rd2;", MAX, 3, 0, MAX},
    {"mul.lo.u32", "mul.lo.u32 %r4, %r1, %r2;\n cvt.u64.u32 %rd4, %r4;", 0x10000, 0x10001, 0, 0x10000},
    {"mul.hi.u32", "mul.hi.u32 %r4, %r1, %r2;\n cvt.u64.u32 %rd4, %r4;", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE},
    {"mul.hi.s32", "mul.hi.s32 %r4, %r1, %r2;\n cvt.u64.u32 %rd4, %r4;", 0xFFFFFFFF, 2, 0, 0xFFFFFFFF},
    {"mul.wide.u32", "mul.wide.u32 %rd4, %r1, %r2;", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE00000001ull},
    {"mul.wide.s32", "mul.wide.s32 %rd4, %r1, %r2;", 0xFFFFFFFF, 5, 0, static_cast<uint64_t>(-5)},
    {"mul.wide.u16", "cvt.u16.u32 %rs1, %r1;\n mul.wide.u16 %r4, %rs1, %rs1;\n cvt.u64.u32 %rd4, %r4;", 0xFFFF, 0, 0,
     0xFFFE0001},
    {"mad.lo.u64", "mad.lo.u64 %rd4, %rd1, %rd2, %rd3;", 3, 5, 7, 22},
    {"mad.lo.s32", "mad.lo.s32 %r4, %r1, %r2, %r3;\n cvt.u64.u32 %rd4, %r4;", 0xFFFFFFFF, 3, 1, 0xFFFFFFFE},
    {"mad.hi.u64", "mad.hi.u64 %rd4, %rd1, %rd2, %rd3;", MAX, MAX, 1, MAX},
    {"mad.wide.u32", "mad.wide.u32 %rd4, %r1, %r2, %rd3;", 0xFFFFFFFF, 0xFFFFFFFF, 0x1FFFFFFFEull, MAX},
    {"mad.lo.cc.u64 + madc.hi.u64: 128-bit a*b + c (carry)",
     "mad.lo.cc.u64 %rd5, %rd1, %rd2, %rd3;\n madc.hi.u64 %rd4, %rd1, %rd2, 0;", MAX, MAX, MAX, MAX},
    {"mad.lo.cc.u64 + madc.hi.u64: no carry",
     "mad.lo.cc.u64 %rd5, %rd1, %rd2, %rd3;\n madc.hi.u64 %rd4, %rd1, %rd2, 0;", MAX, MAX, 0, MAX - 1},
    {"madc.hi.cc.u64 carry out",
     "add.cc.u64 %rd5, %rd3, %rd3;\n madc.hi.cc.u64 %rd6, %rd1, %rd2, %rd1;\n"
     " addc.u64 %rd4, 0, 0;",
     MAX, MAX, 1ull << 63, 1},
    {"mad.lo.cc.u32 + madc.hi.u32",
     "mad.lo.cc.u32 %r4, %r1, %r2, %r3;\n madc.hi.u32 %r5, %r1, %r2, 0;\n"
     " mov.b64 %rd4, {%r4, %r5};",
     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF00000000ull},
    // logic, shifts, bytes
    {"and.b64", "and.b64 %rd4, %rd1, %rd2;", 0xF0F0, 0xFF00, 0, 0xF000},
    {"or.b64", "or.b64 %rd4, %rd1, %rd2;", 0xF0F0, 0xFF00, 0, 0xFFF0},
    {"xor.b32", "xor.b32 %r4, %r1, %r2;\n cvt.u64.u32 %rd4, %r4;", 0xF0F0, 0xFF00, 0, 0x0FF0},
    {"not.b64", "not.b64 %rd4, %rd1;", 0, 0, 0, MAX},
    {"neg.s64", "neg.s64 %rd4, %rd1;", 1, 0, 0, MAX},
    {"min.s64 / min.u64", "min.s64 %rd5, %rd1, %rd2;\n min.u64 %rd6, %rd1, %rd2;\n sub.u64 %rd4, %rd5, %rd6;", MAX, 1,
     0, MAX - 1},
    {"max.s64 / max.u64", "max.s64 %rd5, %rd1, %rd2;\n max.u64 %rd6, %rd1, %rd2;\n sub.u64 %rd4, %rd6, %rd5;", MAX, 1,
     0, MAX - 1},
    {"shl.b64 by 63 and by 64", "shl.b64 %rd5, %rd1, 63;\n shl.b64 %rd6, %rd1, 64;\n or.b64 %rd4, %rd5, %rd6;", 1, 0, 0,
     1ull << 63},
    {"shr.u64", "shr.u64 %rd4, %rd1, %r2;", MAX, 60, 0, 0xF},
    {"shr.s64 fills the sign", "shr.s64 %rd4, %rd1, %r2;", 1ull << 63, 70, 0, MAX},
    {"shr.u32", "shr.u32 %r4, %r1, 4;\n cvt.u64.u32 %rd4, %r4;", 0xF0, 0, 0, 0xF},
    {"shl.b32 truncates", "shl.b32 %r4, %r1, 4;\n cvt.u64.u32 %rd4, %r4;", 0xF0000001, 0, 0, 0x10},
    {"shf.l.wrap.b32", "shf.l.wrap.b32 %r4, %r1, %r2, %r3;\n cvt.u64.u32 %rd4, %r4;", 0x80000000, 0x1, 33, 0x3},
    {"shf.r.clamp.b32", "shf.r.clamp.b32 %r4, %r1, %r2, %r3;\n cvt.u64.u32 %rd4, %r4;", 0x0, 0x12345678, 40,
     0x12345678},
    {"prmt.b32 byte reversal", "prmt.b32 %r4, %r1, 0, 291;\n cvt.u64.u32 %rd4, %r4;", 0x11223344, 0, 0, 0x44332211},
    {"prmt.b32 second word and sign copy", "prmt.b32 %r4, %r1, %r2, %r3;\n cvt.u64.u32 %rd4, %r4;", 0x000080AA,
     0x55667788, 0x4798, 0x8855FFFF},
    {"bfi.b64", "bfi.b64 %rd4, %rd1, %rd2, 8, 8;", 0xAB, 0x1122334455667788ull, 0, 0x112233445566AB88ull},
    {"bfi.b32 past the top", "bfi.b32 %r4, %r1, %r2, 28, 8;\n cvt.u64.u32 %rd4, %r4;", 0xFF, 0x01234567, 0, 0xF1234567},
    // conversions and moves
    {"cvt.u32.u64 truncates", "cvt.u32.u64 %r4, %rd1;\n cvt.u64.u32 %rd4, %r4;", 0x123456789ull, 0, 0, 0x23456789},
    {"cvt.s64.s32 extends the sign", "cvt.s64.s32 %rd4, %r1;", 0x80000000, 0, 0, 0xFFFFFFFF80000000ull},
    {"cvt.u16.u32 and back", "cvt.u16.u32 %rs1, %r1;\n cvt.u32.u16 %r4, %rs1;\n cvt.u64.u32 %rd4, %r4;", 0x12345678, 0,
     0, 0x5678},
    {"mov.b64 pack", "mov.b64 %rd4, {%r1, %r2};", 0x11111111, 0x22222222, 0, 0x2222222211111111ull},
    {"mov.b64 unpack", "mov.b64 {%r4, %r5}, %rd1;\n mov.b64 %rd4, {%r5, %r4};", 0x1111111122222222ull, 0, 0,
     0x2222222211111111ull},
    {"mov.b128 pack and unpack",
     "mov.b128 %rq1, {%rd1, %rd2};\n mov.b128 %rq2, %rq1;\n mov.b128 {%rd5, %rd6}, %rq2;\n"
     " sub.u64 %rd4, %rd6, %rd5;",
     5, 12, 0, 7},
    {"mov.u32 of the thread index",
     "mov.u32 %r4, %tid.x;\n mov.u32 %r5, %ntid.x;\n mad.lo.s32 %r6, %r5, 10, %r4;\n"
     " cvt.u64.u32 %rd4, %r6;",
     0, 0, 0, 10},
    // predicates
    {"setp.lt.u64 / selp", "setp.lt.u64 %p1, %rd1, %rd2;\n selp.b64 %rd4, 1, 2, %p1;", 1, MAX, 0, 1},
    {"setp.lt.s64 / selp", "setp.lt.s64 %p1, %rd1, %rd2;\n selp.b64 %rd4, 1, 2, %p1;", 1, MAX, 0, 2},
    {"setp.hi.u32 (unsigned form)", "setp.hi.u32 %p1, %r1, %r2;\n selp.u64 %rd4, 1, 2, %p1;", 0xFFFFFFFF, 1, 0, 1},
    {"setp.ge.s32", "setp.ge.s32 %p1, %r1, %r2;\n selp.u64 %rd4, 1, 2, %p1;", 0xFFFFFFFF, 1, 0, 2},
    {"setp.eq.s16 / setp.ne.b64 / and.pred",
     "cvt.u16.u32 %rs1, %r1;\n setp.eq.s16 %p1, %rs1, 0;\n setp.ne.s64 %p2, %rd2, 0;\n and.pred %p3, %p1, %p2;\n"
     " selp.u64 %rd4, 1, 2, %p3;",
     0x10000, 1, 0, 1},
    {"guarded branch taken",
     "setp.le.u64 %p1, %rd1, %rd2;\n @%p1 bra $L_skip;\n mov.u64 %rd4, 5;\n$L_skip:\n"
     " add.u64 %rd4, %rd4, 1;",
     1, 1, 0, 1},
    {"guarded branch not taken",
     "setp.le.u64 %p1, %rd1, %rd2;\n @!%p1 bra.uni $L_skip;\n mov.u64 %rd4, 5;\n"
     "$L_skip:\n add.u64 %rd4, %rd4, 1;",
     1, 1, 0, 6},
    {"guarded add", "setp.ne.s64 %p1, %rd1, 0;\n @%p1 add.s64 %rd4, %rd4, %rd2;", 1, 9, 0, 9},
    // parameter vectors
    {"ld.param.v2.u32", "ld.param.v2.u32 {%r4, %r5}, [t_a];\n mov.b64 %rd4, {%r5, %r4};", 0x1111111122222222ull, 0, 0,
     0x2222222211111111ull},
};

// Worked rows: "add.cc.u64 carry" computes MAX+1, which sets the carry, and then addc gives 7+0+1
// = 8. In "mad.lo.cc.u64 + madc.hi.u64", MAX*MAX = 2^128-2^65+1, so the low word is 1 and the high
// word is MAX-1. The low word plus MAX carries, so madc gives MAX-1+1 = MAX.
class Opcodes : public ::testing::TestWithParam<Case> {};

// ASSERT ends the case before *got is read, so an error result is never dereferenced.
TEST_P(Opcodes, GiveTheDocumentedResult) {
  const Case& c = GetParam();
  auto got = run_kernel(kernel_with(c.body), c.a, c.b, c.c);
  ASSERT_TRUE(got.ok()) << got.error().chain();
  // Hex output makes a single flipped carry bit or a swapped half-word visible at a glance.
  EXPECT_EQ(*got, c.want) << std::hex << "got 0x" << *got << ", want 0x" << c.want;
}

// GoogleTest requires each generated name to be unique and made only of letters, digits and
// underscores. Two descriptions that differ only in punctuation would therefore clash.
INSTANTIATE_TEST_SUITE_P(Ptx, Opcodes, ::testing::ValuesIn(CASES), named_by_description<Case>);

TEST(PtxRunner, ConstantsComeFromTheirInitialisersAndTheHostsWrites) {
  // mov of a symbol name yields its address in the constant space, which the following ld.const
  // then offsets by 8.
  const std::string ptx = kernel_with(
      "mov.u64 %rd5, tab;\n ld.const.u64 %rd6, [%rd5+8];\n ld.const.u32 %r4, [word];\n ld.const.u64 %rd7, [job+8];\n"
      " cvt.u64.u32 %rd8, %r4;\n add.u64 %rd4, %rd6, %rd8;\n add.u64 %rd4, %rd4, %rd7;",
      ".const .align 8 .b8 tab[16] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0};\n"
      ".const .align 4 .u32 word = -1;\n.const .align 8 .b8 job[16];\n");
  auto program = aza::ptx::load_program(ptx);
  ASSERT_TRUE(program.ok()) << program.error().chain();
  Machine m(std::move(*program));
  const uint64_t job[2] = {0, 0x1000000000ull};
  // The host write must happen before run, because the kernel reads job+8 during the run.
  ASSERT_TRUE(m.write_const("job", job, sizeof job).ok());
  // 17 bytes is one past the 16 that job declares, so the write must be refused.
  EXPECT_FALSE(m.write_const("job", job, 17).ok()) << "larger than the symbol";
  const uint64_t out = m.alloc(8);
  // The body reads none of a, b or c, so zeros are enough here.
  ASSERT_TRUE(m.run("t", {}, Args().u64(out).u64(0).u64(0).u64(0)).ok());
  uint64_t v = 0;
  ASSERT_TRUE(m.read(out, &v, 8).ok());
  EXPECT_EQ(v, 0x102ull + 0xFFFFFFFFull + 0x1000000000ull);
}

// The byte at offset 1 (0xEE) is copied to offset 3. Two atomic adds of 5 go to the counter, and
// the second one's return value is stored to out.
TEST(PtxRunner, GlobalBytesAndAtomicAddReachTheFlatMemory) {
  const std::string ptx = kernel_with(
      "ld.global.u8 %rs1, [%rd1+1];\n cvt.u32.u16 %r4, %rs1;\n st.global.u8 [%rd1+3], %r4;\n"
      " atom.global.add.u32 %r5, [%rd2], 5;\n atom.global.add.u32 %r6, [%rd2], 5;\n cvt.u64.u32 %rd4, %r6;");
  auto program = aza::ptx::load_program(ptx);
  ASSERT_TRUE(program.ok()) << program.error().chain();
  Machine m(std::move(*program));
  // The host never writes counter, so the expected count of 10 assumes a fresh allocation reads as
  // zero.
  const uint64_t bytes = m.alloc(4), counter = m.alloc(4), out = m.alloc(8);
  const uint8_t init[4] = {1, 0xEE, 3, 4};
  ASSERT_TRUE(m.write(bytes, init, 4).ok());
  ASSERT_TRUE(m.run("t", {}, Args().u64(out).u64(bytes).u64(counter).u64(0)).ok());
  uint8_t after[4];
  ASSERT_TRUE(m.read(bytes, after, 4).ok());
  // Offset 3 now holds the copy of offset 1, which shows an 8-bit load and store moving exactly
  // one byte.
  EXPECT_EQ(after[3], 0xEE);
  uint64_t old = 0;
  uint32_t count = 0;
  ASSERT_TRUE(m.read(out, &old, 8).ok());
  ASSERT_TRUE(m.read(counter, &count, 4).ok());
  // The first add returns 0 and the second returns 5. Only the second reaches %rd4.
  EXPECT_EQ(old, 5u) << "atom returns the value before the add";
  EXPECT_EQ(count, 10u);
}

// A struct by value in and out of a function, as nvcc passes the state of
// an out-of-line permutation.
TEST(PtxRunner, CallsPassParametersAndReturnValues) {
  // Trace: param0 = {7, 100} and param1 = 3. f returns {7 + 3*1000, 100} = {3007, 100}, and the
  // caller adds the two words to get 3107. f reuses %rd1 and %rd2 while the caller still needs its
  // own %rd1 as the output address afterwards. The sum therefore reaches out only if each call
  // keeps its own registers. The .func prototype before the entry lets t name f before f's body
  // appears.
  const std::string ptx = R"(
.version 8.8
.target sm_89
.address_size 64
.func (.param .align 8 .b8 f_ret[16]) f(.param .align 8 .b8 f_in[16], .param .b32 f_k);
.visible .entry t(.param .u64 t_out, .param .u64 t_a)
{
  .reg .b32 %r<4>;
  .reg .b64 %rd<8>;
  ld.param.u64 %rd1, [t_out];
  ld.param.u64 %rd2, [t_a];
  {
  .param .align 8 .b8 param0[16];
  st.param.b64 [param0+0], %rd2;
  st.param.b64 [param0+8], 100;
  .param .b32 param1;
  st.param.b32 [param1], 3;
  .param .align 8 .b8 retval0[16];
  call.uni (retval0), f, (param0, param1);
  ld.param.b64 %rd3, [retval0+0];
  ld.param.b64 %rd4, [retval0+8];
  }
  add.u64 %rd5, %rd3, %rd4;
  st.global.u64 [%rd1], %rd5;
  ret;
}
.func (.param .align 8 .b8 f_ret[16]) f(.param .align 8 .b8 f_in[16], .param .b32 f_k)
{
  .reg .b32 %r<4>;
  .reg .b64 %rd<8>;
  ld.param.u64 %rd1, [f_in];
  ld.param.u64 %rd2, [f_in+8];
  ld.param.u32 %r1, [f_k];
  mul.wide.u32 %rd3, %r1, 1000;
  add.u64 %rd1, %rd1, %rd3;
  st.param.b64 [f_ret+0], %rd1;
  st.param.b64 [f_ret+8], %rd2;
  ret;
}
)";
  auto program = aza::ptx::load_program(ptx);
  ASSERT_TRUE(program.ok()) << program.error().chain();
  Machine m(std::move(*program));
  const uint64_t out = m.alloc(8);
  // Only two arguments are passed, because this t declares just t_out and t_a.
  auto steps = m.run("t", {}, Args().u64(out).u64(7));
  ASSERT_TRUE(steps.ok()) << steps.error().chain();
  uint64_t v = 0;
  ASSERT_TRUE(m.read(out, &v, 8).ok());
  EXPECT_EQ(v, 7u + 3000u + 100u);
}

// Outcomes build up across runs on the same Machine. never_taken lists, in instruction order, each
// predicate, select, guard or carry side not yet seen.
TEST(PtxRunner, CountsEachOutcomeAndListsTheSidesNeverTaken) {
  auto program = aza::ptx::load_program(
      kernel_with("setp.lt.u64 %p1, %rd1, %rd2;\n selp.b64 %rd4, 1, 2, %p1;\n add.cc.u64 %rd5, %rd1, %rd2;\n"
                  " @%p1 bra $L_end;\n$L_end:"));
  ASSERT_TRUE(program.ok()) << program.error().chain();
  Machine m(std::move(*program));
  const uint64_t out = m.alloc(8);
  // With a=1 and b=2, the setp is true, the selp picks its first value, the guard holds and 1+2
  // carries nothing.
  ASSERT_TRUE(m.run("t", {}, Args().u64(out).u64(1).u64(2).u64(0)).ok());
  auto missing = aza::ptx::never_taken(m);
  ASSERT_EQ(missing.size(), 4u);  // setp, selp and guard never false; carry never true
  EXPECT_NE(missing[0].find("setp.lt.u64"), std::string::npos);
  EXPECT_NE(missing[0].find("never false"), std::string::npos);
  EXPECT_NE(missing[2].find("carry never true"), std::string::npos);
  // With a=MAX and b=1, every opposite side occurs: the setp and guard are false, selp picks its
  // second value, and MAX+1 carries. The list then becomes empty.
  ASSERT_TRUE(m.run("t", {}, Args().u64(out).u64(MAX).u64(1).u64(0)).ok());
  EXPECT_TRUE(aza::ptx::never_taken(m).empty());
}

// What the runner does not implement stops it with a reason, at load time
// when the text shows it, else when the instruction runs.
struct Refusal {
  // Used as the generated test name, in the same way as Case::name.
  const char* name;
  // A std::string rather than a const char*, because most rows are built by kernel_with at static
  // initialisation.
  std::string ptx;
  // Only a substring of the error chain is checked, so the surrounding wording can change.
  const char* reason;
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

// Refusal at load time and refusal at run time both count. A program that loads must still fail to
// run, otherwise the case fails with "ran".
TEST_P(Refusals, StopTheRunWithTheirReason) {
  const Refusal& r = GetParam();
  auto program = aza::ptx::load_program(r.ptx);
  std::string message;
  if (!program) {
    message = program.error().chain();
  } else {
    Machine m(std::move(*program));
    const uint64_t out = m.alloc(8);
    auto steps = m.run("t", {}, Args().u64(out).u64(0).u64(0).u64(0));
    ASSERT_FALSE(steps.ok()) << "ran";
    message = steps.error().chain();
  }
  EXPECT_NE(message.find(r.reason), std::string::npos) << message;
}

// "register past its range" uses %rd16, one past the %rd<16> declaration. "global variable" passes
// an empty body and puts its declaration in the module scope. "global read outside memory" loads
// from address a = 0, where this case expects no allocation to lie.
const Refusal REFUSALS[] = {
    {"unknown opcode", kernel_with("popc.b64 %r4, %rd1;"), "opcode not supported"},
    {"mul24", kernel_with("mul24.lo.u32 %r4, %r1, %r2;"), "opcode not supported"},
    {"saturating add", kernel_with("add.sat.s32 %r4, %r1, %r2;"), "modifier .sat not supported"},
    {"prmt mode", kernel_with("prmt.b32.f4e %r4, %r1, %r2, %r3;"), "modifier .f4e not supported"},
    {"shared memory", kernel_with("ld.shared.u32 %r4, [%rd1];"), "modifier .shared not supported"},
    {"local declaration", kernel_with(".local .align 8 .b8 depot[16];"), "state space .local"},
    {"global variable", kernel_with("", ".global .align 4 .u32 g;\n"), "state space .global not supported"},
    {"other atomics", kernel_with("atom.global.cas.b32 %r4, [%rd1], %r2, %r3;"), "atom operation not supported"},
    {"predicate pair", kernel_with("setp.lt.u32 %p1|%p2, %r1, %r2;"), "predicate pairs"},
    {"float literal", kernel_with("mov.f32 %r4, 0f3F800000;"), "floating-point literal"},
    {"undeclared register", kernel_with("mov.u64 %rd4, %rx1;"), "undeclared register"},
    {"register past its range", kernel_with("mov.u64 %rd4, %rd16;"), "beyond its declaration"},
    {"unknown label", kernel_with("bra $L_nowhere;"), "unknown label"},
    {"cvta of another space", kernel_with("cvta.to.shared.u64 %rd4, %rd1;"), "cvta of a space"},
    {"global read outside memory", kernel_with("ld.global.u64 %rd4, [%rd1];"), "outside global memory"},
    {"constant store", kernel_with("st.const.u64 [%rd1], %rd2;"), "store to constant memory"},
    {"128-bit arithmetic", kernel_with("add.b128 %rq1, %rq2, %rq3;"), ".b128 operands only with mov"},
    {"128-bit load", kernel_with("ld.global.b128 %rq1, [%rd1];"), ".b128 operands only with mov"},
    {"floating point", kernel_with("add.f32 %r4, %r1, %r2;"), "instruction without a type"},
    {"barrier", kernel_with("bar.sync 0;"), "instruction without a type"},
};

INSTANTIATE_TEST_SUITE_P(Ptx, Refusals, ::testing::ValuesIn(REFUSALS), named_by_description<Refusal>);

// A kernel with an empty body, so only the argument checks can fail.
TEST(PtxRunner, RefusesArgumentsThatDoNotMatchTheKernel) {
  auto program = aza::ptx::load_program(kernel_with(""));
  ASSERT_TRUE(program.ok()) << program.error().chain();
  Machine m(std::move(*program));
  // One argument given for four declared parameters.
  EXPECT_FALSE(m.run("t", {}, Args().u64(0)).ok()) << "too few";
  // The fourth argument is 4 bytes, but t_c is .u64.
  EXPECT_FALSE(m.run("t", {}, Args().u64(0).u64(0).u64(0).u32(0)).ok()) << "a 4-byte value for an 8-byte parameter";
  // No entry named "nothing" exists in the program.
  EXPECT_FALSE(m.run("nothing", {}, Args()).ok());
}

}  // namespace
