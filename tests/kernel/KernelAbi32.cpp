// Compiled for a 32-bit target only, by a test: the binary interface's static_asserts then check
// every size and offset of the 32-bit layout.
#include "KernelAbi.h"

static_assert(sizeof(void*) == 4, "compile this file with -m32");
