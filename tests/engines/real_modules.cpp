#include "engine_test_support.h"

namespace aza::test {

std::vector<ModuleKind> real_modules() {
  std::vector<ModuleKind> kinds;
  kinds.push_back({.name = "energy", .ops = &qtc_engine_ops_energy, .limb = true, .single_stream = false});
  kinds.push_back({.name = "compact", .ops = &qtc_engine_ops_compact, .limb = true, .single_stream = false});
  kinds.push_back({.name = "hb89", .ops = &qtc_engine_ops_hb89, .limb = false, .single_stream = true});
  kinds.push_back({.name = "fast89", .ops = &qtc_engine_ops_fast89, .limb = false, .single_stream = false});
  kinds.push_back({.name = "fast120", .ops = &qtc_engine_ops_fast120, .limb = false, .single_stream = false});
  kinds.push_back({.name = "fast86", .ops = &qtc_engine_ops_fast86, .limb = false, .single_stream = false});
  return kinds;
}

}  // namespace aza::test
