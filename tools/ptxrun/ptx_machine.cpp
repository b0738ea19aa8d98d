/*
 * Runs compiled kernel functions one thread at a time over a flat global memory, a copy of the
 * program's constant bank and per-frame parameter areas. A Machine takes a Program; the caller
 * then allocates and fills global memory and constants before calling run or run_grid. run loops
 * over the current function's instructions using a stack of Frames in frames_. Calls enter a new
 * frame, and arguments and return values are copied through the parameter areas. Guards, setp,
 * selp and carry-outs bump two outcome counters per site in counts_, which never_taken reads to
 * list sites where one outcome never happened.
 */
#include "ptx_machine.h"

#include <cstring>

namespace aza::ptx {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// A runaway loop stops here; a thread of the project's kernels runs a few
// million instructions at most.
constexpr uint64_t STEP_LIMIT = 1'000'000'000ull;

// Shifting by 64 is undefined, so widths of 64 or more return v unchanged; mask(0x1FF, 8) is 0xFF.
inline uint64_t mask(uint64_t v, unsigned bits) { return bits >= 64 ? v : v & ((uint64_t{1} << bits) - 1); }

// Moves the field to the top bits and shifts back arithmetically so the sign bit is copied down;
// sext(0x80, 8) shifts by 56 and gives -128.
inline int64_t sext(uint64_t v, unsigned bits) {
  if (bits >= 64) return static_cast<int64_t>(v);
  const unsigned s = 64 - bits;
  return static_cast<int64_t>(v << s) >> s;
}

// x + y + cin in `bits` bits, with the carry out of the top bit.
inline uint64_t add_carry(uint64_t x, uint64_t y, uint64_t cin, unsigned bits, uint64_t& cout) {
  // No wider word is available at 64 bits, so carries are found by wraparound: s < x means x + y
  // overflowed, s2 < s means adding cin did. For x = ~0, y = 1, cin = 1, s is 0 with a carry and
  // the result is 1.
  if (bits == 64) {
    const uint64_t s = x + y;
    const uint64_t s2 = s + cin;
    cout = static_cast<uint64_t>(s < x) | static_cast<uint64_t>(s2 < s);
    return s2;
  }
  // Below 64 bits the masked sum plus carry still fits, so the carry is bit `bits`; with bits 32,
  // 0xFFFFFFFF + 1 gives w = 0x100000000, cout 1 and result 0.
  const uint64_t w = mask(x, bits) + mask(y, bits) + cin;
  cout = (w >> bits) & 1;
  return mask(w, bits);
}

// x - y - bin in `bits` bits, with the borrow out.
inline uint64_t sub_borrow(uint64_t x, uint64_t y, uint64_t bin, unsigned bits, uint64_t& bout) {
  // The borrow test runs in 128 bits so y + bin cannot wrap; for bits 8, x 0, y 0xFF and bin 1,
  // need is 0x100, so the borrow is 1 and the result is 0.
  x = mask(x, bits), y = mask(y, bits);
  const u128 need = static_cast<u128>(y) + bin;
  bout = static_cast<u128>(x) < need;
  return mask(x - y - bin, bits);
}

// The full product of two `bits`-bit operands (2 * bits wide, at most 128).
inline u128 product(uint64_t x, uint64_t y, unsigned bits, bool is_signed) {
  // Signed operands are sign-extended and multiplied exactly in 128 bits; for bits 16, 0xFFFF
  // times 2 is -2, whose low 32 bits are 0xFFFFFFFE.
  if (is_signed) return static_cast<u128>(static_cast<i128>(sext(x, bits)) * static_cast<i128>(sext(y, bits)));
  return static_cast<u128>(mask(x, bits)) * mask(y, bits);
}

// The `bits` bits just above the low half; for bits 32, a product of 0x300000000 gives 3.
inline uint64_t high_half(u128 p, unsigned bits) { return mask(static_cast<uint64_t>(p >> bits), bits); }

// The final return covers a Cmp value outside the listed cases.
template <class T>
bool compare_as(Cmp cmp, T a, T b) {
  switch (cmp) {
    case Cmp::Eq: return a == b;
    case Cmp::Ne: return a != b;
    case Cmp::Lt: return a < b;
    case Cmp::Le: return a <= b;
    case Cmp::Gt: return a > b;
    case Cmp::Ge: return a >= b;
  }
  return false;
}

// Width decides the answer: for bits 8, 0xFF < 1 is true when signed (-1 < 1) and false when
// unsigned (255 < 1).
inline bool compare(Cmp cmp, uint64_t x, uint64_t y, unsigned bits, bool is_signed) {
  return is_signed ? compare_as(cmp, sext(x, bits), sext(y, bits)) : compare_as(cmp, mask(x, bits), mask(y, bits));
}

// Bytes 0 to 3 come from a and 4 to 7 from b. Nibble i of selector picks output byte i: its low
// three bits index the byte, and bit 8 fills the byte with its sign. Selector 0x3210 returns a,
// and 0x7654 returns b.
inline uint32_t permute_bytes(uint32_t a, uint32_t b, uint32_t selector) {
  const uint64_t x = (static_cast<uint64_t>(b) << 32) | a;
  uint32_t out = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t nibble = (selector >> (4 * i)) & 0xF;
    uint32_t byte = static_cast<uint32_t>(x >> (8 * (nibble & 7))) & 0xFF;
    if (nibble & 8) byte = (byte & 0x80) ? 0xFF : 0;  // replicate the sign bit
    out |= byte << (8 * i);
  }
  return out;
}

