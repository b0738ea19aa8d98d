// Assembles embedded_vectors.txt into read-only data, byte for byte. The
// build passes the file's path as AZA_EMBEDDED_VECTORS_FILE and rebuilds this
// unit when the file changes; the assembler refuses a file of the wrong size.
#include "selftest/embedded_vectors.h"

#ifndef AZA_EMBEDDED_VECTORS_FILE
#error "AZA_EMBEDDED_VECTORS_FILE must name the built-in vector text"
#endif

static_assert(aza::EMBEDDED_VECTORS_SIZE == 1323008, "the size checked by the assembler below");

__asm__(
    ".pushsection .rodata.aza_embedded_vectors, \"a\"\n"
    ".balign 64\n"
    ".globl aza_embedded_vectors_begin\n"
    ".hidden aza_embedded_vectors_begin\n"
    "aza_embedded_vectors_begin:\n"
    ".incbin \"" AZA_EMBEDDED_VECTORS_FILE
    "\"\n"
    "aza_embedded_vectors_end:\n"
    ".if aza_embedded_vectors_end - aza_embedded_vectors_begin - 1323008\n"
    ".error \"embedded_vectors.txt does not have the size of the built-in set\"\n"
    ".endif\n"
    ".popsection\n");

extern "C" const char aza_embedded_vectors_begin[];

namespace aza {

constinit const std::string_view EMBEDDED_VECTORS{aza_embedded_vectors_begin, EMBEDDED_VECTORS_SIZE};

}  // namespace aza
