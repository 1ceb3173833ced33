/*
 * Finds the first copy of needle in haystack: memchr jumps to each place its first byte occurs,
 * and memcmp confirms the rest.
 */
#include "backends/win32/memmem.h"

#include <cstring>

extern "C" void* memmem(const void* haystack, size_t haystack_size, const void* needle, size_t needle_size) {
  const auto* bytes = static_cast<const unsigned char*>(haystack);
  if (needle_size == 0) return const_cast<unsigned char*>(bytes);
  if (needle_size > haystack_size) return nullptr;
  const unsigned char first = *static_cast<const unsigned char*>(needle);
  // Last start where the needle still fits: 10 bytes and a 3-byte needle give offset 7.
  const unsigned char* const last_start = bytes + (haystack_size - needle_size);
  for (const unsigned char* at = bytes; at <= last_start; ++at) {
    at = static_cast<const unsigned char*>(std::memchr(at, first, static_cast<size_t>(last_start - at) + 1));
    if (at == nullptr) return nullptr;
    if (std::memcmp(at, needle, needle_size) == 0) return const_cast<unsigned char*>(at);
  }
  return nullptr;
}
