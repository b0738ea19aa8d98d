// The round constants the prime search image carries, laid out the way its
// rounds walk them. The values are the device code's shared value lists;
// the tables themselves are the image's own (file-local, so that a host-side
// check may include the rounds as well).
#pragma once

#include <stdint.h>

#include "qp_constants.cuh"
#include "qtc_cuda.h"

namespace qtc_prime {

// The eight external rounds in the order the permutation runs them: the four
// opening rounds (rows 0-3), then the four closing rounds (rows 4-7), 12 lanes
// each.
static __constant__ const uint64_t RC_EXT[8 * 12] = {QP_RC_EXT_INIT_VALUES, QP_RC_EXT_TERM_VALUES};

// One constant per internal round, added to lane 0 only.
static __constant__ const uint64_t RC_INT[22] = {QP_RC_INT_VALUES};

// Diagonal of the internal linear layer.
static __constant__ const uint64_t DIAG[12] = {QP_DIAG_VALUES};

}  // namespace qtc_prime
