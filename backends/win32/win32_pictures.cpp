// SPDX-License-Identifier: MIT
#include "backends/win32/win32_pictures.h"

// clang-format off
#include <ole2.h>
#include <olectl.h>
// clang-format on

#include <cstring>
#include <memory>

namespace velmora::platform {
namespace {

// A COM pointer owner: Release is called once when it goes out of scope, so each early return
// below drops the stream and the picture it holds.
template <typename T>
struct Releaser {
  void operator()(T* object) const { object->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, Releaser<T>>;

// Deleters that let unique_ptr own a memory device context (DeleteDC) and a GDI object such as a
// bitmap (DeleteObject).
struct DcDeleter {
  void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct ObjectDeleter {
  void operator()(void* object) const { ::DeleteObject(object); }
};

// The bytes of a 24-bit BMP file of `bitmap`, read through `dc`.
std::string BmpFileBytes(HDC dc, HBITMAP bitmap, int width, int height) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels, and
  // (15 + 3) & ~3 makes the stride 16.
  const int stride = ((width * 3) + 3) & ~3;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files usually are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(stride * height);
  std::string pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), '\0');
  // A read of fewer scan lines than the height counts as failure and gives an empty string, which
  // CaptureScreen passes on.
  if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height) return {};

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // At 24 bits there is no colour table, so the pixels begin right after the two headers: 14 + 40
  // = 54 bytes into the file.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
  // The headers are copied as their raw bytes in memory, ahead of the pixel rows.
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  bytes += pixels;
  return bytes;
}

}  // namespace

HBITMAP BitmapFromImageBytes(std::string_view bytes) {
  // OleLoadPicture takes the size as a LONG, so empty input and anything larger than a LONG holds
  // are refused before memory is taken.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  // The stream is made over a moveable global block, which is filled while locked and unlocked
  // before the stream takes it.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (memory == nullptr) return nullptr;
  void* data = ::GlobalLock(memory);
  if (data == nullptr) {
    ::GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  ::GlobalUnlock(memory);
  IStream* raw_stream = nullptr;
  // With TRUE the stream owns the block and frees it when released, so the block is freed by hand
  // only when no stream was made.
  if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, &raw_stream))) {
    ::GlobalFree(memory);
    return nullptr;
  }
  const ComPtr<IStream> stream(raw_stream);
  void* raw_picture = nullptr;
  if (FAILED(::OleLoadPicture(stream.get(), static_cast<LONG>(bytes.size()), FALSE, IID_IPicture, &raw_picture))) {
    return nullptr;
  }
  const ComPtr<IPicture> picture(static_cast<IPicture*>(raw_picture));
  SHORT type = PICTYPE_NONE;
  OLE_HANDLE handle = 0;
  // Only bitmap pictures are taken; any other picture type, or a handle that cannot be read, gives
  // null.
  if (FAILED(picture->get_Type(&type)) || type != PICTYPE_BITMAP || FAILED(picture->get_Handle(&handle))) {
    return nullptr;
  }
  // The picture object owns its bitmap and deletes it with itself.
  return static_cast<HBITMAP>(::CopyImage(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)), IMAGE_BITMAP,
                                          0, 0, LR_CREATEDIBSECTION));
}

std::string ResourceBytes(std::wstring_view name, const wchar_t* type) {
  // FindResourceW needs a terminated string, which a string_view does not promise, hence the copy.
  const std::wstring terminated(name);
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(module, terminated.c_str(), type);
  if (resource == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* data = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (data == nullptr) return {};
  // The resource's memory belongs to the loaded module; its bytes are copied out, SizeofResource
  // giving their count.
  return std::string(static_cast<const char*>(data), ::SizeofResource(module, resource));
}

std::string CaptureScreen(const RECT& rect) {
  // A rect of {10, 20, 110, 70} gives a 100 × 50 capture; an empty or inverted rect gives nothing.
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return {};
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return {};
  std::string bytes;
  {
    const std::unique_ptr<HDC__, DcDeleter> memory(::CreateCompatibleDC(screen));
    const std::unique_ptr<void, ObjectDeleter> bitmap(::CreateCompatibleBitmap(screen, width, height));
    if (memory && bitmap) {
      // The bitmap is selected for the copy and deselected again before BmpFileBytes, since
      // GetDIBits must not read a bitmap selected into a DC; CAPTUREBLT brings layered windows
      // into the copy.
      HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
      const bool copied =
          ::BitBlt(memory.get(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT) != FALSE;
      ::SelectObject(memory.get(), previous);
      if (copied) bytes = BmpFileBytes(memory.get(), static_cast<HBITMAP>(bitmap.get()), width, height);
    }
  }
  ::ReleaseDC(nullptr, screen);
  return bytes;
}

}  // namespace velmora::platform