// Puts the low len bits of a into b at bit pos, using only the low 8 bits of pos and len. A zero
// length or a start past the width returns b, and a field running off the top is cut short. For
// bits 32, a 0xF, b 0, pos 4 and len 4, the result is 0xF0.
inline uint64_t insert_bits(uint64_t a, uint64_t b, uint64_t pos, uint64_t len, unsigned bits) {
  pos &= 0xFF, len &= 0xFF;
  if (len == 0 || pos >= bits) return mask(b, bits);
  if (len > bits - pos) len = bits - pos;
  // The len >= 64 branch avoids an undefined shift by 64 when the field covers the whole word.
  const uint64_t field = (len >= 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1) << pos;
  return mask((b & ~field) | ((a << pos) & field), bits);
}

}  // namespace

// Appends the size bytes at data as one argument; call order is parameter order, and returning
// *this lets calls chain.
Args& Args::bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  list_.emplace_back(p, p + size);
  return *this;
}

// const_bank_ is the bank write_const edits, leaving program_ as loaded. counts_ holds a false
// counter at 2*s and a true counter at 2*s+1 for each site s.
Machine::Machine(Program program) : program_(std::move(program)) {
  const_bank_ = program_.const_bank;
  counts_.assign(2 * program_.sites.size(), 0);
}

// Each block starts at the next 256-byte multiple and is zero-filled; sizes 10 then 300 get
// offsets 0 and 256. Callers hold addresses rather than pointers, so growing global_ leaves them
// valid.
uint64_t Machine::alloc(size_t size) {
  const size_t offset = (global_.size() + 255) / 256 * 256;
  global_.resize(offset + size, 0);
  return GLOBAL_BASE + offset;
}

// The lower bound is tested first so the subtraction cannot wrap.
Status Machine::write(uint64_t address, const void* data, size_t size) {
  if (address < GLOBAL_BASE || address - GLOBAL_BASE + size > global_.size())
    return fail("write of {} bytes at {:#x} outside global memory", size, address);
  std::memcpy(&global_[address - GLOBAL_BASE], data, size);
  return {};
}

Status Machine::read(uint64_t address, void* data, size_t size) const {
  if (address < GLOBAL_BASE || address - GLOBAL_BASE + size > global_.size())
    return fail("read of {} bytes at {:#x} outside global memory", size, address);
  std::memcpy(data, &global_[address - GLOBAL_BASE], size);
  return {};
}

