// Counts malloc, calloc and realloc calls between allocCountStart and allocCountStop.
// Linking this pulls in replacements of the C allocator, so it is left out of sanitizer
// builds (which replace the allocator themselves): guard users with DEMO_ALLOC_COUNT.
#pragma once

#if !defined(__SANITIZE_ADDRESS__)
#define DEMO_ALLOC_COUNT 1
void allocCountStart();
long allocCountStop();  // the number of allocations since the start
#endif
