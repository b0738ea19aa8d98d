// A PTX module decoded for the interpreter.
//
// nvcc's PTX is parsed once into a compact form: every register, predicate
// and immediate of a function becomes a slot of one flat 64-bit array (the
// immediates at the end, copied in when a frame starts), every instruction a
// fixed-size record whose operands are slot numbers, every label an
// instruction index, every parameter or constant symbol an offset. Running
// an instruction is then one switch and a few array reads.
//
// Only what the project's kernels need is decoded. Anything else (an opcode,
// a modifier, a state space, an operand form) is refused at load time with
// its line, so a kernel never runs on a guess.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace aza::ptx {

enum class Op : uint8_t {
  Add,
  Sub,
  MulLo,
  MulHi,
  MulWide,
  MadLo,
  MadHi,
  MadWide,
  And,
  Or,
  Xor,
  Not,
  Shl,
  Shr,
  ShfL,
  ShfR,
  Prmt,
  Bfi,
  Min,
  Max,
  Neg,
  Cvt,
  Mov,
  Pack,
  Unpack,
  Setp,
  Selp,
  Ld,
  St,
  AtomAdd,
  Bra,
  Call,
  Ret,
};

enum class Space : uint8_t { Param, Const, Global };

enum class Cmp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// Instruction flags.
inline constexpr uint8_t CC_IN = 1;       // addc, subc, madc: reads the carry flag
inline constexpr uint8_t CC_OUT = 2;      // .cc: writes the carry flag
inline constexpr uint8_t SIGNED = 4;      // the operation's type is signed
inline constexpr uint8_t SRC_SIGNED = 8;  // cvt: the source type is signed
inline constexpr uint8_t GUARD_NEG = 16;  // @!p
inline constexpr uint8_t WRAP = 32;       // shf: .wrap (else .clamp)

inline constexpr int32_t NO_SLOT = -1;

struct Instr {
  Op op;
  uint8_t flags = 0;
  uint8_t bits = 0;      // operation width (a cvt's destination width)
  uint8_t src_bits = 0;  // cvt: source width; ld/st: element width
  uint8_t dst_bits = 0;  // ld/st: register width; pack/unpack: element width
  uint8_t count = 1;     // vector elements of ld/st/pack/unpack
  Cmp cmp = Cmp::Eq;
  Space space = Space::Global;
  int32_t guard = NO_SLOT;
  int32_t d[4] = {NO_SLOT, NO_SLOT, NO_SLOT, NO_SLOT};
  int32_t a = NO_SLOT, b = NO_SLOT, c = NO_SLOT, e = NO_SLOT;
  int64_t off = 0;    // address offset, branch target or call index
  int32_t site = -1;  // outcome site of the result (setp, selp, carry)
  int32_t guard_site = -1;
  int32_t line = 0;  // line in the PTX text
};

// Slots 0-11 of every frame: %tid, %ntid, %ctaid, %nctaid (x, y, z each).
inline constexpr int32_t SPECIAL_SLOTS = 12;

struct CallSite {
  int32_t callee;
  std::vector<int64_t> args;  // offsets in the caller's parameter area
  int64_t ret = -1;           // offset of the return value, -1 none
};

struct ParamDecl {
  int64_t offset;  // in the function's parameter area
  int64_t size;
};

struct Function {
  std::string name;
  bool is_entry = false;
  bool defined = false;
  std::vector<ParamDecl> params;
  ParamDecl ret{0, 0};
  int64_t param_area = 0;  // incoming, return and outgoing parameters
  int32_t slots = SPECIAL_SLOTS;
  int32_t first_immediate = 0;
  std::vector<uint64_t> immediates;  // values of slots first_immediate..
  std::vector<Instr> code;
  std::vector<CallSite> calls;
};

// What an outcome site counts: the two results of one comparison, select,
// guard or carry, each as often as it happened.
struct Site {
  int32_t function;
  int32_t instr;
  const char* kind;  // "setp", "selp", "guard", "carry"
};

struct ConstSymbol {
  uint64_t address;
  uint64_t size;
};

struct Program {
  std::string target;  // e.g. "sm_89"
  std::vector<Function> functions;
  std::map<std::string, int32_t, std::less<>> function_index;
  std::vector<uint8_t> const_bank;  // initial contents, at CONST_BASE
  std::map<std::string, ConstSymbol, std::less<>> const_symbols;
  std::vector<Site> sites;
  std::vector<std::string> lines;  // the source text, for reports
};

// Device addresses of the two memories a kernel sees.
inline constexpr uint64_t CONST_BASE = 0x0000'7100'0000'0000ull;
inline constexpr uint64_t GLOBAL_BASE = 0x0000'7f00'0000'0000ull;

// Parses and decodes a module's PTX text.
Result<Program> load_program(std::string_view ptx_text);

}  // namespace aza::ptx
