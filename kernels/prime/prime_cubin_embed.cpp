// The sm_120 prime image, carried byte for byte in read-only data. The build
// compiles prime_search.cu to a cubin first and names it in QTC_PRIME_CUBIN.
#include <cstddef>

#include "qtc_prime.h"

#ifndef QTC_PRIME_CUBIN
#error "QTC_PRIME_CUBIN must name the compiled prime image"
#endif

// The driver reads the image's own ELF header, so what matters is that it
// sits unchanged and suitably aligned; .incbin keeps the build from turning
// a few hundred kilobytes into a generated source.
asm(".section .rodata.qtc_prime_image,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl qtc_prime_image_begin\n"
    ".hidden qtc_prime_image_begin\n"
    "qtc_prime_image_begin:\n"
    ".incbin \"" QTC_PRIME_CUBIN
    "\"\n"
    ".globl qtc_prime_image_end\n"
    ".hidden qtc_prime_image_end\n"
    "qtc_prime_image_end:\n"
    ".previous\n");

extern "C" const unsigned char qtc_prime_image_begin[];
extern "C" const unsigned char qtc_prime_image_end[];

extern "C" const void* qtc_prime_image(void) { return qtc_prime_image_begin; }

extern "C" size_t qtc_prime_image_size(void) {
  return static_cast<size_t>(qtc_prime_image_end - qtc_prime_image_begin);
}
