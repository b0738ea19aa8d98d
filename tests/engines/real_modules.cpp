#include "engine_test_support.h"

namespace aza::test {

std::vector<ModuleKind> real_modules() {
  std::vector<ModuleKind> kinds;
  kinds.push_back({"energy", &qtc_engine_ops_energy, true, false});
  kinds.push_back({"compact", &qtc_engine_ops_compact, true, false});
  kinds.push_back({"hb89", &qtc_engine_ops_hb89, false, true});
  kinds.push_back({"fast89", &qtc_engine_ops_fast89, false, false});
  kinds.push_back({"fast120", &qtc_engine_ops_fast120, false, false});
  kinds.push_back({"fast86", &qtc_engine_ops_fast86, false, false});
  return kinds;
}

}  // namespace aza::test
