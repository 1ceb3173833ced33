// memmem for a C runtime that lacks it (the Windows one): the first occurrence of `needle`
// in `haystack`, nullptr when there is none, `haystack` itself for an empty needle, as glibc.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memmem(const void* haystack, size_t haystack_size, const void* needle, size_t needle_size);

#ifdef __cplusplus
}
#endif
