// Source of the sm_120 prime image. nvcc compiles this file on its own
// (-cubin -arch=sm_120); the result is embedded whole in the program and
// loaded through the driver interface, never registered with the runtime.
#include "prime_search.cuh"
