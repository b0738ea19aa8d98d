// Runs the kernels of a decoded PTX module one thread at a time, over a flat
// global memory and the module's constant bank.
//
// The machine keeps, per module, how often each outcome (both sides of every
// setp, selp, guard and carry flag) happened over all its runs, so that a
// test can tell which paths of the code it has never taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "ptx_program.h"

namespace aza::ptx {

// A kernel's arguments, one byte string per declared parameter.
class Args {
 public:
  Args& u32(uint32_t v) { return bytes(&v, sizeof v); }
  Args& u64(uint64_t v) { return bytes(&v, sizeof v); }
  Args& bytes(const void* data, size_t size);
  [[nodiscard]] const std::vector<std::vector<uint8_t>>& list() const { return list_; }

 private:
  std::vector<std::vector<uint8_t>> list_;
};

struct Dim3 {
  uint32_t x = 1, y = 1, z = 1;
};

struct Launch {
  Dim3 grid;   // blocks in the grid
  Dim3 block;  // threads per block
  Dim3 block_index{0, 0, 0};
  Dim3 thread_index{0, 0, 0};
};

class Machine {
 public:
  explicit Machine(Program program);

  // Global memory: a fresh zeroed buffer, and reads and writes of it by the
  // host.
  uint64_t alloc(size_t size);
  Status write(uint64_t address, const void* data, size_t size);
  Status read(uint64_t address, void* data, size_t size) const;

  // A constant symbol written as the host engine writes it before a launch.
  Status write_const(std::string_view symbol, const void* data, size_t size);
  // The name of the one kernel or function whose name contains `part`.
  Result<std::string> find_function(std::string_view part) const;

  // Runs one thread of `kernel` to its end; the instructions it executed.
  Result<uint64_t> run(std::string_view kernel, const Launch& launch, const Args& args);
  // Every thread of the grid, one after another.
  Result<uint64_t> run_grid(std::string_view kernel, Dim3 grid, Dim3 block, const Args& args);

  // Per outcome site: how often its condition was false ([0]) and true ([1]).
  [[nodiscard]] const std::vector<uint64_t>& outcome_counts() const { return counts_; }
  [[nodiscard]] const Program& program() const { return program_; }

 private:
  struct Frame {
    int32_t function = 0;
    int64_t pc = 0;
    int32_t call = -1;  // call site in the caller being returned to
    std::vector<uint64_t> regs;
    std::vector<uint8_t> params;
  };

  Status enter(size_t depth, int32_t function, const Launch& launch);
  Status load(Space space, const Frame& frame, uint64_t address, void* out, size_t size) const;
  Status store(Space space, Frame& frame, uint64_t address, const void* in, size_t size);
  Error fault(const Frame& frame, int64_t pc, std::string what) const;

  Program program_;
  std::vector<uint8_t> const_bank_;
  std::vector<uint8_t> global_;
  std::vector<Frame> frames_;
  std::vector<uint64_t> counts_;
};

// The outcome sites of a module that one side never reached, as lines
// "function: line N: text (kind never true|false|executed)".
std::vector<std::string> never_taken(const Machine& machine);

}  // namespace aza::ptx