// Exactly one name must contain the part, and data may be shorter than the constant, leaving its
// remaining bytes unchanged.
Status Machine::write_const(std::string_view symbol, const void* data, size_t size) {
  // Symbols are mangled ("_ZN6qtcv_e5c_tgtE"): the caller names a part that
  // only one of them contains.
  const ConstSymbol* found = nullptr;
  std::string found_name;
  for (const auto& [name, sym] : program_.const_symbols) {
    if (name.find(symbol) == std::string::npos) continue;
    if (found) return fail("more than one constant matches {}: {} and {}", symbol, found_name, name);
    found = &sym;
    found_name = name;
  }
  if (!found) return fail("no constant symbol matches {}", symbol);
  if (size > found->size) return fail("{} bytes do not fit constant {} ({} bytes)", size, found_name, found->size);
  std::memcpy(&const_bank_[found->address - CONST_BASE], data, size);
  return {};
}

// Follows the single-match rule of write_const and returns the full name, the form run looks up.
Result<std::string> Machine::find_function(std::string_view part) const {
  std::string found;
  for (const auto& f : program_.functions) {
    if (f.name.find(part) == std::string::npos) continue;
    if (!found.empty()) return fail("more than one function matches {}: {} and {}", part, found, f.name);
    found = f.name;
  }
  if (found.empty()) return fail("no function matches {}", part);
  return found;
}

// Line numbers are 1-based indexes into program_.lines; zero or a number past the end leaves the
// quoted text empty.
Error Machine::fault(const Frame& frame, int64_t pc, std::string what) const {
  const Function& f = program_.functions[static_cast<size_t>(frame.function)];
  const int32_t line = f.code[static_cast<size_t>(pc)].line;
  const std::string text = line > 0 && static_cast<size_t>(line) <= program_.lines.size()
                               ? program_.lines[static_cast<size_t>(line - 1)]
                               : std::string();
  return fail("{} at line {} ({}) of {}", what, line, text, f.name);
}

// Param addresses are plain offsets into this frame's parameter area, Const addresses carry
// CONST_BASE, and Global goes through read.
Status Machine::load(Space space, const Frame& frame, uint64_t address, void* out, size_t size) const {
  switch (space) {
    case Space::Param:
      if (address + size > frame.params.size()) return fail("parameter read outside the parameters");
      std::memcpy(out, &frame.params[address], size);
      return {};
    case Space::Const:
      if (address < CONST_BASE || address - CONST_BASE + size > const_bank_.size())
        return fail("constant read at {:#x} outside the constant bank", address);
      std::memcpy(out, &const_bank_[address - CONST_BASE], size);
      return {};
    case Space::Global: return read(address, out, size);
  }
  return fail("unknown space");
}

// Parameter areas are writable so a function can fill its own or a callee's slots; constant memory
// only changes through write_const.
Status Machine::store(Space space, Frame& frame, uint64_t address, const void* in, size_t size) {
  switch (space) {
    case Space::Param:
      if (address + size > frame.params.size()) return fail("parameter write outside the parameters");
      std::memcpy(&frame.params[address], in, size);
      return {};
    case Space::Const: return fail("store to constant memory");
    case Space::Global: return write(address, in, size);
  }
  return fail("unknown space");
}

// Frames are reused and frames_ never shrinks, but resizing it can move every frame, so callers
// must look frames up again afterwards. Registers are zeroed, immediates go in from
// first_immediate, and the first SPECIAL_SLOTS slots receive thread index, block size, block index
// and grid size in that order.
Status Machine::enter(size_t depth, int32_t function, const Launch& launch) {
  if (depth >= 64) return fail("call depth above 64");
  if (frames_.size() <= depth) frames_.resize(depth + 1);
  const Function& f = program_.functions[static_cast<size_t>(function)];
  Frame& fr = frames_[depth];
  fr.function = function;
  fr.pc = 0;
  fr.regs.assign(static_cast<size_t>(f.slots), 0);
  std::copy(f.immediates.begin(), f.immediates.end(), fr.regs.begin() + f.first_immediate);
  const uint32_t specials[SPECIAL_SLOTS] = {launch.thread_index.x, launch.thread_index.y, launch.thread_index.z,
                                            launch.block.x,        launch.block.y,        launch.block.z,
                                            launch.block_index.x,  launch.block_index.y,  launch.block_index.z,
                                            launch.grid.x,         launch.grid.y,         launch.grid.z};
  std::copy(std::begin(specials), std::end(specials), fr.regs.begin());
  fr.params.assign(static_cast<size_t>(f.param_area), 0);
  return {};
}

