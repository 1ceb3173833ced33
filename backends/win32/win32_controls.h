// SPDX-License-Identifier: MIT
// The window classes of the main window's own controls (the banner, the invisible container
// of a radio group, the hyperlink), the system's group box taught to hold its controls, and
// how each of them paints; the main window's class is registered with them.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>

namespace velmora::platform {

class Win32Window;

inline constexpr wchar_t kMainClass[] = L"VelmoraMainWindow";
inline constexpr wchar_t kPictureBoxClass[] = L"VelmoraPictureBox";
inline constexpr wchar_t kShapeBoxClass[] = L"VelmoraShapeBox";
inline constexpr wchar_t kLinkClass[] = L"VelmoraLink";

HINSTANCE Instance();
COLORREF ToColorRef(std::uint32_t rgb);

// The Win32Window whose main window holds `any` (or is it), or null.
Win32Window* WindowOf(HWND any);

// Registers the main window's class, with `main_procedure`, and the control classes; once
// per process, the common controls initialised first.
void RegisterWindowClasses(WNDPROC main_procedure);

// A system group box made a container: the notifications and colour requests of the
// controls inside go on to the main window, and its inside is filled with the window's colour.
void MakeContainer(HWND group_box);

}  // namespace velmora::platform
