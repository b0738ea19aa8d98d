/*
 * Sets the engines' spin environment variable, overwriting any earlier value.
 */
#include "gpu/cpu_spin.h"

#include <cstdlib>

#include "qtc_cpu_spin.h"

namespace aza {

void request_cpu_spin() { ::setenv(QTC_CPU_SPIN_VARIABLE, "1", 1); }

}  // namespace aza
