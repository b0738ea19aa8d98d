// The prime device image as this build carries it.
//
// Real GPUs: nothing here. The image is the sm_120 cubin that
// prime_cubin_embed.cpp carries, loaded through the driver interface; the
// runtime module of this kind has no kernels.
//
// Simulated build: the image's two entries are compiled as host code and
// registered with the simulated driver under a small image of their own, so
// that the engine loads, looks up and launches them through exactly the
// driver calls it makes on a GPU.
#include "qtc_prime.h"

#if defined(QTC_SIM)
#include "prime_search.cuh"
#include "qtc_sim_image.h"

namespace {

// What the simulated driver is handed in place of a cubin. Its contents only
// need to be recognisable; the driver matches it by address.
alignas(64) const unsigned char SIM_PRIME_IMAGE[] = "qtc prime image: qtc_search, qtc_hash (sm_120, simulated)";

// Machine code for 12.0, like the real image: the simulated driver refuses it
// on other architectures with the driver's own code, as a GPU would.
[[maybe_unused]] const int REGISTERED = (qtc_sim::register_image(SIM_PRIME_IMAGE, 12, 0,
                                                                 {qtc_sim::image_entry("qtc_search", qtc_search, 1024),
                                                                  qtc_sim::image_entry("qtc_hash", qtc_hash, 1024)}),
                                         0);

}  // namespace

extern "C" const void* qtc_prime_image(void) { return SIM_PRIME_IMAGE; }

extern "C" size_t qtc_prime_image_size(void) { return sizeof SIM_PRIME_IMAGE; }

#endif
