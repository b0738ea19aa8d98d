// Process entry: the whole program lives in aza::run.
#include "app/run.h"

int main(int argc, char** argv) { return aza::run(argc, argv); }
