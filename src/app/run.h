// The body of the process: everything main() does, returning the exit
// status instead of exiting so the steps stay testable.
#pragma once

namespace aza {

int run(int argc, char** argv);

}  // namespace aza
