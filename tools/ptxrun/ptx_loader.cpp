// PTX text -> Program. One pass over the tokens per function body; labels
// and calls are resolved when the body (or the module) ends.
#include <algorithm>
#include <cstring>
#include <optional>

#include "ptx_lexer.h"
#include "ptx_program.h"

namespace aza::ptx {

namespace {

// One operand as written, before decoding.
struct Operand {
  // Reg is a '%' name without a dot. Imm is an optionally negated number. Addr is a bracketed
  // address. Vec is a braced register list. Name is a bare or dotted name, such as a label,
  // symbol, callee or special register. List is a parenthesised call list.
  enum Kind { Reg, Imm, Addr, Vec, Name, List } kind;
  std::string name;                // register, symbol or label
  // A negative value is stored wrapped modulo 2^64, so -4 is stored as 0xffff...fffc.
  uint64_t value = 0;              // immediate, or address offset
  std::vector<std::string> items;  // vector registers or call list names
};

struct TypeInfo {
  // bits is 1 for pred and 128 for b128; the other types are 8 to 64.
  uint8_t bits;
  bool is_signed;
};

// Expects the type name without its leading dot. Names not in the table, such as float types like
// "f32", give nullopt, so callers treat them as other modifiers.
std::optional<TypeInfo> type_of(std::string_view t) {
  struct Entry {
    std::string_view name;
    TypeInfo info;
  };
  static constexpr Entry table[] = {{"u8", {8, false}},     {"s8", {8, true}},   {"b8", {8, false}},
                                    {"u16", {16, false}},   {"s16", {16, true}}, {"b16", {16, false}},
                                    {"u32", {32, false}},   {"s32", {32, true}}, {"b32", {32, false}},
                                    {"u64", {64, false}},   {"s64", {64, true}}, {"b64", {64, false}},
                                    {"b128", {128, false}}, {"pred", {1, false}}};
  for (const auto& e : table)
    if (e.name == t) return e.info;
  return std::nullopt;
}

// Splits on every dot: "add.cc.u32" becomes {"add", "cc", "u32"}. A name with no dot gives one
// part, and consecutive dots give an empty part.
std::vector<std::string> split_dots(std::string_view op) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = op.find('.', start);
    parts.emplace_back(op.substr(start, dot == std::string_view::npos ? op.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Reads the tokens once and writes into the caller's Program. Parameter state is reset per
// function, and register, immediate and label state per body. fn_ points at the Function being
// built while its body is parsed.
class Loader {
 public:
  explicit Loader(std::vector<Token> tokens, Program& program) : t_(std::move(tokens)), p_(program) {}

  // Every top-level item is parsed first. The check that each called function has a body is left
  // to the end, because a call may name a function that is only prototyped and defined later.
  Status module() {
    while (peek().kind != Token::End) {
      if (auto st = top_level(); !st) return st;
    }
    for (auto& f : p_.functions) {
      for (auto& call : f.calls) {
        // call.callee was resolved through function_index, so the index is in range; only the
        // defined flag is still unknown.
        if (!p_.functions[static_cast<size_t>(call.callee)].defined)
          return fail("call of {}, which has no body in this module",
                      p_.functions[static_cast<size_t>(call.callee)].name);
      }
    }
    return {};
  }

 private:
  // ---- token helpers ------------------------------------------------------
  const Token& peek(size_t k = 0) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  // Reads are clamped to the last token, which tokenize makes End. Running past the end keeps
  // returning End even though pos_ keeps growing.
  const Token& next() { return t_[std::min(pos_++, t_.size() - 1)]; }
  // The error takes its line from the current token, not the one just consumed.
  Error err(std::string_view what) const { return fail("line {}: {}", peek().line, what); }
  Status expect(char c) {
    if (!peek().is(c)) return err(fmt::format("expected '{}', found '{}'", c, peek().text));
    ++pos_;
    return {};
  }
  // Drops every token on the current token's line. It is used for directives whose arguments do
  // not matter here.
  void skip_line() {
    const int32_t line = peek().line;
    while (peek().kind != Token::End && peek().line == line) ++pos_;
  }
  // Skips up to and including the ';'.
  void skip_statement() {
    while (peek().kind != Token::End && !peek().is(';')) ++pos_;
    ++pos_;
  }

  // ---- module scope -------------------------------------------------------
  Status top_level() {
    const Token& tok = peek();
    if (tok.is(".version") || tok.is(".address_size") || tok.is(".file") || tok.is(".loc")) {
      skip_line();
      return {};
    }
    if (tok.is(".target")) {
      ++pos_;
      // The token after .target is kept as the target name, and the rest of its line is dropped.
      p_.target = next().text;
      skip_line();
      return {};
    }
    // Linkage words are dropped alone; the .entry, .func or .const that follows is handled on the
    // next top_level call.
    if (tok.is(".visible") || tok.is(".weak") || tok.is(".extern")) {
      ++pos_;
      return {};
    }
    if (tok.is(".section")) {
      // Debug sections (DWARF strings for -lineinfo): data, never code.
      ++pos_;
      // Skips the section name that follows .section; the contents up to the matching '}' are then
      // skipped without nesting.
      ++pos_;
      if (auto st = expect('{'); !st) return st;
      while (peek().kind != Token::End && !peek().is('}')) ++pos_;
      return expect('}');
    }
    if (tok.is(".entry") || tok.is(".func")) return function();
    if (tok.is(".const")) return const_symbol();
    if (tok.is(".global") || tok.is(".shared") || tok.is(".local") || tok.is(".tex"))
      return err(fmt::format("state space {} not supported", tok.text));
    return err(fmt::format("unexpected '{}' at module scope", tok.text));
  }

  // Parses ".const [.align N] .type name[count] [= init];" and reserves the data in const_bank at
  // an aligned offset. The symbol's address is CONST_BASE plus that offset.
  Status const_symbol() {
    ++pos_;
    uint64_t align = 1;
    std::optional<TypeInfo> type;
    while (peek().kind == Token::Name && peek().text[0] == '.') {
      const std::string d = next().text;
      if (d == ".align") {
        align = next().value;
      } else if (auto ti = type_of(std::string_view(d).substr(1))) {
        type = ti;
      } else {
        return err(fmt::format("constant declaration modifier {} not supported", d));
      }
    }
    // A missing type or .pred (1 bit) is refused because elements have to be whole bytes.
    if (!type || type->bits < 8) return err("constant symbol without a byte-sized type");
    const std::string name = next().text;
    const uint64_t elem = type->bits / 8;
    uint64_t count = 1;
    bool array = false;
    if (peek().is('[')) {
      ++pos_;
      array = true;
      if (peek().is(']')) return err("constant array of unstated size not supported");
      count = next().value;
      if (auto st = expect(']'); !st) return st;
    }
    // Rounds the bank end up to the alignment. With a 5-byte bank and .align 4: (5+3)/4*4 = 8.
    uint64_t addr = (p_.const_bank.size() + align - 1) / align * align;
    // The new space is zero-filled, so an array with fewer initializers than elements keeps zeros
    // at the end.
    p_.const_bank.resize(addr + elem * count, 0);
    p_.const_symbols[name] = ConstSymbol{CONST_BASE + addr, elem * count};
    if (peek().is('=')) {
      ++pos_;
      const bool braces = peek().is('{');
      if (braces) ++pos_;
      // Braces are required exactly when the declaration is an array; a scalar with braces, or an
      // array without them, is refused.
      if (braces != array) return err("initializer shape does not match the declaration");
      for (uint64_t k = 0;; ++k) {
        bool negative = false;
        if (peek().is('-')) {
          negative = true;
          ++pos_;
        }
        if (peek().kind != Token::Number) return err("constant initializer must be integers");
        // Counting past the declared number of elements is refused before the value is read.
        if (k >= count) return err("too many initializers");
        uint64_t v = next().value;
        // Negation wraps modulo 2^64, and memcpy copies the first elem bytes of v. On a
        // little-endian host these are the low-order bytes, so -1 as .u16 writes ff ff.
        if (negative) v = 0 - v;
        std::memcpy(&p_.const_bank[addr + k * elem], &v, elem);
        if (!peek().is(',')) break;
        ++pos_;
      }
      if (braces)
        if (auto st = expect('}'); !st) return st;
    }
    return expect(';');
  }

  // Parameters of a declaration: ".param .u64 .ptr .align 1 name[, ...]".
  Status param_list(Function& f, bool is_return) {
    // Signature parameters are laid out one after another in f.param_area. Each offset is rounded
    // up to its alignment, which defaults to the element size. For example, ".u32 a, .u64 b" gives
    // a at 0 (size 4) and b at 8 (size 8), with param_area 16.
    if (auto st = expect('('); !st) return st;
    while (!peek().is(')')) {
      if (!peek().is(".param") && !peek().is(".reg")) return err("parameter expected");
      if (peek().is(".reg")) return err("register parameters not supported");
      ++pos_;
      uint64_t align = 0, elem = 0, count = 1;
      while (peek().kind == Token::Name && peek().text[0] == '.') {
        const std::string d = next().text;
        if (d == ".align") {
          align = next().value;
        } else if (auto ti = type_of(std::string_view(d).substr(1)); ti && ti->bits >= 8) {
          elem = ti->bits / 8;
        } else if (d != ".ptr" && d != ".global" && d != ".const") {
          return err(fmt::format("parameter modifier {} not supported", d));
        }
      }
      if (elem == 0) return err("parameter without a type");
      const std::string name = next().text;
      if (peek().is('[')) {
        ++pos_;
        count = next().value;
        if (auto st = expect(']'); !st) return st;
      }
      if (align == 0) align = elem;
      const int64_t offset = (f.param_area + static_cast<int64_t>(align) - 1) / static_cast<int64_t>(align) *
                             static_cast<int64_t>(align);
      const ParamDecl decl{offset, static_cast<int64_t>(elem * count)};
      f.param_area = offset + decl.size;
      // params_ lets ld/st.param in the body find the offset by name. The return list is parsed
      // before the inputs, so it takes the first offsets.
      params_[name] = decl;
      if (is_return) {
        f.ret = decl;
      } else {
        f.params.push_back(decl);
      }
      if (peek().is(',')) ++pos_;
    }
    return expect(')');
  }

  Status function() {
    const bool entry = next().is(".entry");
    Function f;
    f.is_entry = entry;
    params_.clear();
    // Only a .func can have a return list, written in parentheses before its name.
    if (!entry && peek().is('(')) {
      if (auto st = param_list(f, true); !st) return st;
    }
    f.name = next().text;
    if (peek().is('(')) {
      if (auto st = param_list(f, false); !st) return st;
    }
    // Performance directives (.maxntid, .minnctapersm, .noreturn, ...) do
    // not change what a thread computes.
    while (peek().kind == Token::Name && peek().text[0] == '.' && !peek().is(".entry")) {
      // Skips a performance directive and its numeric arguments, for example ".maxntid 256, 1, 1".
      ++pos_;
      while (peek().kind == Token::Number || peek().is(',')) ++pos_;
    }
    // A name seen before, in a prototype or an earlier definition, keeps its index. Otherwise a
    // placeholder holding only the name is appended, so calls can refer to it before its body
    // exists.
    int32_t index;
    if (auto it = p_.function_index.find(f.name); it != p_.function_index.end()) {
      index = it->second;
    } else {
      index = static_cast<int32_t>(p_.functions.size());
      p_.function_index[f.name] = index;
      Function declared;
      declared.name = f.name;
      p_.functions.push_back(std::move(declared));
    }
    // A prototype leaves the placeholder undefined, so module() refuses calls to it unless a body
    // appears later.
    if (peek().is(';')) {  // a prototype
      ++pos_;
      return {};
    }
    // The body is built in the local f. Only after it parses is f moved over the slot at index,
    // replacing the placeholder.
    fn_ = &f;
    fn_index_ = index;
    // The function name is added as context to any body error.
    if (auto st = body(); !st) return std::move(st).context(fmt::format("in {}", f.name));
    f.defined = true;
    p_.functions[static_cast<size_t>(index)] = std::move(f);
    return {};
  }

  // ---- function bodies -----------------------------------------------------
  Status body() {
    // Registers, immediates, labels and branch fixups are per body, so they are cleared here.
    if (auto st = expect('{'); !st) return st;
    regs_.clear();
    reg_bits_.clear();
    imm_.clear();
    labels_.clear();
    branch_fixups_.clear();
    // Counting braces flattens nested blocks into one code list. Registers declared in an inner
    // block go into the same regs_ map as outer ones.
    int depth = 1;
    while (depth > 0) {
      const Token& tok = peek();
      if (tok.kind == Token::End) return err("unterminated function body");
      if (tok.is('{')) {
        ++depth, ++pos_;
      } else if (tok.is('}')) {
        --depth, ++pos_;
      } else if (tok.is(".loc") || tok.is(".file")) {
        skip_line();
      } else if (tok.is(".pragma")) {
        skip_statement();
      } else if (tok.is(".reg")) {
        if (auto st = reg_decl(); !st) return st;
      } else if (tok.is(".param")) {
        if (auto st = local_param(); !st) return st;
      } else if (tok.is(".local") || tok.is(".shared") || tok.is(".global") || tok.is(".const")) {
        return err(fmt::format("state space {} inside a function not supported", tok.text));
      } else if (tok.kind == Token::Name && peek(1).is(':')) {
        // A label maps to the index of the next instruction to be emitted.
        labels_[tok.text] = static_cast<int64_t>(fn_->code.size());
        pos_ += 2;
      } else {
        if (auto st = instruction(); !st) return st;
      }
    }
    // Branch targets are filled in only after the whole body has been read, because a branch may
    // jump forward to a label not yet seen.
    for (const auto& [instr, label] : branch_fixups_) {
      auto it = labels_.find(label);
      if (it == labels_.end()) return fail("branch to unknown label {}", label);
      fn_->code[instr].off = it->second;
    }
    // Immediates follow the registers.
    fn_->first_immediate = fn_->slots;
    fn_->immediates.resize(imm_.size());
    // imm_ is ordered by value, but each entry's index records first use, so the immediates vector
    // is in first-use order.
    for (const auto& [value, index] : imm_) fn_->immediates[static_cast<size_t>(index)] = value;
    const auto fix = [&](int32_t& s) {
      // Rewrites the placeholder -2-k into slot first_immediate+k: -2 becomes first_immediate, and
      // -4 becomes first_immediate+2. Values above -2 are left untouched.
      if (s <= -2) s = fn_->first_immediate + (-2 - s);
    };
    for (auto& in : fn_->code) {
      fix(in.a), fix(in.b), fix(in.c), fix(in.e);
      // Every destination entry in d is rewritten too, because Pack and st keep sources or
      // immediates there.
      for (auto& d : in.d) fix(d);
    }
    fn_->slots += static_cast<int32_t>(imm_.size());
    return {};
  }

  // Parses ".reg .type name[<n>][, ...];" and gives each name consecutive slots starting at
  // fn_->slots.
  Status reg_decl() {
    ++pos_;
    const std::string type = next().text;
    const auto ti = type_of(std::string_view(type).substr(1));
    if (!ti) return err(fmt::format("register type {} not supported", type));
    // A .b128 register takes two slots, which is why only mov, Pack and Unpack may use it.
    const int32_t width = ti->bits == 128 ? 2 : 1;
    while (true) {
      const std::string name = next().text;
      int32_t count = 1;
      bool ranged = false;
      if (peek().is('<')) {
        ++pos_;
        // "%r<5>" declares %r0 to %r4: count 5, taking 5*width slots.
        count = static_cast<int32_t>(next().value);
        ranged = true;
        if (auto st = expect('>'); !st) return st;
      }
      // ranged marks names that are used with an index suffix; reg_slot resolves those by
      // stripping the trailing digits.
      regs_[name] = RegRange{fn_->slots, count, ranged, width};
      reg_bits_[name] = ti->bits;
      fn_->slots += count * width;
      if (!peek().is(',')) break;
      ++pos_;
    }
    return expect(';');
  }

  // A call's own parameters (param0, retval0): one area per name in the
  // caller, as large as its largest declaration.
  Status local_param() {
    // Declarations of the same name in different call blocks share one area. A new area is made
    // only when the name is new or the new declaration is larger.
    ++pos_;
    uint64_t align = 0, elem = 0, count = 1;
    while (peek().kind == Token::Name && peek().text[0] == '.') {
      const std::string d = next().text;
      if (d == ".align") {
        align = next().value;
      } else if (auto ti = type_of(std::string_view(d).substr(1)); ti && ti->bits >= 8) {
        elem = ti->bits / 8;
      } else {
        return err(fmt::format("parameter modifier {} not supported", d));
      }
    }
    const std::string name = next().text;
    if (peek().is('[')) {
      ++pos_;
      count = next().value;
      if (auto st = expect(']'); !st) return st;
    }
    if (elem == 0) return err("parameter without a type");
    const int64_t size = static_cast<int64_t>(elem * count);
    auto it = params_.find(name);
    if (it == params_.end() || it->second.size < size) {
      if (align == 0) align = elem;
      // Call parameter areas are aligned to at least 8, whatever alignment was written.
      const int64_t a = static_cast<int64_t>(std::max<uint64_t>(align, 8));
      const int64_t offset = (fn_->param_area + a - 1) / a * a;
      params_[name] = ParamDecl{offset, size};
      fn_->param_area = offset + size;
    }
    return expect(';');
  }

  // ---- operands -------------------------------------------------------------
  Result<Operand> operand() {
    const Token& tok = peek();
    if (tok.is('[')) {
      ++pos_;
      // Accepted forms are [name], [number], [name+off] and [name+-off]; the last is written as
      // '+' followed by '-'.
      Operand o{Operand::Addr, "", 0, {}};
      if (peek().kind == Token::Name) {
        o.name = next().text;
      } else if (peek().kind == Token::Number) {
        o.value = next().value;
      }
      if (peek().is('+')) {
        ++pos_;
        bool negative = false;
        if (peek().is('-')) {
          negative = true;
          ++pos_;
        }
        if (peek().kind != Token::Number) return err("address offset expected");
        // A negative offset is stored wrapped modulo 2^64, so it adds correctly when later
        // converted to int64_t.
        o.value = negative ? 0 - next().value : next().value;
      }
      if (auto st = expect(']'); !st) return st.error();
      return o;
    }
    // Braces give a register vector and parentheses give a call list; both hold names only.
    if (tok.is('{') || tok.is('(')) {
      const char close = tok.is('{') ? '}' : ')';
      ++pos_;
      Operand o{tok.is('{') ? Operand::Vec : Operand::List, "", 0, {}};
      while (!peek().is(close)) {
        if (peek().kind != Token::Name) return err("name expected in a list");
        o.items.push_back(next().text);
        if (peek().is(',')) ++pos_;
      }
      // The loop stops only at the matching close token, and here that token is consumed.
      ++pos_;
      return o;
    }
    if (tok.is('-') || tok.kind == Token::Number) {
      bool negative = tok.is('-');
      if (negative) ++pos_;
      if (peek().kind != Token::Number) return err("number expected");
      const uint64_t v = next().value;
      return Operand{Operand::Imm, "", negative ? 0 - v : v, {}};
    }
    if (tok.kind == Token::Name) {
      ++pos_;
      // A '%' name with a dot, such as "%tid.x", is a Name, so source() resolves it as a special
      // register rather than a declared one.
      return Operand{tok.text[0] == '%' && !special(tok.text) ? Operand::Reg : Operand::Name, tok.text, 0, {}};
    }
    return err(fmt::format("operand expected, found '{}'", tok.text));
  }

  // A special register's slot number is its index in this table, from 0 up to SPECIAL_SLOTS-1.
  static std::optional<int32_t> special_slot(std::string_view name) {
    static constexpr std::string_view names[SPECIAL_SLOTS] = {"%tid.x",   "%tid.y",    "%tid.z",    "%ntid.x",
                                                              "%ntid.y",  "%ntid.z",   "%ctaid.x",  "%ctaid.y",
                                                              "%ctaid.z", "%nctaid.x", "%nctaid.y", "%nctaid.z"};
    for (int32_t i = 0; i < SPECIAL_SLOTS; ++i)
      if (names[i] == name) return i;
    return std::nullopt;
  }
  // Any dotted name counts as special. So "%tid.w", which is not in the table, ends as "unknown
  // operand".
  static bool special(std::string_view name) { return name.find('.') != std::string_view::npos; }

  struct RegRange {
    int32_t base;
    int32_t count;
    bool ranged;
    int32_t width;
  };

  // An exact, non-ranged name is looked up first. Otherwise the trailing digits are stripped:
  // "%r12" gives prefix "%r" and k=12, and the slot is base + 12*width. A name with no trailing
  // digits, or a prefix not declared as ranged, is undeclared.
  Result<int32_t> reg_slot(const std::string& name) {
    if (auto it = regs_.find(name); it != regs_.end() && !it->second.ranged) return it->second.base;
    size_t digits = name.size();
    while (digits > 1 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string prefix = name.substr(0, digits);
    auto it = regs_.find(prefix);
    if (digits == name.size() || it == regs_.end() || !it->second.ranged)
      return err(fmt::format("undeclared register {}", name));
    const int32_t k = std::stoi(name.substr(digits));
    // The index has to be below the declared count: %r5 after %r<5> is refused.
    if (k >= it->second.count) return err(fmt::format("register {} beyond its declaration", name));
    return it->second.base + k * it->second.width;
  }

  // Returns the declared bit width, looking up the digit-stripped prefix before the full name. It
  // returns 0 if neither is declared; callers then fall back to 64.
  uint8_t reg_bits(const std::string& name) const {
    size_t digits = name.size();
    while (digits > 1 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    auto it = reg_bits_.find(name.substr(0, digits));
    if (it == reg_bits_.end()) it = reg_bits_.find(name);
    return it == reg_bits_.end() ? 0 : it->second;
  }

  // The same value always reuses the same index. The -2-index encoding keeps immediates apart from
  // register slots (0 and up) and from -1 until body() rewrites it.
  int32_t immediate(uint64_t v) {
    auto [it, inserted] = imm_.try_emplace(v, static_cast<int32_t>(imm_.size()));
    return -2 - it->second;
  }

  // A source operand as a slot: register, special register, immediate or
  // the address of a constant symbol.
  Result<int32_t> source(const Operand& o) {
    if (o.kind == Operand::Reg) return reg_slot(o.name);
    if (o.kind == Operand::Imm) return immediate(o.value);
    if (o.kind == Operand::Name) {
      if (auto s = special_slot(o.name)) return *s;
      // A constant symbol used as an operand becomes its address, as an immediate.
      if (auto it = p_.const_symbols.find(o.name); it != p_.const_symbols.end()) return immediate(it->second.address);
      if (params_.count(o.name)) return err(fmt::format("address of parameter {} not supported", o.name));
      return err(fmt::format("unknown operand {}", o.name));
    }
    return err("register or immediate expected");
  }

  Result<int32_t> dest(const Operand& o) {
    if (o.kind != Operand::Reg) return err("register destination expected");
    return reg_slot(o.name);
  }

  int32_t new_site(const char* kind) {
    // The recorded instruction index is code.size(), which is the index the instruction gets when
    // it is pushed after decoding.
    p_.sites.push_back(Site{fn_index_, static_cast<int32_t>(fn_->code.size()), kind});
    return static_cast<int32_t>(p_.sites.size() - 1);
  }

  // ---- instructions ----------------------------------------------------------
  Status instruction() {
    Instr in{};
    in.line = peek().line;
    // Accepts the guard forms "@%p" and "@!%p"; the '!' sets GUARD_NEG.
    if (peek().is('@')) {
      ++pos_;
      if (peek().is('!')) {
        in.flags |= GUARD_NEG;
        ++pos_;
      }
      auto g = reg_slot(next().text);
      if (!g) return g.error();
      in.guard = *g;
    }
    if (peek().kind != Token::Name) return err(fmt::format("instruction expected, found '{}'", peek().text));
    const std::string opcode = next().text;
    std::vector<Operand> ops;
    while (!peek().is(';')) {
      auto o = operand();
      if (!o) return o.error();
      ops.push_back(std::move(*o));
      // The "d|p" destination pair form is refused.
      if (peek().is('|')) return err("predicate pairs not supported");
      if (peek().is(',')) ++pos_;
    }
    // Consumes the ';' that ended the operand loop.
    ++pos_;
    if (auto st = decode(opcode, ops, in); !st) return st.error().context(fmt::format("line {}: {}", in.line, opcode));
    // The guard site is added after decode, so any carry, setp or selp site made by decode comes
    // first in p_.sites.
    if (in.guard != NO_SLOT) in.guard_site = new_site("guard");
    fn_->code.push_back(in);
    return {};
  }

  Status operands(const std::vector<Operand>& ops, size_t n) {
    if (ops.size() != n) return fail("expected {} operands, found {}", n, ops.size());
    return {};
  }

  // Reads the modifiers of an opcode: returns the parts that are not
  // consumed by `known`, which the caller refuses.
  Status decode(const std::string& opcode, const std::vector<Operand>& ops, Instr& in) {
    // parts[0] is the base opcode; every later part is either a type or a modifier.
    auto parts = split_dots(opcode);
    const std::string base = parts[0];
    std::vector<std::string> mods(parts.begin() + 1, parts.end());
    std::optional<TypeInfo> type, type2;
    std::vector<std::string> rest;
    for (const auto& m : mods) {
      // The first type goes into type and the second into type2: cvt.u64.u32 gives type u64 and
      // type2 u32. A third type would overwrite type2.
      if (auto ti = type_of(m)) {
        (type ? type2 : type) = ti;
      } else {
        rest.push_back(m);
      }
    }
    // Removes one matching modifier, so finish() can refuse anything left unused.
    const auto take = [&](std::string_view m) {
      auto it = std::find(rest.begin(), rest.end(), m);
      if (it == rest.end()) return false;
      rest.erase(it);
      return true;
    };
    const auto finish = [&]() -> Status {
      if (!rest.empty()) return fail("modifier .{} not supported", rest.front());
      // A 128-bit register is a pair of slots that only mov moves whole.
      if (in.bits == 128 && in.op != Op::Mov && in.op != Op::Pack && in.op != Op::Unpack)
        return fail(".b128 operands only with mov");
      return {};
    };
    if (type) {
      in.bits = type->bits;
      if (type->is_signed) in.flags |= SIGNED;
    }
    // d, a, b of ops[0..2]; the caller has checked the operand count.
    const auto three = [&](Op op) -> Status {
      // All three operands are resolved before any error is returned, and errors are reported in
      // the order d, a, b. mad and shf pass 4 operands, so only a minimum is checked here.
      if (ops.size() < 3) return fail("expected at least 3 operands");
      in.op = op;
      auto d = dest(ops[0]);
      auto a = source(ops[1]);
      auto b = source(ops[2]);
      if (!d) return d.error();
      if (!a) return a.error();
      if (!b) return b.error();
      in.d[0] = *d, in.a = *a, in.b = *b;
      return {};
    };
    // CC_IN marks the carry-reading forms addc, subc and madc. A .cc modifier adds CC_OUT and
    // records a carry site at this instruction.
    const auto carry = [&](bool cc_in) {
      if (cc_in) in.flags |= CC_IN;
      if (take("cc")) {
        in.flags |= CC_OUT;
        in.site = new_site("carry");
      }
    };
    // Only the four control opcodes may have no type.
    if (!type && base != "bra" && base != "call" && base != "ret" && base != "exit")
      return fail("instruction without a type");

    if (base == "add" || base == "sub" || base == "addc" || base == "subc") {
      carry(base == "addc" || base == "subc");
      if (auto st = operands(ops, 3); !st) return st;
      // The first letter separates add/addc from sub/subc.
      if (auto st = three(base[0] == 'a' ? Op::Add : Op::Sub); !st) return st;
      return finish();
    }
    if (base == "mul" || base == "mad" || base == "madc") {
      const bool mad = base != "mul";
      carry(base == "madc");
      Op op;
      if (take("lo")) {
        op = mad ? Op::MadLo : Op::MulLo;
      } else if (take("hi")) {
        op = mad ? Op::MadHi : Op::MulHi;
      } else if (take("wide")) {
        op = mad ? Op::MadWide : Op::MulWide;
      } else {
        return fail("mul/mad without .lo, .hi or .wide");
      }
      // carry() has already taken "cc" for mul as well, so mul.cc reaches this check instead of
      // being refused as a leftover modifier.
      if (!mad && (in.flags & CC_OUT)) return fail("mul.cc does not exist");
      if (mad) {
        // mad takes a fourth operand c, resolved before the three common ones.
        if (auto st = operands(ops, 4); !st) return st;
        auto c = source(ops[3]);
        if (!c) return c.error();
        in.c = *c;
        if (auto st = three(op); !st) return st;
      } else {
        if (auto st = operands(ops, 3); !st) return st;
        if (auto st = three(op); !st) return st;
      }
      return finish();
    }
    if (base == "and" || base == "or" || base == "xor" || base == "min" || base == "max") {
      const Op op = base == "and"   ? Op::And
                    : base == "or"  ? Op::Or
                    : base == "xor" ? Op::Xor
                    : base == "min" ? Op::Min
                                    : Op::Max;
      if (auto st = operands(ops, 3); !st) return st;
      if (auto st = three(op); !st) return st;
      return finish();
    }
    if (base == "shl" || base == "shr") {
      if (auto st = operands(ops, 3); !st) return st;
      if (auto st = three(base == "shl" ? Op::Shl : Op::Shr); !st) return st;
      return finish();
    }
    if (base == "not" || base == "neg" || base == "mov" || base == "cvta") {
      if (base == "cvta") {
        // Generic addresses of global memory are its own addresses here.
        take("to");
        // "cvta.to.global" and "cvta.global" are both accepted; "to" is optional.
        if (!take("global")) return fail("cvta of a space other than global not supported");
      }
      if (auto st = operands(ops, 2); !st) return st;
      in.op = base == "not" ? Op::Not : base == "neg" ? Op::Neg : Op::Mov;
      // "mov.b64 {%r1, %r2}, %rd1" becomes Unpack with count 2 and dst_bits 64/2 = 32, with the
      // destinations in d in element order.
      if (base == "mov" && ops[0].kind == Operand::Vec) {
        in.op = Op::Unpack;
        in.count = static_cast<uint8_t>(ops[0].items.size());
        for (size_t k = 0; k < ops[0].items.size(); ++k) {
          auto s = reg_slot(ops[0].items[k]);
          if (!s) return s.error();
          in.d[k] = *s;
        }
        in.dst_bits = static_cast<uint8_t>(in.bits / in.count);
        auto a = source(ops[1]);
        if (!a) return a.error();
        in.a = *a;
        return finish();
      }
      // Pack is the reverse: the element registers are the sources, kept in d, and the single
      // destination goes in a.
      if (base == "mov" && ops[1].kind == Operand::Vec) {
        in.op = Op::Pack;
        in.count = static_cast<uint8_t>(ops[1].items.size());
        for (size_t k = 0; k < ops[1].items.size(); ++k) {
          auto s = reg_slot(ops[1].items[k]);
          if (!s) return s.error();
          in.d[k] = *s;  // sources, in element order
        }
        in.dst_bits = static_cast<uint8_t>(in.bits / in.count);
        auto d = dest(ops[0]);
        if (!d) return d.error();
        in.a = *d;  // the destination
        return finish();
      }
      // A b128 mov copies both slots of the pair, so count is 2.
      if (in.bits == 128) in.count = 2;  // mov of a slot pair
      auto d = dest(ops[0]);
      auto a = source(ops[1]);
      if (!d) return d.error();
      if (!a) return a.error();
      in.d[0] = *d, in.a = *a;
      return finish();
    }
    if (base == "shf") {
      if (take("l")) {
        in.op = Op::ShfL;
      } else if (take("r")) {
        in.op = Op::ShfR;
      } else {
        return fail("shf without direction");
      }
      // One of .wrap or .clamp is required; only .wrap sets a flag.
      if (take("wrap")) {
        in.flags |= WRAP;
      } else if (!take("clamp")) {
        return fail("shf without .wrap or .clamp");
      }
      if (auto st = operands(ops, 4); !st) return st;
      if (auto st = three(in.op); !st) return st;
      auto c = source(ops[3]);
      if (!c) return c.error();
      in.c = *c;
      return finish();
    }
    if (base == "prmt" || base == "bfi") {
      // prmt takes d, a, b, c; bfi also takes a fifth operand e.
      const size_t n = base == "prmt" ? 4 : 5;
      if (auto st = operands(ops, n); !st) return st;
      if (auto st = three(base == "prmt" ? Op::Prmt : Op::Bfi); !st) return st;
      auto c = source(ops[3]);
      if (!c) return c.error();
      in.c = *c;
      if (n == 5) {
        auto e = source(ops[4]);
        if (!e) return e.error();
        in.e = *e;
      }
      return finish();
    }
    if (base == "cvt") {
      if (!type2) return fail("cvt needs two types");
      in.op = Op::Cvt;
      // For cvt.u64.u32, bits is 64 from the first type and src_bits is 32 from the second.
      in.src_bits = type2->bits;
      if (type2->is_signed) in.flags |= SRC_SIGNED;
      if (auto st = operands(ops, 2); !st) return st;
      auto d = dest(ops[0]);
      auto a = source(ops[1]);
      if (!d) return d.error();
      if (!a) return a.error();
      in.d[0] = *d, in.a = *a;
      return finish();
    }
    if (base == "setp") {
      // lo, ls, hi and hs are the unsigned forms and clear SIGNED, so setp.lo.s32 compares
      // unsigned.
      static const std::pair<std::string_view, std::pair<Cmp, int>> cmps[] = {
          {"eq", {Cmp::Eq, 0}}, {"ne", {Cmp::Ne, 0}}, {"lt", {Cmp::Lt, 0}}, {"le", {Cmp::Le, 0}}, {"gt", {Cmp::Gt, 0}},
          {"ge", {Cmp::Ge, 0}}, {"lo", {Cmp::Lt, 1}}, {"ls", {Cmp::Le, 1}}, {"hi", {Cmp::Gt, 1}}, {"hs", {Cmp::Ge, 1}}};
      bool found = false;
      for (const auto& [name, cmp] : cmps) {
        if (take(name)) {
          in.cmp = cmp.first;
          if (cmp.second) in.flags &= static_cast<uint8_t>(~SIGNED);
          found = true;
          break;
        }
      }
      if (!found) return fail("setp without a supported comparison");
      if (auto st = operands(ops, 3); !st) return st;
      if (auto st = three(Op::Setp); !st) return st;
      in.site = new_site("setp");
      return finish();
    }
    if (base == "selp") {
      if (auto st = operands(ops, 4); !st) return st;
      if (auto st = three(Op::Selp); !st) return st;
      // The selector has to be a declared register. An immediate here has an empty name and fails
      // as undeclared.
      auto c = reg_slot(ops[3].name);
      if (!c) return c.error();
      in.c = *c;
      in.site = new_site("selp");
      return finish();
    }
    if (base == "ld" || base == "st" || base == "atom") {
      in.op = base == "ld" ? Op::Ld : base == "st" ? Op::St : Op::AtomAdd;
      if (take("param")) {
        in.space = Space::Param;
      } else if (take("const")) {
        in.space = Space::Const;
      } else {
        // Without .param or .const, the access is global; an explicit .global is optional.
        take("global");  // generic addresses are global ones here
        in.space = Space::Global;
      }
      // Cache and ordering hints are removed without effect.
      for (const char* hint : {"volatile", "nc", "ca", "cg", "cs", "lu", "cv", "wb", "wt", "relaxed", "gpu"})
        take(hint);
      if (take("v2")) {
        in.count = 2;
      } else if (take("v4")) {
        in.count = 4;
      }
      if (in.op == Op::AtomAdd && !take("add")) return fail("atom operation not supported");
      // Only .add on global memory with an unsigned or bit type of 32 bits or more passes; for
      // example, atom.global.add.u32.
      if (in.op == Op::AtomAdd && (in.space != Space::Global || in.bits < 32 || (in.flags & SIGNED)))
        return fail("atom.add only on unsigned global words");
      in.src_bits = in.bits;
      const Operand* addr = nullptr;
      const Operand* value = nullptr;
      if (in.op == Op::St) {
        if (auto st = operands(ops, 2); !st) return st;
        addr = &ops[0], value = &ops[1];
      } else if (in.op == Op::Ld) {
        if (auto st = operands(ops, 2); !st) return st;
        addr = &ops[1], value = &ops[0];
      } else {
        // atom takes d, [addr], b, with b as the value to add.
        if (auto st = operands(ops, 3); !st) return st;
        addr = &ops[1], value = &ops[0];
        auto b = source(ops[2]);
        if (!b) return b.error();
        in.b = *b;
      }
      if (addr->kind != Operand::Addr) return fail("address expected");
      if (auto st = address(*addr, in); !st) return st;
      std::vector<std::string> names;
      if (value->kind == Operand::Vec) {
        names = value->items;
      } else if (value->kind == Operand::Reg) {
        names = {value->name};
      } else if (in.op == Op::St && value->kind == Operand::Imm) {
        // st accepts an immediate value, which is stored through an immediate slot in d[0].
        in.d[0] = immediate(value->value);
      } else {
        return fail("register operand expected");
      }
      // A v2 or v4 access needs exactly that many registers in braces.
      if (!names.empty() && names.size() != in.count) return fail("vector size mismatch");
      for (size_t k = 0; k < names.size(); ++k) {
        auto s = reg_slot(names[k]);
        if (!s) return s.error();
        in.d[k] = *s;
      }
      // dst_bits comes from the first value register's declared width, or 64 for an immediate or
      // an unknown register.
      in.dst_bits = names.empty() ? 64 : reg_bits(names[0]);
      if (in.dst_bits == 0) in.dst_bits = 64;
      return finish();
    }
    if (base == "bra") {
      take("uni");
      if (auto st = operands(ops, 1); !st) return st;
      in.op = Op::Bra;
      // The fixup records the index this branch will have; body() later writes the label's
      // instruction index into off.
      branch_fixups_.emplace_back(fn_->code.size(), ops[0].name);
      return finish();
    }
    if (base == "ret" || base == "exit") {
      // exit ends the thread: the same as ret only in the kernel itself.
      if (base == "exit" && !fn_->is_entry) return fail("exit inside a called function not supported");
      take("uni");
      in.op = Op::Ret;
      return finish();
    }
    // Accepts "call (ret), f, (args)", "call f, (args)" and "call f". Return and argument names
    // resolve to offsets in the caller's parameter area.
    if (base == "call") {
      take("uni");
      in.op = Op::Call;
      CallSite call{};
      size_t k = 0;
      if (k < ops.size() && ops[k].kind == Operand::List) {
        if (ops[k].items.size() != 1) return fail("one return value expected");
        auto it = params_.find(ops[k].items[0]);
        if (it == params_.end()) return fail("unknown return parameter {}", ops[k].items[0]);
        call.ret = it->second.offset;
        ++k;
      }
      if (k >= ops.size() || ops[k].kind != Operand::Name) return fail("callee expected");
      auto f = p_.function_index.find(ops[k].name);
      // The callee must already be declared or defined above this point; its body may come later.
      if (f == p_.function_index.end()) return fail("call of undeclared {}", ops[k].name);
      call.callee = f->second;
      ++k;
      if (k < ops.size()) {
        if (ops[k].kind != Operand::List) return fail("argument list expected");
        for (const auto& a : ops[k].items) {
          auto it = params_.find(a);
          if (it == params_.end()) return fail("unknown argument {}", a);
          call.args.push_back(it->second.offset);
        }
        ++k;
      }
      // Anything left after the argument list, such as a prototype name, is refused.
      if (k != ops.size()) return fail("indirect or prototyped calls not supported");
      // For a call, off is the index into fn_->calls rather than a code offset.
      in.off = static_cast<int64_t>(fn_->calls.size());
      fn_->calls.push_back(std::move(call));
      return finish();
    }
    return fail("opcode not supported");
  }

  // The address is resolved per space. A param access uses the symbol's offset plus the
  // displacement. An empty name gives an absolute offset. A '%' name gives a base register plus
  // offset. A constant symbol gives its absolute address, but only in the const space.
  Status address(const Operand& o, Instr& in) {
    if (in.space == Space::Param) {
      auto it = params_.find(o.name);
      if (it == params_.end()) return fail("ld/st.param needs a parameter symbol");
      in.off = it->second.offset + static_cast<int64_t>(o.value);
      return {};
    }
    if (o.name.empty()) {
      in.off = static_cast<int64_t>(o.value);
      return {};
    }
    if (o.name[0] == '%') {
      auto s = reg_slot(o.name);
      if (!s) return s.error();
      in.a = *s;
      in.off = static_cast<int64_t>(o.value);
      return {};
    }
    auto it = p_.const_symbols.find(o.name);
    if (it == p_.const_symbols.end() || in.space != Space::Const)
      return fail("symbol {} is not a constant of this module", o.name);
    // The symbol's address already includes CONST_BASE, so off is an absolute const address.
    in.off = static_cast<int64_t>(it->second.address + o.value);
    return {};
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
  Program& p_;
  // fn_ points at the local f inside function() and is valid only while that function's body is
  // parsed.
  Function* fn_ = nullptr;
  int32_t fn_index_ = 0;
  // Parameter names of the current function, both signature and call-local, mapped to their offset
  // and size.
  std::map<std::string, ParamDecl> params_;
  std::map<std::string, RegRange> regs_;
  std::map<std::string, uint8_t> reg_bits_;
  // Maps each distinct immediate value to its index in first-use order.
  std::map<uint64_t, int32_t> imm_;
  std::map<std::string, int64_t> labels_;
  // Pairs each branch instruction index with its target label, waiting for the end of the body.
  std::vector<std::pair<size_t, std::string>> branch_fixups_;
};

}  // namespace

// Tokenizes the text, loads it, and only on success splits the source into program.lines. "a\nb\n"
// gives "a", "b" and a trailing "", and empty text gives one empty line.
Result<Program> load_program(std::string_view ptx_text) {
  auto tokens = tokenize(ptx_text);
  if (!tokens) return std::move(tokens).error();
  Program program;
  Loader loader(std::move(*tokens), program);
  if (auto st = loader.module(); !st) return std::move(st).error();
  size_t start = 0;
  while (start <= ptx_text.size()) {
    const size_t end = ptx_text.find('\n', start);
    program.lines.emplace_back(ptx_text.substr(start, end == std::string_view::npos ? ptx_text.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return program;
}

}  // namespace aza::ptx
