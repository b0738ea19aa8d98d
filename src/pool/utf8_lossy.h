// Kept for the units that still include it by this name; the decoder itself
// lives in common/utf8.h, shared with the file and command-line readers.
#pragma once

#include "common/utf8.h"
