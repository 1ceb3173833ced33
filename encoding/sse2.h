// SPDX-License-Identifier: MIT
// Whether the text walks may use SSE2's 16-byte vectors: every x86-64 compiler has them
// (GCC and Clang say so with __SSE2__, MSVC with _M_X64). Elsewhere, or built with
// -U__SSE2__, the same walks go byte by byte and give the same bytes.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VELMORA_SSE2 1
#include <emmintrin.h>
#else
#define VELMORA_SSE2 0
#endif
