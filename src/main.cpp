// Process entry: the whole program lives in aza::run; this only turns its
// outcome into the error line and the exit status.
#include "app/run.h"

int main(int argc, char** argv) { aza::end_process(aza::report_outcome(aza::run(argc, argv))); }
