// The one header that GPU modules and their host engines include.
//
// In the cuda build this is the CUDA runtime. In the sim build (QTC_SIM) it
// is the project's simulated runtime plus the definitions that let CUDA C++
// device code compile as ordinary C++ (qualifiers, built-in index variables,
// atomics, integer intrinsics). Kernels are launched with qtc::launch
// (qtc_launch.h), never with the triple-chevron syntax, so the same source
// builds both ways.
#pragma once

#if defined(QTC_SIM)
#include "qtc_sim_device.h"
#include "qtc_sim_runtime.h"
#else
#include <cuda_runtime.h>
// The device compiler reads launch bounds from __launch_bounds__; only the
// simulation needs them spelled once more (see qtc_sim_device.h).
#define QTC_KERNEL_BOUNDS(max_threads, min_blocks, ...) static_assert(true, "")
#endif

#include "qtc_launch.h"
