// SPDX-License-Identifier: MIT
// The window classes of the main window's own controls (the banner, the invisible container
// of a radio group, the hyperlink), the system's group box taught to hold its controls and its
// label taught to fit its caption, and how each of them paints.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One line of a label's caption as the label paints it.
struct CaptionLine {
  std::wstring text;
  int top = 0;             // the top of the line in the label
  int width = 0;           // what it covers at the font, before narrowing
  double narrowing = 1.0;  // horizontal scale; below 1 for a line too wide for the label
};

// How a label lays its caption out so that all of it shows within its `box` at the font
// selected into `dc`, at any display scale, whatever the system's fonts measure:
//  - a line per line break; with `wrap`, each broken further to the box's width after a
//    space or beside a Chinese character (never before closing punctuation), the lines from
//    the top; without, the lines centred vertically;
//  - one line step for all lines: the font's line spacing, or less when that many lines
//    would not fit, so that the last line still ends inside the box;
//  - a line still wider than the box (a rule of forty "=", a word that cannot break) is
//    narrowed to the box's width rather than cut off.
std::vector<CaptionLine> LayOutCaption(HDC dc, std::wstring_view caption, SIZE box, bool wrap);
// Draws laid-out lines with the font, colour and background mode selected into `dc`.
void PaintCaption(HDC dc, const std::vector<CaptionLine>& lines);

// A system label that paints its caption laid out by LayOutCaption over the background the
// main window gives it.
void MakeLabelFit(HWND label);

}  // namespace velmora::platform
