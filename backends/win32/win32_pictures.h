// SPDX-License-Identifier: MIT
// Pictures on Windows: image file bytes read into bitmaps, and the screen read back into
// image file bytes.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <string>
#include <string_view>

namespace velmora::platform {

// A bitmap of the picture in `bytes` (BMP, JPEG or GIF file bytes), read through
// OleLoadPicture, which needs OLE initialised on the thread. The caller owns it; null when
// the bytes are no picture.
HBITMAP BitmapFromImageBytes(std::string_view bytes);

// The bytes of the resource `name` of type `type` in the program's own file; empty when
// there is none.
std::string ResourceBytes(std::wstring_view name, const wchar_t* type);

// The pixels shown on the screen in `rect` (screen coordinates), as the bytes of a 24-bit
// BMP file; empty when they cannot be read.
std::string CaptureScreen(const RECT& rect);

}  // namespace velmora::platform
