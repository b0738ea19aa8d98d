#include "engine_test_support.h"
#include "qtc_runtime_modules.h"

namespace aza::test {

// Every runtime module kernels/ declares, as its descriptor states it. The
// descriptors are constant-initialised, so the suites may read them while
// they are instantiated, before main.
std::vector<ModuleKind> real_modules() {
  std::vector<ModuleKind> kinds;
  for (const engines::ModuleDescriptor* module : qtc_runtime_modules::MODULES) {
    kinds.push_back({.name = module->name,
                     .ops = module->ops,
                     .limb = module->family == dev::NonceFamily::LIMB,
                     .single_stream = module->streams == dev::StreamMode::SINGLE_STREAM});
  }
  return kinds;
}

}  // namespace aza::test
