// The body of the process: start-up in its fixed order, then the mining run.
#pragma once

#include "common/error.h"

namespace aza {

// Parses the command line (usage errors, --help and --version end the
// process there), then runs the self-test mode or a mining run. Success is
// exit status 0; an error is printed by the entry point.
Status run(int argc, char** argv);

// "error: <chain>" in bold red on standard error; 0 for success, else 1.
int report_outcome(const Status& outcome);

// Ends the process with `status`. Normally through exit() and its clean-up;
// while a never-joined thread is still running (the getwork thread inside a
// long poll) the streams are flushed and the process ends at once instead,
// so no static destructor runs under that thread.
[[noreturn]] void end_process(int status);

}  // namespace aza
