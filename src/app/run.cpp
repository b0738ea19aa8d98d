#include "app/run.h"

#include <csignal>

#include "app/cli.h"
#include "ui/color.h"

namespace aza {

int run(int argc, char** argv) {
  // A closed log reader must not kill the miner mid-batch; failed writes are
  // simply dropped by the writers.
  std::signal(SIGPIPE, SIG_IGN);

  const Cli cli = parse_settings(argc, argv);
  store_color(decide_color(cli.color));
  return 0;
}

}  // namespace aza