// Threads run one after another with x varying fastest, so later threads see earlier threads'
// global writes. The first failure stops the grid, and the return value is the total step count.
Result<uint64_t> Machine::run_grid(std::string_view kernel, Dim3 grid, Dim3 block, const Args& args) {
  uint64_t steps = 0;
  for (uint32_t bz = 0; bz < grid.z; ++bz)
    for (uint32_t by = 0; by < grid.y; ++by)
      for (uint32_t bx = 0; bx < grid.x; ++bx)
        for (uint32_t tz = 0; tz < block.z; ++tz)
          for (uint32_t ty = 0; ty < block.y; ++ty)
            for (uint32_t tx = 0; tx < block.x; ++tx) {
              auto r = run(kernel, Launch{grid, block, {bx, by, bz}, {tx, ty, tz}}, args);
              if (!r) return r;
              steps += *r;
            }
  return steps;
}

Result<uint64_t> Machine::run(std::string_view kernel, const Launch& launch, const Args& args) {
  auto it = program_.function_index.find(kernel);
  if (it == program_.function_index.end()) return fail("no kernel {}", kernel);
  const Function& entry = program_.functions[static_cast<size_t>(it->second)];
  if (!entry.is_entry || !entry.defined) return fail("{} is not a kernel of this module", kernel);
  if (args.list().size() != entry.params.size())
    return fail("{} takes {} parameters, {} given", kernel, entry.params.size(), args.list().size());
  // enter zeroes the parameter area, so it must come before the arguments are copied in.
  if (auto st = enter(0, it->second, launch); !st) return st.error();
  // Each argument must match its declared size exactly and is placed at the declared offset.
  for (size_t k = 0; k < entry.params.size(); ++k) {
    const auto& arg = args.list()[k];
    if (static_cast<int64_t>(arg.size()) != entry.params[k].size)
      return fail("parameter {} of {} is {} bytes, {} given", k, kernel, entry.params[k].size, arg.size());
    std::memcpy(&frames_[0].params[static_cast<size_t>(entry.params[k].offset)], arg.data(), arg.size());
  }

  // These cached pointers are refreshed on every call and return, because enter can move frames_.
  // cf is the carry flag, kept across instructions and calls.
  size_t depth = 0;
  Frame* fr = &frames_[0];
  const Function* fn = &entry;
  const Instr* code = fn->code.data();
  uint64_t* r = fr->regs.data();
  uint64_t* counts = counts_.data();
  int64_t pc = 0;
  uint64_t cf = 0;
  uint64_t steps = 0;

  while (true) {
    // The fault quotes the last instruction, since pc is already past the end.
    if (pc >= static_cast<int64_t>(fn->code.size())) return fault(*fr, pc - 1, "ran past the end of the function");
    const Instr& in = code[pc];
    // pc advances before the instruction runs, so Bra and Call can overwrite it, and the value
    // saved at a call is the return point.
    const int64_t here = pc++;
    if (++steps > STEP_LIMIT) return fault(*fr, here, "step limit reached");
    if (in.guard != NO_SLOT) {
      // The guard holds when the register is nonzero, inverted by GUARD_NEG. A skipped instruction
      // still counts a step but leaves cf alone, because continue bypasses the CC_OUT update.
      const bool g = (r[in.guard] != 0) != ((in.flags & GUARD_NEG) != 0);
      ++counts[2 * in.guard_site + g];
      if (!g) continue;
    }
    const unsigned bits = in.bits;
    const bool sgn = in.flags & SIGNED;
    // Stays 0 for operations that produce no carry, so CC_OUT after them clears cf.
    uint64_t cout = 0;
    switch (in.op) {
      case Op::Add: r[in.d[0]] = add_carry(r[in.a], r[in.b], (in.flags & CC_IN) ? cf : 0, bits, cout); break;
      case Op::Sub: r[in.d[0]] = sub_borrow(r[in.a], r[in.b], (in.flags & CC_IN) ? cf : 0, bits, cout); break;
      // The low bits of a product are the same signed or unsigned, so a wrapped 64-bit multiply is
      // enough.
      case Op::MulLo: r[in.d[0]] = mask(r[in.a] * r[in.b], bits); break;
      case Op::MulHi: r[in.d[0]] = high_half(product(r[in.a], r[in.b], bits, sgn), bits); break;
      // For bits 32 the full 64-bit product is kept.
      case Op::MulWide: r[in.d[0]] = mask(static_cast<uint64_t>(product(r[in.a], r[in.b], bits, sgn)), 2 * bits); break;
      case Op::MadLo:
        r[in.d[0]] = add_carry(mask(r[in.a] * r[in.b], bits), r[in.c], (in.flags & CC_IN) ? cf : 0, bits, cout);
        break;
      case Op::MadHi:
        r[in.d[0]] = add_carry(high_half(product(r[in.a], r[in.b], bits, sgn), bits), r[in.c],
                               (in.flags & CC_IN) ? cf : 0, bits, cout);
        break;
      case Op::MadWide:
        r[in.d[0]] = add_carry(static_cast<uint64_t>(product(r[in.a], r[in.b], bits, sgn)), r[in.c],
                               (in.flags & CC_IN) ? cf : 0, 2 * bits, cout);
        break;
      case Op::And: r[in.d[0]] = mask(r[in.a] & r[in.b], bits); break;
      case Op::Or: r[in.d[0]] = mask(r[in.a] | r[in.b], bits); break;
      case Op::Xor: r[in.d[0]] = mask(r[in.a] ^ r[in.b], bits); break;
      case Op::Not: r[in.d[0]] = mask(~r[in.a], bits); break;
      case Op::Neg: r[in.d[0]] = mask(0 - r[in.a], bits); break;
      case Op::Min:
      // A single less-than decides both. Min takes a only when a < b, and Max takes a only when a
      // >= b, so a tie gives b for Min and a for Max.
      case Op::Max: {
        const bool less = compare(Cmp::Lt, r[in.a], r[in.b], bits, sgn);
        r[in.d[0]] = mask((less == (in.op == Op::Min)) ? r[in.a] : r[in.b], bits);
        break;
      }
      case Op::Shl: {
        // Only the low 32 bits of the count are used, and counts at or past the width give 0
        // rather than an undefined shift.
        const uint64_t n = mask(r[in.b], 32);
        r[in.d[0]] = n >= bits ? 0 : mask(r[in.a] << n, bits);
        break;
      }
      case Op::Shr: {
        const uint64_t n = mask(r[in.b], 32);
        if (sgn) {
          // The count is clamped to bits - 1 so large shifts fill with the sign; for bits 32,
          // 0x80000000 shifted by 40 gives 0xFFFFFFFF.
          r[in.d[0]] = mask(static_cast<uint64_t>(sext(r[in.a], bits) >> (n >= bits ? bits - 1 : n)), bits);
        } else {
          r[in.d[0]] = n >= bits ? 0 : mask(r[in.a], bits) >> n;
        }
        break;
      }
      case Op::ShfL:
      case Op::ShfR: {
        // Funnel shift over the 64-bit pair b:a; WRAP takes the count modulo 32, otherwise it is
        // capped at 32. ShfL keeps the high word after shifting and ShfR the low word, so ShfL of
        // a 0x80000000, b 0, by 1 gives 1.
        const uint64_t c = mask(r[in.c], 32);
        const uint64_t n = (in.flags & WRAP) ? (c & 31) : (c > 32 ? 32 : c);
        const uint64_t v = (mask(r[in.b], 32) << 32) | mask(r[in.a], 32);
        r[in.d[0]] = in.op == Op::ShfL ? mask((v << n) >> 32, 32) : mask(v >> n, 32);
        break;
      }
      case Op::Prmt:
        r[in.d[0]] = permute_bytes(static_cast<uint32_t>(r[in.a]), static_cast<uint32_t>(r[in.b]),
                                   static_cast<uint32_t>(r[in.c]));
        break;
      case Op::Bfi: r[in.d[0]] = insert_bits(r[in.a], r[in.b], r[in.c], r[in.e], bits); break;
      case Op::Cvt: {
        // The source is widened by its own signedness and then cut to the destination; signed
        // 8-bit 0x80 to 32 bits is 0xFFFFFF80.
        const uint64_t v = (in.flags & SRC_SIGNED) ? static_cast<uint64_t>(sext(r[in.a], in.src_bits))
                                                   : mask(r[in.a], in.src_bits);
        r[in.d[0]] = mask(v, bits);
        break;
      }
      case Op::Mov:
        // A count of 2 copies a register pair in consecutive slots, unmasked.
        r[in.d[0]] = in.count == 2 ? r[in.a] : mask(r[in.a], bits);
        if (in.count == 2) r[in.d[0] + 1] = r[in.a + 1];
        break;
      case Op::Pack: {
        // The registers listed in d are packed lowest first, each dst_bits wide; 32-bit values 1
        // and 2 become 0x0000000200000001. A 128-bit result spans slots a and a+1.
        u128 v = 0;
        for (unsigned k = 0; k < in.count; ++k)
          v |= static_cast<u128>(mask(r[in.d[k]], in.dst_bits)) << (k * in.dst_bits);
        r[in.a] = mask(static_cast<uint64_t>(v), bits);
        if (bits == 128) r[in.a + 1] = static_cast<uint64_t>(v >> 64);
        break;
      }
      case Op::Unpack: {
        // Reverses Pack, reading a 128-bit source from slots a and a+1.
        u128 v = r[in.a];
        if (bits == 128) v |= static_cast<u128>(r[in.a + 1]) << 64;
        for (unsigned k = 0; k < in.count; ++k)
          r[in.d[k]] = mask(static_cast<uint64_t>(v >> (k * in.dst_bits)), in.dst_bits);
        break;
      }
      case Op::Setp: {
        const bool v = compare(in.cmp, r[in.a], r[in.b], bits, sgn);
        r[in.d[0]] = v;
        ++counts[2 * in.site + v];
        break;
      }
      case Op::Selp: {
        const bool p = r[in.c] != 0;
        r[in.d[0]] = mask(p ? r[in.a] : r[in.b], bits);
        ++counts[2 * in.site + p];
        break;
      }
      case Op::Ld: {
        // Element k of a vector access lives at base + k * size, where base is the register (or 0)
        // plus the offset. Loaded values are sign-extended when SIGNED, then masked to dst_bits.
        const uint64_t base = (in.a != NO_SLOT ? r[in.a] : 0) + static_cast<uint64_t>(in.off);
        const size_t size = in.src_bits / 8;
        for (unsigned k = 0; k < in.count; ++k) {
          uint64_t v = 0;
          if (auto st = load(in.space, *fr, base + k * size, &v, size); !st)
            return fault(*fr, here, st.error().chain());
          r[in.d[k]] = mask(sgn ? static_cast<uint64_t>(sext(v, in.src_bits)) : v, in.dst_bits);
        }
        break;
      }
      case Op::St: {
        const uint64_t base = (in.a != NO_SLOT ? r[in.a] : 0) + static_cast<uint64_t>(in.off);
        const size_t size = in.src_bits / 8;
        for (unsigned k = 0; k < in.count; ++k) {
          const uint64_t v = r[in.d[k]];
          if (auto st = store(in.space, *fr, base + k * size, &v, size); !st)
            return fault(*fr, here, st.error().chain());
        }
        break;
      }
      case Op::AtomAdd: {
        // Threads run in sequence, so the read and write cannot interleave with another thread's;
        // the destination receives the old value.
        const uint64_t address = (in.a != NO_SLOT ? r[in.a] : 0) + static_cast<uint64_t>(in.off);
        const size_t size = bits / 8;
        uint64_t old = 0;
        if (auto st = read(address, &old, size); !st) return fault(*fr, here, st.error().chain());
        const uint64_t sum = mask(old + r[in.b], bits);
        if (auto st = write(address, &sum, size); !st) return fault(*fr, here, st.error().chain());
        r[in.d[0]] = old;
        break;
      }
      // off is the target instruction's index within the function.
      case Op::Bra: pc = in.off; break;
      case Op::Call: {
        // off indexes the function's call-site table. pc is saved before enter, and caller is
        // looked up again after enter because frames_ may have moved. Arguments are offsets into
        // the caller's parameter area, and next.call records the site for Ret.
        const CallSite& call = fn->calls[static_cast<size_t>(in.off)];
        const Function& callee = program_.functions[static_cast<size_t>(call.callee)];
        if (call.args.size() != callee.params.size())
          return fault(*fr, here, "argument count differs from the callee's");
        fr->pc = pc;
        if (auto st = enter(depth + 1, call.callee, launch); !st)
          return fault(frames_[depth], here, st.error().chain());
        Frame& caller = frames_[depth];
        Frame& next = frames_[depth + 1];
        for (size_t k = 0; k < call.args.size(); ++k) {
          const auto& decl = callee.params[k];
          if (call.args[k] + decl.size > static_cast<int64_t>(caller.params.size()))
            return fault(caller, here, "argument outside the caller's parameters");
          std::memcpy(&next.params[static_cast<size_t>(decl.offset)], &caller.params[static_cast<size_t>(call.args[k])],
                      static_cast<size_t>(decl.size));
        }
        next.call = static_cast<int32_t>(in.off);
        ++depth;
        fr = &frames_[depth];
        fn = &callee;
        code = fn->code.data();
        r = fr->regs.data();
        pc = 0;
        break;
      }
      case Op::Ret: {
        // Returning from the kernel itself ends the thread with its step count.
        if (depth == 0) return steps;
        Frame& callee_frame = frames_[depth];
        Frame& caller = frames_[depth - 1];
        const Function& caller_fn = program_.functions[static_cast<size_t>(caller.function)];
        const CallSite& call = caller_fn.calls[static_cast<size_t>(callee_frame.call)];
        // A negative call.ret means no value to copy back. caller.pc - 1 is the call instruction,
        // so faults point at the call.
        if (call.ret >= 0) {
          const ParamDecl& ret = fn->ret;
          if (call.ret + ret.size > static_cast<int64_t>(caller.params.size()))
            return fault(caller, caller.pc - 1, "return value outside the caller's parameters");
          std::memcpy(&caller.params[static_cast<size_t>(call.ret)],
                      &callee_frame.params[static_cast<size_t>(ret.offset)], static_cast<size_t>(ret.size));
        }
        --depth;
        fr = &frames_[depth];
        fn = &caller_fn;
        code = fn->code.data();
        r = fr->regs.data();
        pc = fr->pc;
        break;
      }
    }
    // The carry becomes cf for the next CC_IN instruction and is counted under this instruction's
    // site.
    if (in.flags & CC_OUT) {
      cf = cout;
      ++counts[2 * in.site + cout];
    }
  }
}

// Lists every site where at least one counter is zero, with the source line stripped of leading
// blanks; counts add up over every run on the machine.
std::vector<std::string> never_taken(const Machine& machine) {
  const Program& p = machine.program();
  const auto& counts = machine.outcome_counts();
  std::vector<std::string> out;
  for (size_t s = 0; s < p.sites.size(); ++s) {
    const uint64_t no = counts[2 * s], yes = counts[2 * s + 1];
    if (no != 0 && yes != 0) continue;
    const Site& site = p.sites[s];
    const Function& f = p.functions[static_cast<size_t>(site.function)];
    const int32_t line = f.code[static_cast<size_t>(site.instr)].line;
    std::string text = line > 0 && static_cast<size_t>(line) <= p.lines.size() ? p.lines[static_cast<size_t>(line - 1)]
                                                                               : "";
    const size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? "" : text.substr(first);
    // The false counter is "no": both zero means the site never ran, and only one zero means that
    // outcome never occurred.
    const char* what = no == 0 && yes == 0 ? "never executed" : no == 0 ? "never false" : "never true";
    out.push_back(fmt::format("{}: line {}: {} ({} {})", f.name, line, text, site.kind, what));
  }
  return out;
}

}  // namespace aza::ptx
