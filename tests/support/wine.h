// SPDX-License-Identifier: MIT
// Whether the tests run under Wine, for the few checks that Wine cannot serve in reasonable
// time or at all (each says why).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::testing {

inline bool RunningUnderWine() {
#ifdef _WIN32
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace velmora::testing
