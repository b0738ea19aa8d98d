// The environment variable that makes the engines busy-wait on the GPU.
//
// --cpu-spin sets it before any engine exists, and the engines read it when
// they create their device flags and completion events. Its presence alone
// counts (an empty value too), so operators can also set it by hand.
#pragma once

static constexpr char QTC_CPU_SPIN_VARIABLE[] = "RIZEZIREV_CPU_SPIN";
