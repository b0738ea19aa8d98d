#include "common/error.h"
// The error type is header-only; this unit keeps the library non-empty.
